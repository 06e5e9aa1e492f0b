// Text to and from the code page the program speaks (GB18030) and the UTF-8 it stores: nothing is
// lost or dropped without a trace.
#include "data/encoding.h"
#include "helpers/support.h"
#include <QByteArray>
#include <QString>
#include <gtest/gtest.h>

namespace {

TEST(Encoding, TextRoundTripsThroughItsGb18030Bytes) {
    struct Case {
        QString text;
        QByteArray bytes;
    } cases[] = {
        {QStringLiteral("张三"), QByteArray("\xD5\xC5\xC8\xFD")},
        {QStringLiteral("abc"), QByteArray("abc")},
        {QStringLiteral("÷×"), QByteArray("\xA1\xC2\xA1\xC1")},
        {QString::fromUtf8("\xF0\x9F\x98\x80"), QByteArray("\x94\x39\xFC\x36")}, // beyond GBK
        {QString(), QByteArray()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text::toCodePage(c.text), c.bytes) << c.text.toStdString();
        EXPECT_EQ(text::fromCodePage(c.bytes), c.text);
        EXPECT_EQ(text::codePageLength(c.text), c.bytes.size());
    }
}

TEST(Encoding, NothingDisappearsSilently) {
    QString lone;
    lone.append(QChar(0xD800));
    lone.append(QLatin1Char('a'));
    EXPECT_EQ(text::fromCodePage(text::toCodePage(lone)), QStringLiteral("\uFFFDa"));
    EXPECT_EQ(QString::fromUtf8(text::toStorage(lone)), QStringLiteral("\uFFFDa"));
    // Bytes that are not GB18030 stay visible as replacement characters.
    EXPECT_TRUE(text::fromCodePage(QByteArray("a\xFF")).contains(QChar(0xFFFD)));
}

} // namespace
