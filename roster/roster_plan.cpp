/*
 * Turns a sheet's raw cells into persons ready to be imported, and explains each row that has to
 * stay out. The first row with text serves as the header: ProposeColumns guesses from it which
 * columns to use, ChoiceProblem judges a choice, and MakePlan applies one to the rows below.
 * MakePlan does not judge the choice itself, so ChoiceProblem should come first: without a number
 * column, every row with text would be reported as having an empty number. Titles and stored texts
 * are cleaned by fieldText before they are compared or measured. Nothing is kept between calls.
 */
#include "roster/roster_plan.h"
#include <QHash>
#include <algorithm>

namespace roster {

namespace {

// The headings that name a number column, the likeliest first: a running 序号 only where the
// roster has no other number.
const char16_t* const kNumberHeadings[] = {
    u"编号",   u"学号", u"工号", u"员工编号", u"职工号", u"职工编号", u"人员编号",
    u"学籍号", u"考号", u"证号", u"准考证号", u"号码",   u"编码",     u"代码",
    u"序号",   u"id",   u"no",   u"no.",      u"number"};
// Entries of this list and the one above are matched whole against headingKey's result, so one
// with a blank, a capital, an asterisk or a closing colon could match nothing.
const char16_t* const kNameHeadings[] = {u"姓名",     u"名称",     u"名字",
                                         u"学生姓名", u"员工姓名", u"职工姓名",
                                         u"人员姓名", u"人员",     u"name"};

// A heading as it is compared: without blanks (姓  名), marks of a required column (*) and a
// closing colon, in lower case.
QString headingKey(const QString& heading) {
    // “* 姓 名：” becomes 姓名 and “No.:” becomes no. with its full stop.
    QString key;
    for (const QChar c : heading)
        if (!c.isSpace() && c != u'*' && c != u'＊')
            key += c;
    while (key.endsWith(u':') || key.endsWith(u'：'))
        key.chop(1);
    return key.toLower();
}

// The first column whose heading is the likeliest of `headings`; -1 when none is.
int columnNamed(const QStringList& header, std::span<const char16_t* const> headings, int besides) {
    // The list is the outer loop, so a heading's rank beats its position: with 序号 in column 0 and
    // 学号 in column 1, the result is 1.
    for (const char16_t* heading : headings)
        for (int column = 0; column < header.size(); ++column)
            if (column != besides && headingKey(header[column]) == QString::fromUtf16(heading))
                return column;
    return -1;
}

// A one-line edit's text: trimmed, line breaks and other control characters as blanks.
QString fieldText(const QStringList& row, int column) {
    // Rows are stored without the empty cells at their end, so a column past the end is an empty
    // field; a negative column is one not chosen.
    if (column < 0 || column >= row.size())
        return {};
    QString text = row[column];
    // The blanks are put in before trimming, so that control characters at either end go too.
    for (QChar& c : text)
        if (c.category() == QChar::Other_Control)
            c = u' ';
    return text.trimmed();
}

bool anyText(const QStringList& row) {
    return std::any_of(row.begin(), row.end(),
                       [](const QString& cell) { return !cell.trimmed().isEmpty(); });
}

} // namespace

int HeaderRow(const Sheet& sheet) {
    for (size_t row = 0; row < sheet.rows.size(); ++row)
        if (anyText(sheet.rows[row]))
            return static_cast<int>(row);
    return -1;
}

QString ColumnHeading(const QStringList& header, int column) {
    const QString heading = fieldText(header, column);
    return heading.isEmpty() ? QStringLiteral("第%1列").arg(column + 1) : heading;
}

ColumnChoice ProposeColumns(const QStringList& header) {
    ColumnChoice choice;
    choice.number = columnNamed(header, kNumberHeadings, -1);
    choice.name = columnNamed(header, kNameHeadings, choice.number);
    // Without telling headings, the roster is read as number, name, and the rest.
    for (int column = 0; column < header.size() && (choice.number < 0 || choice.name < 0);
         ++column) {
        // Free columns are handed out from the left, the number first: with 姓名, 电话, 班级 the name is
        // column 0, so 电话 becomes the number and 班级 is kept.
        if (column == choice.number || column == choice.name)
            continue;
        if (choice.number < 0)
            choice.number = column;
        else
            choice.name = column;
    }
    // Columns without a heading are left out, as ChoiceProblem would refuse them.
    for (int column = 0; column < header.size(); ++column)
        if (column != choice.number && column != choice.name &&
            !fieldText(header, column).isEmpty())
            choice.kept.push_back(column);
    return choice;
}

// Gives the first problem only; an empty text means that none was found.
QString ChoiceProblem(const QStringList& header, const ColumnChoice& choice) {
    if (choice.number < 0)
        return QStringLiteral("请选择编号所在的列。");
    if (choice.name < 0)
        return QStringLiteral("请选择名称所在的列。");
    if (choice.number == choice.name)
        return QStringLiteral("编号与名称不能取自同一列。");
    QStringList titles;
    for (const int column : choice.kept) {
        if (column == choice.number || column == choice.name)
            return QStringLiteral("“%1”已作为编号或名称，不能再作为基本信息。")
                .arg(ColumnHeading(header, column));
        const QString title = fieldText(header, column);
        // A person's entries are told apart by their titles, as when they are typed.
        if (title.isEmpty())
            return QStringLiteral("%1没有标题，不能作为基本信息的标题。")
                .arg(ColumnHeading(header, column));
        if (title.size() > kMaxTextChars)
            return QStringLiteral("列标题“%1…”过长。").arg(title.left(20));
        if (titles.contains(title))
            return QStringLiteral("基本信息的标题“%1”重复，请只保留其中一列。").arg(title);
        titles << title;
    }
    return {};
}

QString ProblemText(const RowProblem& problem) {
    const QString at = QStringLiteral("第 %1 行：").arg(problem.line);
    switch (problem.kind) {
    case RowProblem::EmptyNumber:
        return at + QStringLiteral("编号为空");
    case RowProblem::EmptyName:
        return at + QStringLiteral("名称为空");
    case RowProblem::NumberTwiceInFile: {
        QStringList lines;
        for (const int line : problem.others)
            lines << QString::number(line);
        // Both values go in with one arg() call, so a number that itself contains %2 is not taken
        // for the placeholder.
        return at + QStringLiteral("编号“%1”在文件中重复（另见第 %2 行）")
                        .arg(problem.detail, lines.join(QStringLiteral("、")));
    }
    case RowProblem::NumberExists:
        return at + QStringLiteral("编号“%1”已存在于您的人员中").arg(problem.detail);
    case RowProblem::TooLong:
        return at +
               QStringLiteral("“%1”的内容超过 %2 个字符").arg(problem.detail).arg(kMaxTextChars);
    }
    return at;
}

Plan MakePlan(const Sheet& sheet, const ColumnChoice& choice,
              const QSet<QString>& existingNumbers) {
    Plan plan;
    const int headerRow = HeaderRow(sheet);
    if (headerRow < 0)
        return plan;
    const QStringList& header = sheet.rows[static_cast<size_t>(headerRow)];
    for (const int column : choice.kept)
        plan.titles << fieldText(header, column);

    struct Candidate {
        int line;
        RosterPerson person;
        std::vector<RowProblem> problems;
    };
    std::vector<Candidate> candidates;
    QHash<QString, QList<int>> linesOfNumber;
    for (size_t row = static_cast<size_t>(headerRow) + 1; row < sheet.rows.size(); ++row) {
        const QStringList& cells = sheet.rows[row];
        // Blank rows are passed over without a problem and do not count as skipped.
        if (!anyText(cells))
            continue;
        Candidate c{static_cast<int>(row) + 1, {}, {}};
        c.person.number = fieldText(cells, choice.number);
        c.person.name = fieldText(cells, choice.name);
        // An empty cell still adds a detail, which keeps details[i] under titles[i]; the import
        // leaves out the empty ones.
        for (const int column : choice.kept)
            c.person.details << fieldText(cells, column);
        const auto problem = [&c](RowProblem::Kind kind, const QString& detail = {}) {
            c.problems.push_back({kind, c.line, detail, {}});
        };
        if (c.person.number.isEmpty())
            problem(RowProblem::EmptyNumber);
        if (c.person.name.isEmpty())
            problem(RowProblem::EmptyName);
        if (!c.person.number.isEmpty() && existingNumbers.contains(c.person.number))
            problem(RowProblem::NumberExists, c.person.number);
        const auto tooLong = [&](const QString& text, int column) {
            if (text.size() > kMaxTextChars)
                problem(RowProblem::TooLong, ColumnHeading(header, column));
        };
        tooLong(c.person.number, choice.number);
        tooLong(c.person.name, choice.name);
        for (size_t i = 0; i < choice.kept.size(); ++i)
            tooLong(c.person.details[static_cast<qsizetype>(i)], choice.kept[i]);
        // Recorded even when the row has other problems, so a refused row still makes its number a
        // duplicate. This must come before c is moved away.
        if (!c.person.number.isEmpty())
            linesOfNumber[c.person.number] << c.line;
        candidates.push_back(std::move(c));
    }

    for (Candidate& c : candidates) {
        if (!c.person.number.isEmpty()) {
            const QList<int>& lines = linesOfNumber[c.person.number];
            if (lines.size() > 1) {
                RowProblem twice{RowProblem::NumberTwiceInFile, c.line, c.person.number, {}};
                for (const int line : lines)
                    if (line != c.line)
                        twice.others << line;
                c.problems.push_back(std::move(twice));
            }
        }
        if (!c.problems.empty()) {
            // Counts rows, not problems: an empty name and a repeated number in one row add one
            // here and two to the problems.
            ++plan.skippedRows;
            std::move(c.problems.begin(), c.problems.end(), std::back_inserter(plan.problems));
            continue;
        }
        for (const QString& detail : c.person.details)
            plan.entries += detail.isEmpty() ? 0 : 1;
        // lines[i] is the line of persons[i], so the two must grow together.
        plan.lines.push_back(c.line);
        plan.persons.push_back(std::move(c.person));
    }
    return plan;
}

} // namespace roster
