/*
 * Refuses a formula at its first fault: one pass by byte position, a second that admits bytes and
 * counts brackets, then the comparison of counts.
 */
#include "evaluation/formula_check.h"
#include "data/schema.h"

namespace {
bool isAdmittedByte(unsigned char b) {
    return b < 0x80 && schema::isFormulaCharacter(static_cast<char16_t>(b));
}
} // namespace

FormulaFault CheckFormulaBytes(const QByteArray& bytes) {
    // Every second byte is looked at, as a double-byte character's lead byte would stand there.
    for (qsizetype i = 0; i < bytes.size() - 1; i += 2) {
        // With "1" before 0xD6 0xD0, only the "1" is looked at; the pair is refused below as
        // LetterOrSpecialCharacter.
        if (static_cast<unsigned char>(bytes[i]) >= 0xA0)
            return FormulaFault::ChineseCharacter;
    }
    int round[2] = {0, 0}, curly[2] = {0, 0};
    for (const char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        if (!isAdmittedByte(b))
            return FormulaFault::LetterOrSpecialCharacter;
        round[0] += b == '(';
        round[1] += b == ')';
        curly[0] += b == '{';
        curly[1] += b == '}';
    }
    // Counts alone decide, not order: ")1(" has one of each and passes.
    if (round[0] != round[1])
        return FormulaFault::RoundBrackets;
    if (curly[0] != curly[1])
        return FormulaFault::CurlyBrackets;
    return FormulaFault::None;
}
