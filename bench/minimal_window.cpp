// The reference for launch timings: a Qt window with one label, the size of
// the sign-in window, started the way the client is.

#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("Tovalin"));
    label.setAlignment(Qt::AlignCenter);
    label.resize(1280, 771);
    label.show();
    return app.exec();
}
