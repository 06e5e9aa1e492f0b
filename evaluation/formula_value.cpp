#include "evaluation/formula_value.h"
#include "data/encoding.h"
#include <QRegularExpression>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {
// Deeper brackets than any typed formula holds; beyond it the formula is not evaluated, rather
// than the evaluation running out of stack.
constexpr int kMaxDepth = 1000;

// Where a placeholder stands in a text given to the parser: one character each, from the private
// use area, which no checked formula holds.
constexpr char16_t kFirstSlot = u'\uE000';

// A recursive descent over the formula's characters, which the checks have limited to digits,
// blanks, ".", "+", "-", "*", "/" and the brackets (and, for a formula read once for many
// persons, the placeholders' characters). It writes the arithmetic as steps, in the order the
// database carries it out; running them gives the value.
class Parser {
public:
    Parser(QStringView text, int placeholders) : m_text(text), m_slots(placeholders) {}

    // False when the database could not read the text.
    bool parse(std::vector<FormulaStep>& steps) {
        m_steps = &steps;
        const bool parsed = expression(0);
        skipBlanks();
        return parsed && m_at == m_text.size();
    }
    // The deepest level a placeholder was read at.
    int deepestSlot() const { return m_deepestSlot; }

private:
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
    void put(FormulaStep::Op op) { m_steps->push_back(FormulaStep{op, 0, 0.0}); }

    bool expression(int depth) {
        if (!term(depth))
            return false;
        for (;;) {
            const bool plus = take(u'+');
            if (!plus && !take(u'-'))
                return true;
            if (!term(depth))
                return false;
            put(plus ? FormulaStep::Add : FormulaStep::Subtract);
        }
    }

    bool term(int depth) {
        if (!signed_(depth))
            return false;
        for (;;) {
            const bool times = take(u'*');
            if (!times && !take(u'/'))
                return true;
            if (!signed_(depth))
                return false;
            put(times ? FormulaStep::Multiply : FormulaStep::Divide);
        }
    }

    bool signed_(int depth) {
        if (depth > kMaxDepth)
            return false;
        if (take(u'-')) {
            if (!signed_(depth + 1))
                return false;
            put(FormulaStep::Negate);
            return true;
        }
        if (take(u'+'))
            return signed_(depth + 1);
        return primary(depth);
    }

    bool primary(int depth) {
        if (take(u'('))
            return expression(depth + 1) && take(u')');
        return number(depth);
    }

    // A run of digits and points, as the statement takes it: digits with at most one point, at
    // least one digit. Or a placeholder.
    bool number(int depth) {
        skipBlanks();
        if (m_at < m_text.size() && m_text[m_at].unicode() >= kFirstSlot &&
            m_text[m_at].unicode() < kFirstSlot + m_slots) {
            m_steps->push_back(
                FormulaStep{FormulaStep::Value, m_text[m_at].unicode() - kFirstSlot, 0.0});
            m_deepestSlot = std::max(m_deepestSlot, depth);
            ++m_at;
            return true;
        }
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
        m_steps->push_back(
            FormulaStep{FormulaStep::Number, 0, std::strtod(run.constData(), nullptr)});
        return true;
    }

    QStringView m_text;
    int m_slots;
    qsizetype m_at = 0;
    int m_deepestSlot = 0;
    std::vector<FormulaStep>* m_steps = nullptr;
};

struct Computed {
    double value = 0.0;
    bool divisionByZero = false;
};

// The steps run with `values` standing for the placeholders. Each step is the operation the
// reading of the text carries out, on the same doubles in the same order.
Computed run(const std::vector<FormulaStep>& steps, const double* values,
             std::vector<double>& stack) {
    stack.clear();
    Computed computed;
    for (const FormulaStep& step : steps) {
        switch (step.op) {
        case FormulaStep::Number:
            stack.push_back(step.number);
            continue;
        case FormulaStep::Value:
            stack.push_back(values[step.slot]);
            continue;
        case FormulaStep::Negate:
            stack.back() = -stack.back();
            continue;
        default:
            break;
        }
        const double right = stack.back();
        stack.pop_back();
        double& value = stack.back();
        switch (step.op) {
        case FormulaStep::Add:
            value = value + right;
            break;
        case FormulaStep::Subtract:
            value = value - right;
            break;
        case FormulaStep::Multiply:
            value = value * right;
            break;
        case FormulaStep::Divide:
            if (right == 0.0) {
                // The file's engine answers NULL, the server an error: no score either way, once
                // the rest has been read.
                computed.divisionByZero = true;
                value = std::numeric_limits<double>::quiet_NaN();
            } else {
                value = value / right;
            }
            break;
        default:
            break;
        }
    }
    computed.value = stack.empty() ? 0.0 : stack.back();
    return computed;
}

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

FormulaScore failure(NoScore why) {
    return FormulaScore{std::nullopt, why};
}

