#pragma once
// The program's code page is GB18030: every text a user can type maps to it one to one, and it is
// byte-identical to GBK on every GBK character. Texts are held as QString and encoded where an
// operation works on bytes; the database file stores UTF-8.
#include <QByteArray>
#include <QString>

namespace text {

// QString -> GB18030 bytes. A lone surrogate (not a character, so no code page holds it) becomes
// U+FFFD, which stays visible; nothing is dropped.
QByteArray toCodePage(const QString& s);

// GB18030 bytes -> QString. A byte sequence that is not GB18030 becomes U+FFFD per bad sequence,
// so the damage stays visible.
QString fromCodePage(const QByteArray& bytes);

// Length in code-page bytes.
qsizetype codePageLength(const QString& s);

// UTF-8 as stored in the database file (a lone surrogate becomes U+FFFD, as above).
QByteArray toStorage(const QString& s);
QString fromStorage(const char* utf8, qsizetype length);

} // namespace text
