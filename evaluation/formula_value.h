#pragma once
// A substituted formula's final score, computed here rather than by the database, for windows that
// score many persons at once. The arithmetic is the database's: every number a double, "+", "-",
// "*" and "/" with the usual precedence, a sign before a number or a bracket, round brackets; the
// result is read as the workspace reads the database's answer (15 significant digits).
#include "evaluation/formula_check.h"
#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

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

// The short reason a person's row gives for having no score.
QString NoScoreText(const FormulaScore& result);

// "12.50" and "1250.00%": the score and its percentage as the workspace's labels show them.
QString ScoreText(double score);
QString PercentageText(double score);

// The score the database's answer reads as: the leading decimal number of `text` (leading blanks
// skipped), with a negative zero read as zero; nothing when the text holds no finite number.
std::optional<double> ScoreOfAnswer(const QString& text);
