#pragma once
// The initials of a name's pinyin reading, stored beside the name so that a query "ZS" finds 张三.
#include <QByteArray>
#include <QString>

// Each GB2312 character of the code-page bytes becomes the upper-case initial of its reading ("["
// for a radical without a reading of its own); every other byte is copied unchanged. Bytes are
// paired by position, not by character: the trail byte of a GBK extension character, when 0xA1 or
// above, pairs with the byte after it. The whole array is converted, bytes after an embedded zero
// included, so nothing is lost.
QByteArray PinyinInitialsOfCodePage(const QByteArray& codePageBytes);

// The same for a name held as text: encoded to the code page, converted, decoded back.
QString PinyinInitialsOfText(const QString& name);

// Initials of the GB2312 level-2 characters (lead bytes 0xD8 to 0xF7, trail bytes 0xA1 to 0xFE) in
// code order: entry (b1 - 0xD8) * 94 + (b2 - 0xA1). Zero-terminated, so 3008 letters.
extern const char kLevel2Initials[3009];
