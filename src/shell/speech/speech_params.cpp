/*
 * Builds and reads the comma-separated strings that SynthesisEngine::init and sessionBegin take.
 * Nothing is escaped, so a value must not hold a comma: the rest of it would be read back as a
 * further entry.
 */
#include "shell/speech/speech_params.h"

#include "base/gbk.h"

namespace tovalin {

QByteArray joinSpeechParams(const QList<SpeechParam>& params) {
    QByteArray joined;
    for (const auto& [key, value] : params) {
        if (!joined.isEmpty()) {
            joined += ',';
        }
        joined += key + '=' + value;
    }
    return joined;
}

QList<SpeechParam> splitSpeechParams(const QByteArray& params) {
    QList<SpeechParam> result;
    for (const QByteArray& entry : params.split(',')) {
        if (entry.isEmpty()) {
            continue;
        }
        // "auf=audio/L16;rate=16000" gives the key "auf" and the value "audio/L16;rate=16000".
        const qsizetype eq = entry.indexOf('=');
        if (eq < 0) {
            // Empty but not null, so speechParamValue can tell a key without a value from an
            // absent one.
            result.append({entry, QByteArray("")});
        } else {
            result.append({entry.left(eq), entry.mid(eq + 1)});
        }
    }
    return result;
}

QByteArray speechParamValue(const QByteArray& params, const QByteArray& key) {
    // The first entry wins when a key occurs twice.
    for (const auto& [k, v] : splitSpeechParams(params)) {
        if (k == key) {
            return v;
        }
    }
    return {};
}

QByteArray audioEncodingValue(const QByteArray& name, const QByteArray& level) {
    if (name == "raw") {
        return name;
    }
    return name + ';' + level;
}

QByteArray synthesisInitParams(const QString& serviceUrl, const QString& appId) {
    return joinSpeechParams({
        {"server_url", toGbk(serviceUrl)},
        {"appid", toGbk(appId)},
        {"timeout", "10000"},
        {"coding_libs", "speex.dll"},
        {"max_text_size", "2048"},
    });
}

// The rate in auf must agree with kNoticeSampleRate, which wavImage writes into the header
// whatever the engine delivered.
QByteArray synthesisSessionParams() {
    return joinSpeechParams({
        {"ssm", "1"},
        {"ent", "intp"},
        {"vcn", "xiaoyan"},
        {"spd", "6"},
        {"vol", "8"},
        {"ttp", "text"},
        {"tte", "GB2312"},
        {"bgs", "0"},
        {"aue", audioEncodingValue("speex", "7")},
        {"auf", "audio/L16;rate=16000"},
    });
}

} // namespace tovalin
