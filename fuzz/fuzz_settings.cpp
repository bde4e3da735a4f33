// Settings files: on any existing file, a value written then read back is the
// same (cut to the read limit on a character boundary), in text and in bytes;
// every other value the file held reads as before; writing the same value again
// leaves the file as it is. Section and key names are any names the format can
// hold (no line break, no "]" in a section, no "=" or "[" in a key).
#include "base/gbk.h"
#include "core/local_file.h"
#include "core/settings_file.h"
#include "fuzz_support.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>

using namespace tovalin;
using tovalin::fuzz::bytes;
using tovalin::fuzz::text;

namespace {

// In memory: every write waits for the disk.
const QString& filePath() {
    static const QTemporaryDir dir(QStringLiteral("/dev/shm/tovalin-fuzz-settings-XXXXXX"));
    static const QString path = dir.filePath(QStringLiteral("config.ini"));
    if (!dir.isValid()) {
        std::abort();
    }
    return path;
}

QString name(FuzzedDataProvider& in, bool section) {
    static const QString known[] = {QStringLiteral("配置"),   QStringLiteral("协议"),
                                    QStringLiteral("账号"),   QStringLiteral("服务器列表"),
                                    QStringLiteral("Config"), QStringLiteral("a")};
    QString n = in.ConsumeBool() ? known[in.ConsumeIntegralInRange<size_t>(0, std::size(known) - 1)]
                                 : text(in, 8);
    n.remove(QLatin1Char('\n'));
    n.remove(section ? QLatin1Char(']') : QLatin1Char('='));
    if (!section) {
        n.remove(QLatin1Char('['));
    }
    return n;
}

// The name as the file stores it: GBK, without leading bytes up to the space
// and trailing blanks.
QByteArray stored(const QString& n) {
    QByteArray b = toGbk(n);
    while (!b.isEmpty() && static_cast<unsigned char>(b[0]) <= 0x20) {
        b.remove(0, 1);
    }
    return b.trimmed();
}

bool sameName(const QString& a, const QString& b) {
    return gbkEqualsIgnoringCase(stored(a), stored(b));
}

// A file as people and older clients leave them: lines of sections, keys and
// anything else, any line ending, sometimes any bytes.
QByteArray fileContent(FuzzedDataProvider& in, QList<QPair<QString, QString>>& names) {
    if (in.ConsumeIntegralInRange<int>(0, 5) == 0) {
        return bytes(in, 2048);
    }
    QByteArray content;
    QString section = name(in, true);
    const int lines = in.ConsumeIntegralInRange<int>(0, 12);
    for (int i = 0; i < lines; ++i) {
        switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        case 0:
            section = name(in, true);
            content += "[" + toGbk(section) + "]";
            break;
        case 1:
        case 2: {
            const QString key = name(in, false);
            names.append({section, key});
            content += toGbk(key) + "=" + bytes(in, 24);
            break;
        }
        default:
            content += bytes(in, 24);
            break;
        }
        content += in.ConsumeBool() ? "\r\n" : "\n";
    }
    return content;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in = fuzz::after(data, size);
    const QString& path = filePath();
    QFile::remove(path);
    QList<QPair<QString, QString>> names;
    if (fuzz::mode(data, size, 2) == 0) {
        const QByteArray content = fileContent(in, names);
        if (!replaceLocalFile(path, content, FileSharing::ownUser)) {
            std::abort();
        }
    }
    const QString section = name(in, true);
    const QString key = name(in, false);
    if (stored(section).isEmpty() || stored(key).isEmpty()) {
        FUZZ_CHECK(!writeSetting(path, section, key, QStringLiteral("x")));
        return 0;
    }
    QList<QByteArray> before;
    for (const auto& [s, k] : names) {
        before << readSettingBytes(path, s, k);
    }

    const bool asText = in.ConsumeBool();
    QString value;
    QByteArray valueBytes;
    if (asText) {
        value = text(in);
        if (in.ConsumeIntegralInRange<int>(0, 15) == 0) {
            value = value.repeated(in.ConsumeIntegralInRange<int>(1, 400));
        }
    } else {
        valueBytes = bytes(in, 512);
    }
    const auto write = [&] {
        return asText ? writeSetting(path, section, key, value)
                      : writeSettingBytes(path, section, key, valueBytes);
    };
    FUZZ_CHECK(write());
    if (asText) {
        FUZZ_CHECK(readSetting(path, section, key) ==
                   fromGbk(gbkLeft(toGbk(value), kSettingValueLimit)));
    } else {
        FUZZ_CHECK(readSettingBytes(path, section, key) == gbkLeft(valueBytes, kSettingValueLimit));
    }

    for (qsizetype i = 0; i < names.size(); ++i) {
        const auto& [s, k] = names[i];
        if (!(sameName(s, section) && sameName(k, key))) {
            FUZZ_CHECK(readSettingBytes(path, s, k) == before[i]);
        }
    }

    QByteArray written;
    FUZZ_CHECK(readLocalFile(path, written));
    FUZZ_CHECK(write());
    QByteArray again;
    FUZZ_CHECK(readLocalFile(path, again));
    FUZZ_CHECK(again == written);
    return 0;
}
