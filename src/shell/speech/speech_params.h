#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <utility>

namespace tovalin {

using SpeechParam = std::pair<QByteArray, QByteArray>;

// "k1=v1,k2=v2" in the given order.
QByteArray joinSpeechParams(const QList<SpeechParam>& params);

// Splits at commas, then each entry at its first '=' (values may hold '=' and
// ';'). An entry without '=' is a key with an empty value; empty entries are
// dropped.
QList<SpeechParam> splitSpeechParams(const QByteArray& params);

// The value of key in a parameter string, null when the key is absent.
QByteArray speechParamValue(const QByteArray& params, const QByteArray& key);

// Audio encoding as the synthesiser names it: "speex;7", but plain "raw".
QByteArray audioEncodingValue(const QByteArray& name, const QByteArray& level);

// Initialisation string for the synthesiser.
QByteArray synthesisInitParams(const QString& serviceUrl, const QString& appId);

// Session string for a notice: Mandarin voice, GBK text, 16-bit PCM at 16 kHz.
QByteArray synthesisSessionParams();

} // namespace tovalin
