#include "login/password.h"
#include "data/encoding.h"

namespace {
// Multiplier and addend of the running key.
constexpr std::uint16_t M = 52845;
constexpr std::uint16_t A = 22719;
} // namespace

std::uint16_t PasswordKey() {
    return static_cast<std::uint16_t>(TANDEMRY_PASSWORD_KEY);
}

QString EncodePassword(const QString& password, std::uint16_t key) {
    const QByteArray bytes = text::toCodePage(password);
    QString stored;
    stored.reserve(bytes.size() * 2);
    std::uint16_t k = key;
    for (const char byte : bytes) {
        const auto p = static_cast<std::uint8_t>(byte);
        const auto c = static_cast<std::uint8_t>(p ^ (k >> 8));
        // In unsigned arithmetic: the operands would promote to int, whose product can overflow.
        // Only the low 16 bits are kept, and those are the same either way.
        k = static_cast<std::uint16_t>((std::uint32_t{c} + k) * M + A);
        stored += QLatin1Char(static_cast<char>('A' + c / 26));
        stored += QLatin1Char(static_cast<char>('A' + c % 26));
    }
    return stored;
}
