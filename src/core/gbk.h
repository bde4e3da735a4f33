#pragma once

#include <QByteArray>
#include <QString>

namespace tovalin {

// GBK (code page 936) is what the database session, settings files and the
// bootstrap notices speak; Qt strings are used everywhere else.
QByteArray toGbk(const QString& text);
QString fromGbk(const QByteArray& gbk);

// Decodes UTF-8 and re-encodes as GBK; characters GBK cannot hold become '?'.
// Invalid UTF-8 gives an empty result.
QByteArray utf8ToGbk(const QByteArray& utf8);

// True when every character of the text has a GBK form.
bool fitsGbk(const QString& text);

// Byte length of the text's GBK form: a Chinese character counts 2.
qsizetype gbkLength(const QString& text);

// Finds needle in text walking GBK characters (a byte >= 0x80 and its follower
// are one character), so a match only begins on a character boundary.
// Returns the byte offset or -1.
qsizetype gbkFind(const QByteArray& text, const QByteArray& needle, qsizetype from = 0);

} // namespace tovalin
