/*
 * Works out the folders and files the program uses from the executable's folder, the compiled-in
 * relative paths and what exists on disk. Whether the data folder exists decides between the
 * installed and the build-tree layout for all paths at once, so the two never mix.
 */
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
    static const char* const kFiles[] = {"SmileySans-Oblique.ttf", "LXGWWenKai-Regular.ttf",
                                         "msyh.ttf"};
    QStringList files;
    for (const char* name : kFiles) {
        const QString file = programDir + QStringLiteral("/front/") + QLatin1String(name);
        // A missing font keeps its slot as an empty string, so positions in the list stay fixed.
        files << (QFileInfo::exists(file) ? file : QString());
    }
    return files;
}

QString userSettingsDir() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QDir().mkpath(base);
    // An existing folder makes mkdir fail, which leaves its mode alone.
    const QString dir = base + QStringLiteral("/tovalin");
    ::mkdir(QFile::encodeName(dir).constData(), 0700);
    return dir;
}

} // namespace tovalin