// The score of a formula read whole and computed: read back as the database prints it, so that
// it is the one the workspace reads from the database's answer.
FormulaScore scoreOf(const Computed& computed, bool percentage, const NumberPrinter& printed) {
    if (computed.divisionByZero)
        return failure(NoScore::DivisionByZero);
    if (!std::isfinite(computed.value))
        return failure(NoScore::Overflow);
    const std::optional<double> score = AsPrinted(computed.value, printed);
    if (!score || (percentage && !std::isfinite(*score * 100)))
        return failure(NoScore::Overflow);
    return FormulaScore{score, NoScore::None, FormulaFault::None};
}

// The placeholders in the order SubstitutePlaceholders replaces them.
constexpr const char16_t* kPlaceholders[] = {u"${F1}", u"${F2}", u"${H1}",
                                             u"${H2}", u"${H3}", u"${H4}"};
constexpr int kPlaceholderCount = static_cast<int>(std::size(kPlaceholders));
constexpr qsizetype kPlaceholderLength = 5;

bool isSlot(QChar c) {
    return c.unicode() >= kFirstSlot && c.unicode() < kFirstSlot + kPlaceholderCount;
}

// Whether a number written where the placeholder at `at` of `marked` stands would end an operand
// before it or begin one after it: a digit or a point it would join, a closing bracket or a
// number before it that turns the minus of a negative value into a subtraction, an opening
// bracket after it, another placeholder on either side. Blanks between count as nothing.
bool touchesOperand(const QString& marked, qsizetype at) {
    qsizetype before = at - 1;
    while (before >= 0 && marked[before] == u' ')
        --before;
    if (before >= 0) {
        const QChar c = marked[before];
        if ((c >= u'0' && c <= u'9') || c == u'.' || c == u')' || isSlot(c))
            return true;
    }
    qsizetype after = at + 1;
    while (after < marked.size() && marked[after] == u' ')
        ++after;
    if (after < marked.size()) {
        const QChar c = marked[after];
        if ((c >= u'0' && c <= u'9') || c == u'.' || c == u'(' || isSlot(c))
            return true;
    }
    return false;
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
    // The database reads the whole statement before it computes: a formula it cannot read is
    // that, whatever it would have divided by on the way.
    std::vector<FormulaStep> steps;
    if (!Parser(statement, 0).parse(steps))
        return failure(NoScore::NotEvaluable);
    std::vector<double> stack;
    return scoreOf(run(steps, nullptr, stack), percentage, printed);
}

PersonFormula::PersonFormula(const QString& formula, bool percentage, NumberPrinter printed)
    : m_formula(formula), m_percentage(percentage), m_printed(std::move(printed)) {
    // The formula inside the statement's brackets, each placeholder one character; and as the
    // checks would see it with every placeholder a number.
    QString marked = QStringLiteral("(");
    QString checked;
    marked.reserve(formula.size() + 2);
    checked.reserve(formula.size());
    for (qsizetype i = 0; i < formula.size();) {
        int slot = -1;
        if (formula[i] == u'$')
            for (int p = 0; p < kPlaceholderCount && slot < 0; ++p)
                if (QStringView(formula).sliced(i).startsWith(QStringView(kPlaceholders[p])))
                    slot = p;
        if (slot >= 0) {
            marked += QChar(static_cast<char16_t>(kFirstSlot + slot));
            checked += u'0';
            i += kPlaceholderLength;
            continue;
        }
        const QChar c = formula[i];
        // Beyond plain ASCII the checks look at where each byte stands, which the numbers'
        // lengths move; a "$" or a brace outside the placeholders could make a placeholder of a
        // number written beside it.
        if (c.unicode() >= 0x80 || c == u'$' || c == u'{' || c == u'}')
            return;
        marked += c;
        checked += c;
        ++i;
    }
    marked += u')';
    if (CheckFormulaBytes(checked.toLatin1()) != FormulaFault::None)
        return;
    for (qsizetype at = 0; at < marked.size(); ++at)
        if (isSlot(marked[at]) && touchesOperand(marked, at))
            return;
    std::vector<FormulaStep> steps;
    Parser parser(marked, kPlaceholderCount);
    // A negative value's minus reads one level deeper than the placeholder.
    if (!parser.parse(steps) || parser.deepestSlot() + 1 > kMaxDepth)
        return;
    m_steps = std::move(steps);
    m_readOnce = true;
}

FormulaScore PersonFormula::score(const DetailVariables& values) const {
    if (!m_readOnce)
        return EvaluateFormula(SubstitutePlaceholders(m_formula, values), m_percentage, m_printed);
    const double numbers[kPlaceholderCount] = {
        static_cast<double>(values.nF1), static_cast<double>(values.nF2),
        static_cast<double>(values.nH1), static_cast<double>(values.nH2),
        static_cast<double>(values.nH3), static_cast<double>(values.nH4)};
    return scoreOf(run(m_steps, numbers, m_stack), m_percentage, m_printed);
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
