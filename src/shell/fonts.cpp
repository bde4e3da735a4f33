#include "fonts.h"

#include "core/install_layout.h"

#include <QFont>
#include <QFontDatabase>
#include <QStringList>
#include <cstdlib>
#include <fontconfig/fontconfig.h>
#include <thread>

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

// Adding a font reads all of its glyph table, for a Chinese font several
// milliseconds; the system's own fonts need no adding.
int addFont(int current, const QString& path) {
    return current >= 0 || path.isEmpty() ? current : QFontDatabase::addApplicationFont(path);
}

// Until a name is mapped, text in it is looked up among all fonts.
void mapDesignFamilies() {
    const QStringList hei = {QStringLiteral("WenQuanYi Micro Hei")};
    QFont::insertSubstitutions(kYaHeiFamily, hei);
    QFont::insertSubstitutions(QStringLiteral("黑体"), hei);
    QFont::insertSubstitutions(QStringLiteral("方正兰亭超细黑简体"), hei);
}

} // namespace

void prepareFontsEarly() {
    static std::thread reader;
    if (reader.joinable()) {
        return;
    }
    reader = std::thread([] { FcInit(); });
    std::atexit([] { reader.join(); });
    mapDesignFamilies();
}

void registerWindowFonts(const QString& programDir) {
    const QStringList files = windowFontFiles(programDir);
    Registered& r = registered();
    r.display = addFont(r.display, files[0]);
    r.brush = addFont(r.brush, files[1]);
    r.yahei = addFont(r.yahei, files[2]);
    mapDesignFamilies();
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
