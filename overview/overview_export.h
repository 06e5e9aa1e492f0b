#pragma once
// The overview out of the program, as the window shows it (its columns, its rows in their order):
// a CSV file, an .xlsx workbook, and a printed or PDF page set.
#include "overview/overview_model.h"
#include <QString>
#include <functional>
#include <vector>

class QPrinter;
class ScoreChart;

struct ShownTable {
    const OverviewModel* model = nullptr;
    std::vector<int> columns; // the model's columns shown, in order
    std::vector<int> rows;    // the model's rows shown, in order
};

// Called every few rows with the rows done; false when the user cancels.
using Progress = std::function<bool(qsizetype rowsDone)>;

struct WriteResult {
    enum Outcome { Written, Cancelled, Failed } outcome = Written;
    QString error; // for Failed: the reason, as the system gives it
};

// UTF-8 with a byte order mark (what Chinese Excel and WPS open as UTF-8), the headings first,
// fields quoted where they hold a comma, a quote or a line break, lines ended by CR LF. A text
// that a spreadsheet would take for a formula (starting with "=", "+", "-" or "@") is kept as
// text by a leading apostrophe. The file appears whole or not at all.
WriteResult WriteCsv(const QString& path, const ShownTable& table, const Progress& progress);

// One sheet named `sheetName`: the headings in bold, the figures stored as numbers (scores with
// two decimals, the percentage as a percentage), each column as wide as its widest text, the
// heading row frozen. The file appears whole or not at all.
WriteResult WriteXlsx(const QString& path, const ShownTable& table, const QString& sheetName,
                      const Progress& progress);

// What the printed pages say above the table.
struct PrintHeading {
    QString title;
    QStringList lines; // the user, the date, the formula, the counts
};

// Prints on A4: the heading and the chart on the first page, then the table, its headings on
// every page, with page numbers; in a font that has the Chinese characters.
WriteResult PrintOverview(QPrinter& printer, const ShownTable& table, const PrintHeading& heading,
                          ScoreChart* chart, const Progress& progress);
