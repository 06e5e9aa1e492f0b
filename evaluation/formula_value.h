#pragma once
// A substituted formula's final score, computed here rather than by the database, for windows that
// score many persons at once. The arithmetic is the database's: every number a double, "+", "-",
// "*" and "/" with the usual precedence, a sign before a number or a bracket, round brackets; the
// result is read as the workspace reads the database's answer (15 significant digits).
#include "evaluation/detail_variables.h"
#include "evaluation/formula_check.h"
#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

// Why a formula gives no score for a person.
enum class NoScore {
    None,
    Refused,        // the checks refuse the formula (see `fault`)
    DivisionByZero, // a division by zero
    Overflow,       // a number or result beyond the double range
    NotEvaluable,   // the database cannot evaluate it: "()", "2*/3", "{1}", "1..2", ...
};

struct FormulaScore {
    std::optional<double> score; // the final score, as the workspace shows it with two decimals
    NoScore noScore = NoScore::None;
    FormulaFault fault = FormulaFault::None; // for NoScore::Refused
};

// The score of `substituted` (the formula with its placeholders replaced). With `percentage`, a
// score whose percentage overflows is no score either, as in the workspace.
// `printed` writes a double as the notebook's engine writes it in its answer
// (Connection::NumberText): the engines round a value halfway between two texts differently.
using NumberPrinter = std::function<QByteArray(double)>;
FormulaScore EvaluateFormula(const QString& substituted, bool percentage,
                             const NumberPrinter& printed);

// One operation of a formula's arithmetic, in the order the database carries them out: a number
// or a placeholder's value put on the stack, or the last one or two taken for their result.
struct FormulaStep {
    enum Op : unsigned char { Number, Value, Negate, Add, Subtract, Multiply, Divide } op;
    int slot;      // Value: which placeholder, in SubstitutePlaceholders' order (${F1} first)
    double number; // Number
};

// A formula with its placeholders, scored for one person after the other with the score
// EvaluateFormula gives the formula substituted with that person's values. Where each
// placeholder, written as its number, is an operand of its own as the database reads the text,
// the formula is read once and its steps run with each person's values. Elsewhere each person's
// formula is substituted and read: a placeholder beside a digit or a point (which its number
// would join), after a number or a closing bracket (which would make a negative value's minus a
// subtraction), before an opening bracket, or beside another placeholder; a character beyond
// plain ASCII (whose bytes the checks look at by where they stand, which the numbers' lengths
// move); a "$" or a brace outside the placeholders; a formula the checks refuse or that cannot be
// read. Not for use from two threads at once.
class PersonFormula {
public:
    PersonFormula(const QString& formula, bool percentage, NumberPrinter printed);
    FormulaScore score(const DetailVariables& values) const;
    // Whether the formula was read once for every person.
    bool readOnce() const { return m_readOnce; }

private:
    QString m_formula;
    bool m_percentage;
    NumberPrinter m_printed;
    bool m_readOnce = false;
    std::vector<FormulaStep> m_steps;
    mutable std::vector<double> m_stack;
};

// The short reason a person's row gives for having no score.
QString NoScoreText(const FormulaScore& result);

// "12.50" and "1250.00%": the score and its percentage as the workspace's labels show them.
QString ScoreText(double score);
QString PercentageText(double score);

// The score the database's answer reads as: the leading decimal number of `text` (leading blanks
// skipped), with a negative zero read as zero; nothing when the text holds no finite number.
std::optional<double> ScoreOfAnswer(const QString& text);
