// A formula read once for many persons scores each person exactly as the formula substituted with
// that person's values and read on its own: the same score to the bit, or the same reason for
// none. Where a placeholder's number, written into the text, would change how the text reads, the
// formula is substituted for each person.
#include "evaluation/detail_variables.h"
#include "evaluation/formula_value.h"

#include <QByteArray>
#include <QString>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// The printing does not decide the comparison as long as both ways use the same one; this one
// rounds like a C library's 15 digits.
QByteArray printed(double value) {
    return QByteArray::number(value, 'g', 15);
}

DetailVariables valuesOf(std::int64_t f1, std::int64_t f2, std::int32_t h1, std::int32_t h2,
                         std::int32_t h3, std::int32_t h4) {
    DetailVariables values;
    values.nF1 = f1;
    values.nF2 = f2;
    values.nH1 = h1;
    values.nH2 = h2;
    values.nH3 = h3;
    values.nH4 = h4;
    return values;
}

// Zero and one (divisions by zero, a placeholder of one digit), negative totals (a minus written
// into the text), totals beyond a double's 53 bits and the extremes of each type.
std::vector<DetailVariables> valueSets() {
    constexpr std::int64_t kMin64 = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();
    constexpr std::int32_t kMax32 = std::numeric_limits<std::int32_t>::max();
    return {
        valuesOf(0, 0, 0, 0, 0, 0),
        valuesOf(1, 1, 1, 1, 1, 1),
        valuesOf(50, 12, 2000, 20, 10, 10),
        valuesOf(-7, -30, 3, 0, 2, 5),
        valuesOf(0, -1, 24, 4, 0, 3),
        valuesOf(9007199254740993, -9007199254740995, 7, 1, 2, 3),
        valuesOf(kMax64, kMin64, kMax32, kMax32, 0, kMax32),
        valuesOf(kMin64, kMax64, 1, 0, kMax32, 0),
    };
}

std::string describe(const FormulaScore& r) {
    std::string s = "noScore " + std::to_string(static_cast<int>(r.noScore)) + " fault " +
                    std::to_string(static_cast<int>(r.fault));
    if (r.score)
        s += " score " + QByteArray::number(*r.score, 'g', 17).toStdString();
    return s;
}

bool same(const FormulaScore& a, const FormulaScore& b) {
    if (a.noScore != b.noScore || a.fault != b.fault || a.score.has_value() != b.score.has_value())
        return false;
    // To the bit: a zero's sign included.
    return !a.score || std::memcmp(&*a.score, &*b.score, sizeof(double)) == 0;
}

// Both ways, for every value set and both percentage settings.
void expectSameForEveryPerson(const QString& formula) {
    for (const bool percentage : {false, true}) {
        const PersonFormula once(formula, percentage, printed);
        for (const DetailVariables& values : valueSets()) {
            const QString substituted = SubstitutePlaceholders(formula, values);
            const FormulaScore expected = EvaluateFormula(substituted, percentage, printed);
            const FormulaScore scored = once.score(values);
            EXPECT_TRUE(same(scored, expected))
                << formula.toStdString() << " as " << substituted.toStdString() << ": "
                << describe(scored) << " instead of " << describe(expected);
        }
    }
}

bool readOnce(const QString& formula) {
    return PersonFormula(formula, false, printed).readOnce();
}

} // namespace

// The formulas of a user's notebook: every placeholder an operand of its own, read once.
TEST(PersonFormula, AFormulaOfSeparateOperandsIsReadOnce) {
    const char* formulas[] = {
        "(${F1}-${F2})/(${H3}+1)+${H2}*0.5-${H4}/${H1}",
        "${F1}*0.6+${F2}*0.4-${H2}/${H1}",
        "((${H2}+${H3})*2.5-${H4})/(${H1}+1)+${F1}-${F2}",
        "-${F2}",
        "--${F2}",
        "+-${F1}*-${F2}",
        "${F1}/3-${H4}*.125",
        " ( ${F1} - ${F2} ) / ${H3} ",
        "${F1}/${H3}",
        "1803801803800505+${H2}*0",
        "${H3}-${H3}",
        "${F1}",
        "1)+(${H3}",
        "1)*(${F1})+(${F2}",
    };
    for (const char* f : formulas) {
        const QString formula = QString::fromLatin1(f);
        EXPECT_TRUE(readOnce(formula)) << f;
        expectSameForEveryPerson(formula);
    }
}

