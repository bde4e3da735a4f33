#include "install_layout.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <sys/stat.h>

namespace tovalin {

ProgramFiles programFiles(const QString& executableDir) {
    const QString data =
        QDir::cleanPath(executableDir + QStringLiteral("/" TOVALIN_RELATIVE_DATA_DIR));
    if (!QFileInfo(data).isDir()) {
        return {executableDir, executableDir, executableDir + QStringLiteral("/deployment.ini"),
                false};
    }
    return {data, QDir::cleanPath(executableDir + QStringLiteral("/" TOVALIN_RELATIVE_MODULE_DIR)),
            QStringLiteral(TOVALIN_SYSCONF_DIR "/tovalin/deployment.ini"), true};
}

QStringList windowFontFiles(const QString& programDir) {
    struct Font {
        const char* copy;
        const char* packaged;
    };
    static const Font kFonts[] = {
        {"SmileySans-Oblique.ttf", "/usr/share/fonts/truetype/smiley-sans/SmileySans-Oblique.ttf"},
        {"LXGWWenKai-Regular.ttf", "/usr/share/fonts/truetype/lxgw-wenkai/LXGWWenKai-Regular.ttf"},
        {"msyh.ttf", "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"},
    };
    QStringList files;
    for (const Font& f : kFonts) {
        const QString copy = programDir + QStringLiteral("/front/") + QLatin1String(f.copy);
        files << (QFileInfo::exists(copy) ? copy : QString::fromLatin1(f.packaged));
    }
    return files;
}

QString userSettingsDir() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QDir().mkpath(base);
    const QString dir = base + QStringLiteral("/tovalin");
    ::mkdir(QFile::encodeName(dir).constData(), 0700);
    return dir;
}

} // namespace tovalin
