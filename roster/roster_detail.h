#pragma once
// What the roster's readers share: the refusal with a message, the sheet that checks the limits as
// it grows, and the texts of numbers and dates as a spreadsheet's general format shows them.
#include "roster/roster_file.h"
#include <QHash>

namespace roster::detail {

[[noreturn]] void fail(const QString& message);

// The file's name as a message names it: “名单.xlsx”.
QString fileLabel(const QString& path);
// A column as a spreadsheet names it: 0 is "A", 27 is "AB".
QString columnName(qint64 column);

// A size as a message shows it: "1.5 MB", "12.0 KB", "300 字节".
QString sizeText(qint64 bytes);

// Calls `progress` (when there is one) and raises Cancelled when it returns false.
void report(const Progress& progress, qint64 done, qint64 total);

// A sheet filled cell by cell; each cell and row is checked against the limits as it comes, so a
// hostile file is refused before it takes more memory than the limits allow.
class SheetBuilder {
public:
    // `where` names the sheet or file in messages (工作表“Sheet1”, 文件“名单.csv”); `letters`
    // names columns by letters (a workbook's) rather than by number (a text's).
    SheetBuilder(const Limits& limits, QString where, bool letters);
    // The text at (row, column), both from 0; an empty text only checks the row.
    void put(qint64 row, qint64 column, QString text);
    // The row exists (it counts against the rows' limit even when it holds nothing).
    void touchRow(qint64 row);
    // The line a text's messages name for the row being put (its first physical line).
    void setLine(qint64 line) { line_ = line; }
    // The rows, without the empty rows at the sheet's end.
    Sheet finish();

    // The messages the readers also raise on their own, before a cell is complete.
    [[noreturn]] void failLongCell(qint64 row, qint64 column) const;
    [[noreturn]] void failColumn(qint64 row, qint64 column) const;
    [[noreturn]] void failRows() const;

private:
    QString cellLabel(qint64 row, qint64 column) const;

    Limits limits_;
    QString where_;
    bool letters_;
    qint64 line_ = -1;
    qint64 cells_ = 0;
    Sheet sheet_;
};

// A number as a general format shows it: integers up to 15 digits in full, others with 15
// significant digits, trailing zeros dropped, an exponent (1.5E+20) only where needed.
QString generalNumber(double value);
// A date serial as yyyy-MM-dd, with " hh:mm:ss" where it holds a time of day (only hh:mm:ss below
// one day); empty where a spreadsheet shows no date (negative, past 9999).
QString serialDate(double serial, bool date1904);
// Whether a number format's code shows a date or a time.
bool isDateFormatCode(const QString& code);
// Whether a built-in number format (by id) shows a date or a time.
bool isBuiltInDateFormat(int id);

Book inspectText(const QString& path, const Limits& limits);
Sheet readText(const QString& path, const Progress& progress, const Limits& limits);
Book inspectXlsx(const QString& path, const Limits& limits);
Sheet readXlsx(const QString& path, int sheetIndex, const Progress& progress, const Limits& limits);
Book inspectXls(const QString& path, const Limits& limits);
Sheet readXls(const QString& path, int sheetIndex, const Progress& progress, const Limits& limits);

} // namespace roster::detail