// Where the number written for a placeholder would join a neighbour, or its minus would subtract
// from what stands before it, the formula is substituted for each person and scored as the
// substituted text reads; so too a formula the checks refuse or that cannot be read.
TEST(PersonFormula, WhereTheNumbersTextChangesTheReadingEachPersonIsSubstituted) {
    const char* formulas[] = {
        "1${F1}",  "${F1}2",      "${F1}.5",   "0.${H2}",   "${F1}${F2}", "${F1} ${F2}",
        "3 ${F2}", "(1)${F2}",    "(1) ${F2}", "${F2}(2)",  "${F2} (2)",  "2.${F2}",
        ". ${F2}", "${F1} 5",     "${H${F1}}", "${F${H2}}", "$${F1}",     "{${H3}}",
        "${F1}+x", "${F1}/0+",    "(${H3}",    "${H3}*/2",  "无${F1}",    "${F1}+1+无",
        "${f1}+1", "${F1}+${H5}", "",          "   ",       "${F1}*1e3",
    };
    for (const char* f : formulas) {
        const QString formula = QString::fromUtf8(f);
        EXPECT_FALSE(readOnce(formula)) << f;
        expectSameForEveryPerson(formula);
    }
}

// The deepest brackets the reading takes: a placeholder whose negative value's minus would read
// one level too deep is substituted for each person.
TEST(PersonFormula, APlaceholderAtTheDeepestLevelIsSubstituted) {
    for (const int depth : {10, 997, 998, 999, 1000, 1001}) {
        const QString formula = QString(depth, QLatin1Char('(')) + QStringLiteral("${F2}") +
                                QString(depth, QLatin1Char(')'));
        SCOPED_TRACE(depth);
        expectSameForEveryPerson(formula);
        const QString signs = QString(depth, QLatin1Char('-')) + QStringLiteral("${F2}");
        expectSameForEveryPerson(signs);
    }
    EXPECT_TRUE(readOnce(QString(10, QLatin1Char('(')) + QStringLiteral("${F2}") +
                         QString(10, QLatin1Char(')'))));
}

// Formulas drawn from the characters a user types and the placeholders, held to the substituted
// reading for every value set.
TEST(PersonFormula, DrawnFormulasScoreAsSubstituted) {
    const std::vector<QString> pieces = {
        QStringLiteral("${F1}"), QStringLiteral("${F2}"), QStringLiteral("${H1}"),
        QStringLiteral("${H2}"), QStringLiteral("${H3}"), QStringLiteral("${H4}"),
        QStringLiteral("0"),     QStringLiteral("1"),     QStringLiteral("7"),
        QStringLiteral("2.5"),   QStringLiteral("."),     QStringLiteral("+"),
        QStringLiteral("-"),     QStringLiteral("*"),     QStringLiteral("/"),
        QStringLiteral("("),     QStringLiteral(")"),     QStringLiteral(" "),
        QStringLiteral("$"),     QStringLiteral("{"),     QStringLiteral("}"),
        QStringLiteral("H"),     QStringLiteral("1e9"),   QStringLiteral("分"),
    };
    std::mt19937 random(37);
    std::uniform_int_distribution<size_t> piece(0, pieces.size() - 1);
    // Most formulas only of what the checks let through: digits, points, signs, brackets, blanks.
    constexpr size_t kAdmitted = 18;
    std::uniform_int_distribution<size_t> admittedPiece(0, kAdmitted - 1);
    std::uniform_int_distribution<int> admittedOnly(0, 3);
    // Placeholders and operators drawn more often than the rest, so that many formulas read.
    const size_t often[] = {0, 1, 4, 11, 12, 14}; // ${F1}, ${F2}, ${H3}, "+", "-", "/"
    std::uniform_int_distribution<size_t> oftenPiece(0, std::size(often) - 1);
    std::uniform_int_distribution<int> common(0, 1);
    std::uniform_int_distribution<int> length(1, 12);
    int readOnceCount = 0;
    for (int n = 0; n < 10000; ++n) {
        QString formula;
        const bool admitted = admittedOnly(random) != 0;
        for (int k = length(random); k > 0; --k) {
            formula += pieces[common(random) == 0 ? often[oftenPiece(random)]
                              : admitted          ? admittedPiece(random)
                                                  : piece(random)];
        }
        readOnceCount += readOnce(formula) ? 1 : 0;
        expectSameForEveryPerson(formula);
        if (HasFailure())
            return;
    }
    // Both ways were taken many times.
    EXPECT_GT(readOnceCount, 400);
    EXPECT_LT(readOnceCount, 9500);
}
