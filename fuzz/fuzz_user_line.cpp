// The user name of a user-list line, on any text: the result is a part of the line with no ":",
// and the line made for a name gives that name back (after its last ":").
#include "fuzz_check.h"
#include "login/login_dialog.h"
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    const QString name = CLoginDlg::UserNameOfLine(text);
    FUZZ_CHECK(!name.contains(QLatin1Char(':')));
    FUZZ_CHECK(text.contains(name));

    // The same text as a stored user name: its own list line shows the part after its last ":".
    if (!text.contains(QStringLiteral(" 口令:"))) {
        const QString shown = CLoginDlg::UserNameOfLine(CLoginDlg::UserListLine(text));
        FUZZ_CHECK(shown == text.mid(text.lastIndexOf(QLatin1Char(':')) + 1));
    }
    return 0;
}
