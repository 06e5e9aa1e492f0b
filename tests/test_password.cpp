// The stored password form pinned to fixed results: the running key is 16-bit arithmetic, and the
// forms already stored in notebooks must keep matching whatever the arithmetic is written as.
#include "login/password.h"
#include <QCryptographicHash>
#include <gtest/gtest.h>

namespace {

TEST(PasswordForm, EachPasswordUnderAChosenKeyGivesItsPinnedForm) {
    struct Case {
        const char* password;
        std::uint16_t key;
        const char* stored;
    } cases[] = {
        {"a", 0x0000, "DT"},
        {"secret", 0x5A3C, "BPEWBGJHBKCA"},
        {"secret", 0xFFFF, "FKAIEVHRAGAJ"},
        {"张三", 0x5A3C, "FNGCDQAD"},
        {"pass word 1", 0x8000, "JGCLFOIEBHBFISAJBNHDAP"},
        {"\x7f~ ", 0x1234, "EFGPAU"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EncodePassword(QString::fromUtf8(c.password), c.key),
                  QString::fromLatin1(c.stored))
            << c.password << " under key " << c.key;
}

// Every key over every printable ASCII byte: the forms joined and hashed, against the digest of
// the forms the program has always written.
TEST(PasswordForm, EveryKeyGivesTheFormsItAlwaysGave) {
    QString printable;
    for (char ch = 0x20; ch < 0x7F; ++ch)
        printable += QLatin1Char(ch);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (unsigned key = 0; key <= 0xFFFF; ++key)
        hash.addData(EncodePassword(printable, static_cast<std::uint16_t>(key)).toLatin1());
    EXPECT_EQ(hash.result().toHex(),
              QByteArray("4e296f76a259b25f02568d1a990171770d415e44fe311d42fcc213d7ba917aca"));
}

} // namespace
