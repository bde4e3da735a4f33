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

// Code page 936 characters: a lead byte 0x81..0xFE followed by a trail byte
// 0x40..0x7E or 0x80..0xFE is one character; every other byte (ASCII, 0x80
// for the euro sign, 0xFF, a lead without a trail) stands alone.
qsizetype gbkCharSize(const QByteArray& text, qsizetype at);

// Finds needle in text walking GBK characters, so a match only begins on a
// character boundary. Returns the byte offset or -1.
qsizetype gbkFind(const QByteArray& text, const QByteArray& needle, qsizetype from = 0);

// The longest start of text of at most maxBytes that ends on a character
// boundary.
QByteArray gbkLeft(const QByteArray& text, qsizetype maxBytes);

// Equality with ASCII letters folded; double-byte characters compare exactly,
// so a trail byte that happens to be a letter is never folded.
bool gbkEqualsIgnoringCase(const QByteArray& a, const QByteArray& b);

} // namespace tovalin
