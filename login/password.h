#pragma once
// The stored password form: the password's code-page bytes scrambled with a 16-bit running key,
// each byte written as two capital letters. It is only ever compared, never turned back.
#include <QString>
#include <cstdint>

// The key of the stored form, a build setting (TANDEMRY_PASSWORD_KEY); passwords stored under one
// key only match under the same key.
std::uint16_t PasswordKey();

QString EncodePassword(const QString& password, std::uint16_t key = PasswordKey());
