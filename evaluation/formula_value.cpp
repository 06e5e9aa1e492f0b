#include "evaluation/formula_value.h"
#include "data/encoding.h"
#include <QRegularExpression>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {
// Deeper brackets than any typed formula holds; beyond it the formula is not evaluated, rather
// than the evaluation running out of stack.
constexpr int kMaxDepth = 1000;

// A recursive descent over the formula's characters, which the checks have limited to digits,
// blanks, ".", "+", "-", "*", "/" and the brackets.
class Evaluator {
public:
    explicit Evaluator(QStringView text) : m_text(text) {}

    FormulaScore run() {
        double value = 0.0;
        const bool parsed = expression(value, 0);
        skipBlanks();
        // The database reads the whole statement before it computes: a formula it cannot read is
        // that, whatever it would have divided by on the way.
        if (!parsed || m_at != m_text.size())
            return failure(NoScore::NotEvaluable);
        if (m_divisionByZero)
            return failure(NoScore::DivisionByZero);
        if (!std::isfinite(value))
            return failure(NoScore::Overflow);
        return FormulaScore{value, NoScore::None, FormulaFault::None};
    }

private:
    static FormulaScore failure(NoScore why) { return FormulaScore{std::nullopt, why}; }

    void skipBlanks() {
        while (m_at < m_text.size() && m_text[m_at] == u' ')
            ++m_at;
    }
    bool take(char16_t c) {
        skipBlanks();
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }

    bool expression(double& value, int depth) {
        if (!term(value, depth))
            return false;
        for (;;) {
            const bool plus = take(u'+');
            if (!plus && !take(u'-'))
                return true;
            double right = 0.0;
            if (!term(right, depth))
                return false;
            value = plus ? value + right : value - right;
        }
    }

    bool term(double& value, int depth) {
        if (!signed_(value, depth))
            return false;
        for (;;) {
            const bool times = take(u'*');
            if (!times && !take(u'/'))
                return true;
            double right = 0.0;
            if (!signed_(right, depth))
                return false;
            if (!times && right == 0.0) {
                // The file's engine answers NULL, the server an error: no score either way, once
                // the rest has been read.
                m_divisionByZero = true;
                value = std::numeric_limits<double>::quiet_NaN();
                continue;
            }
            value = times ? value * right : value / right;
        }
    }

    bool signed_(double& value, int depth) {
        if (depth > kMaxDepth)
            return false;
        if (take(u'-')) {
            if (!signed_(value, depth + 1))
                return false;
            value = -value;
            return true;
        }
        if (take(u'+'))
            return signed_(value, depth + 1);
        return primary(value, depth);
    }

    bool primary(double& value, int depth) {
        if (take(u'(')) {
            if (!expression(value, depth + 1))
                return false;
            return take(u')');
        }
        return number(value);
    }

    // A run of digits and points, as the statement takes it: digits with at most one point, at
    // least one digit.
    bool number(double& value) {
        skipBlanks();
        const qsizetype start = m_at;
        int digits = 0, points = 0;
        while (m_at < m_text.size() &&
               ((m_text[m_at] >= u'0' && m_text[m_at] <= u'9') || m_text[m_at] == u'.')) {
            (m_text[m_at] == u'.' ? points : digits) += 1;
            ++m_at;
        }
        if (digits == 0 || points > 1)
            return false;
        const QByteArray run = m_text.mid(start, m_at - start).toLatin1();
        value = std::strtod(run.constData(), nullptr);
        return true;
    }

    QStringView m_text;
    qsizetype m_at = 0;
    bool m_divisionByZero = false;
};

// `value` as the database prints it and the workspace reads that answer back (ScoreOfAnswer). The
// standard library reads the digits back to the same double as Qt's reading, without a pattern
// matched or a text of Qt's made (a third of scoring a formula). What it cannot read as a finite
// number (a result that rounds beyond the largest double) is read as the answer is.
std::optional<double> AsPrinted(double value, const NumberPrinter& print) {
    const QByteArray printed = print(value);
    const char* end = printed.constData() + printed.size();
    double read = 0.0;
    const std::from_chars_result back = std::from_chars(printed.constData(), end, read);
    if (back.ec == std::errc() && back.ptr == end && std::isfinite(read))
        return read == 0.0 ? 0.0 : read;
    return ScoreOfAnswer(QString::fromLatin1(printed));
}
} // namespace

FormulaScore EvaluateFormula(const QString& substituted, bool percentage,
                             const NumberPrinter& printed) {
    if (const FormulaFault fault = CheckFormulaBytes(text::toCodePage(substituted));
        fault != FormulaFault::None)
        return FormulaScore{std::nullopt, NoScore::Refused, fault};
    // The database evaluates "SELECT (" + formula + ") ...": the brackets around it count, so
    // that "1)+(2" is read as (1)+(2), as the checks let it through.
    const QString statement = QLatin1Char('(') + substituted + QLatin1Char(')');
    FormulaScore result = Evaluator(statement).run();
    if (!result.score)
        return result;
    // Read back as the database prints it, so that the score is the one the workspace reads from
    // the database's answer.
    result.score = AsPrinted(*result.score, printed);
    if (!result.score || (percentage && !std::isfinite(*result.score * 100)))
        return FormulaScore{std::nullopt, NoScore::Overflow};
    return result;
}

QString NoScoreText(const FormulaScore& result) {
    switch (result.noScore) {
    case NoScore::None:
        return {};
    case NoScore::Refused:
        switch (result.fault) {
        case FormulaFault::ChineseCharacter:
            return QStringLiteral("公式含有中文字符");
        case FormulaFault::LetterOrSpecialCharacter:
            return QStringLiteral("公式含有英文字母或特殊字符");
        case FormulaFault::RoundBrackets:
            return QStringLiteral("公式的小括号有误");
        case FormulaFault::CurlyBrackets:
            return QStringLiteral("公式的大括号有误");
        case FormulaFault::None:
            break;
        }
        break;
    case NoScore::DivisionByZero:
        return QStringLiteral("除数为零");
    case NoScore::Overflow:
        return QStringLiteral("计算结果溢出");
    case NoScore::NotEvaluable:
        break;
    }
    return QStringLiteral("公式无法计算");
}

QString ScoreText(double score) {
    return QString::asprintf("%.2f", score);
}

QString PercentageText(double score) {
    return QString::asprintf("%.2f%%", score * 100);
}

std::optional<double> ScoreOfAnswer(const QString& text) {
    static const QRegularExpression number(
        QStringLiteral(R"(^\s*([+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?))"));
    const QRegularExpressionMatch m = number.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    double v = m.captured(1).toDouble();
    if (!std::isfinite(v))
        return std::nullopt;
    // A zero with a minus ("-0" from the server, for "-${F2}" without weaknesses) is zero.
    return v == 0.0 ? 0.0 : v;
}
