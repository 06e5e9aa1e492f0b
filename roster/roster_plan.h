#pragma once
// What a roster's sheet becomes in the notebook: which column gives the number, which the name,
// which others become basic-information entries, and every row's problem, found before anything
// is written.
#include "roster/roster_file.h"
#include "roster/roster_import.h"
#include <QSet>
#include <QString>
#include <QStringList>
#include <vector>

namespace roster {

// The longest text a person's field or entry takes: what the workspace's edits accept.
inline constexpr int kMaxTextChars = 32767;

// The sheet's columns as the user chose them; -1 for none.
struct ColumnChoice {
    int number = -1;
    int name = -1;
    std::vector<int> kept; // the other columns stored as entries, in the sheet's order
};

// The header row: the first row of the sheet that holds any text (-1 for an empty sheet).
int HeaderRow(const Sheet& sheet);
// A heading as a column of the header row is titled: trimmed, or "第N列" where it is empty.
QString ColumnHeading(const QStringList& header, int column);
// The number column by its heading (编号, 学号, 工号, ...), the name column likewise (姓名,
// 名称, ...); the first two columns where no heading says so. Every other column with a heading
// is kept.
ColumnChoice ProposeColumns(const QStringList& header);

struct RowProblem {
    enum Kind { EmptyNumber, EmptyName, NumberTwiceInFile, NumberExists, TooLong };
    Kind kind;
    int line;          // the row as the spreadsheet numbers it, from 1
    QString detail;    // the number, or the heading of the column too long
    QList<int> others; // for NumberTwiceInFile: the other lines with that number
};
// "第 5 行：编号为空", as the preview lists it.
QString ProblemText(const RowProblem& problem);

// A problem of the choice itself, which no skipping mends (empty when the choice is sound).
QString ChoiceProblem(const QStringList& header, const ColumnChoice& choice);

struct Plan {
    QStringList titles;                // the kept columns' headings, the entries' titles
    std::vector<RosterPerson> persons; // the rows without a problem, in the sheet's order
    std::vector<int> lines;            // each person's line in the sheet
    std::vector<RowProblem> problems;  // in the order of their lines
    qsizetype skippedRows = 0;         // rows with at least one problem
    qsizetype entries = 0;             // the entries the persons bring
};

// Reads every row below the header row. A cell's text is trimmed, and a line break or any other
// control character in it becomes a blank, as a one-line edit holds it. Rows with no text at all
// are passed over; a number the user already has (`existingNumbers`) or that another row holds
// too, an empty number or name, and a text longer than kMaxTextChars are problems of that row.
Plan MakePlan(const Sheet& sheet, const ColumnChoice& choice, const QSet<QString>& existingNumbers);

} // namespace roster
