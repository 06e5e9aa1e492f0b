#pragma once
// The checks the substituted formula's code-page bytes pass before any of it reaches the
// database. A free function, so that it can be exercised without the dialog.
#include <QByteArray>

// Which refusal applies, in the order the checks are made; None: the formula may be evaluated.
enum class FormulaFault {
    None,
    ChineseCharacter,         // a byte of 0xA0 or above where a lead byte would stand
    LetterOrSpecialCharacter, // a byte outside the admitted characters
    RoundBrackets,            // "(" and ")" counts differ
    CurlyBrackets,            // "{" and "}" counts differ
};

FormulaFault CheckFormulaBytes(const QByteArray& bytes);
