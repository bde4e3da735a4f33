#include "fonts.h"

#include "core/install_layout.h"

#include <QFont>
#include <QFontDatabase>
#include <QStringList>

namespace tovalin {

namespace {

struct Registered {
    int display = -1;
    int brush = -1;
    int yahei = -1;
};

Registered& registered() {
    static Registered r;
    return r;
}

int addFont(int current, const QString& path) {
    return current >= 0 ? current : QFontDatabase::addApplicationFont(path);
}

} // namespace

void registerWindowFonts(const QString& programDir) {
    const QStringList files = windowFontFiles(programDir);
    Registered& r = registered();
    r.display = addFont(r.display, files[0]);
    r.brush = addFont(r.brush, files[1]);
    r.yahei = addFont(r.yahei, files[2]);
    const QStringList hei = {QStringLiteral("WenQuanYi Micro Hei")};
    QFont::insertSubstitutions(kYaHeiFamily, hei);
    QFont::insertSubstitutions(QStringLiteral("黑体"), hei);
    QFont::insertSubstitutions(QStringLiteral("方正兰亭超细黑简体"), hei);
}

void unregisterWindowFonts() {
    Registered& r = registered();
    for (int* id : {&r.display, &r.brush}) {
        if (*id >= 0) {
            QFontDatabase::removeApplicationFont(*id);
            *id = -1;
        }
    }
}

} // namespace tovalin
