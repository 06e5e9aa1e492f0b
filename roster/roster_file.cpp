// The roster's format found by its first bytes, and what its readers share.
#include "roster/roster_file.h"
#include "roster/roster_detail.h"
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace roster {
namespace detail {

void fail(const QString& message) {
    throw ReadError{message};
}

QString fileLabel(const QString& path) {
    return QStringLiteral("“%1”").arg(QFileInfo(path).fileName());
}

// The letters have no zero digit, so each step takes one off before dividing: 0 gives A, 25 gives
// Z and 26 gives AA (c is 27, then 1, and each yields an A).
QString columnName(qint64 column) {
    QString name;
    for (qint64 c = column + 1; c > 0; c = (c - 1) / 26)
        name.prepend(QChar(u'A' + static_cast<char16_t>((c - 1) % 26)));
    return name;
}

QString sizeText(qint64 bytes) {
    if (bytes >= (1 << 20))
        return QStringLiteral("%1 MB").arg(QString::number(bytes / double(1 << 20), 'f', 1));
    if (bytes >= 1024)
        return QStringLiteral("%1 KB").arg(QString::number(bytes / 1024.0, 'f', 1));
    return QStringLiteral("%1 字节").arg(bytes);
}

void report(const Progress& progress, qint64 done, qint64 total) {
    // The total is raised to `done` where a reader has got past it, so the callback is not told of
    // more than the whole. Without a callback there is no cancelling.
    if (progress && !progress(done, std::max(done, total)))
        throw Cancelled{};
}

SheetBuilder::SheetBuilder(const Limits& limits, QString where, bool letters)
    : limits_(limits), where_(std::move(where)), letters_(letters) {}

QString SheetBuilder::cellLabel(qint64 row, qint64 column) const {
    // A line_ of zero or more replaces the row's own position in messages; otherwise the row index
    // is shown counted from 1. With letters, row 4 and column 27 read as 第 5 行第 AB 列.
    const qint64 line = line_ >= 0 ? line_ : row + 1;
    if (letters_)
        return QStringLiteral("第 %1 行第 %2 列").arg(line).arg(columnName(column));
    return QStringLiteral("第 %1 行第 %2 列").arg(line).arg(column + 1);
}

void SheetBuilder::failLongCell(qint64 row, qint64 column) const {
    fail(QStringLiteral("%1%2的单元格超过 %3 个字符（一个单元格最多能有的字符数），无法读入。")
             .arg(where_, cellLabel(row, column))
             .arg(limits_.cellChars));
}

void SheetBuilder::failColumn(qint64 row, qint64 column) const {
    Q_UNUSED(column);
    fail(QStringLiteral("%1第 %2 行的内容超过了 %3 列（最多能读入的列数），无法读入。")
             .arg(where_)
             .arg(line_ >= 0 ? line_ : row + 1)
             .arg(limits_.columns));
}

void SheetBuilder::failRows() const {
    fail(QStringLiteral("%1超过了 %2 行（最多能读入的行数），无法读入。")
             .arg(where_)
             .arg(limits_.rows));
}

// Rows may come with gaps: those before this one are made as empty lists, so an index stays a
// place in the sheet. The bound is tested before the resize, so a huge index takes no memory.
void SheetBuilder::touchRow(qint64 row) {
    if (row < 0 || row >= limits_.rows)
        failRows();
    if (static_cast<qint64>(sheet_.rows.size()) <= row)
        sheet_.rows.resize(static_cast<std::size_t>(row) + 1);
}

void SheetBuilder::put(qint64 row, qint64 column, QString text) {
    touchRow(row);
    // An empty text still makes its row exist, but it is not stored or held against the column
    // limit. A row's list is therefore either empty or ends in a cell with text.
    if (text.isEmpty())
        return;
    if (column < 0 || column >= limits_.columns)
        failColumn(row, column);
    if (text.size() > limits_.cellChars)
        failLongCell(row, column);
    QStringList& cells = sheet_.rows[static_cast<std::size_t>(row)];
    if (column < cells.size()) {
        // cells_ counts cells with text, not places: filling a gap left by the padding below
        // counts, replacing a text does not.
        if (cells[column].isEmpty())
            ++cells_;
        cells[column] = std::move(text);
    } else {
        ++cells_;
        while (cells.size() < column)
            cells.append(QString());
        cells.append(std::move(text));
    }
    if (cells_ > limits_.cells)
        fail(QStringLiteral("%1中有内容的单元格超过 %2 个（最多能读入的单元格数），无法读入。")
                 .arg(where_)
                 .arg(limits_.cells));
}

Sheet SheetBuilder::finish() {
    // Empty rows at the end are dropped, those between others stay. The sheet is moved out, so the
    // builder is spent after this call.
    while (!sheet_.rows.empty() && sheet_.rows.back().isEmpty())
        sheet_.rows.pop_back();
    return std::move(sheet_);
}

QString generalNumber(double value) {
    if (!std::isfinite(value))
        return QStringLiteral("#NUM!");
    // Also takes in negative zero, which printf would write as -0.
    if (value == 0)
        return QStringLiteral("0");
    char buffer[64];
    if (value == std::trunc(value) && std::fabs(value) < 1e15) {
        std::snprintf(buffer, sizeof buffer, "%.0f", value);
        return QString::fromLatin1(buffer);
    }
    // Fifteen significant digits hide the noise of binary fractions: 0.1 + 0.2 comes out as 0.3.
    std::snprintf(buffer, sizeof buffer, "%.15G", value);
    // The C library writes the exponent with at least two digits (1E+20, 1E-05), as a
    // spreadsheet does.
    return QString::fromLatin1(buffer);
}

QString serialDate(double serial, bool date1904) {
    // A serial outside the range gives an empty text; 2958465, the last whole day let in, is
    // 9999-12-31 in the 1900 system.
    if (!std::isfinite(serial) || serial < 0 || serial >= 2958466)
        return {};
    double days = std::floor(serial);
    qint64 seconds = std::llround((serial - days) * 86400.0);
    // Rounding to whole seconds can reach midnight, which has to become the next day's start and
    // not 24:00:00: 45000.999999 gives 86400 seconds and turns into day 45001 with none.
    if (seconds >= 86400) {
        days += 1;
        seconds -= 86400;
    }
    const QString time = QStringLiteral("%1:%2:%3")
                             .arg(seconds / 3600, 2, 10, QChar(u'0'))
                             .arg(seconds / 60 % 60, 2, 10, QChar(u'0'))
                             .arg(seconds % 60, 2, 10, QChar(u'0'));
    const auto whole = static_cast<qint64>(days);
    if (whole == 0 && !date1904)
        return time; // a time of day alone (a spreadsheet shows the date 1900-01-00)
    // In the 1900 system the serials 59, 60 and 61 give 1900-02-28, 1900-02-29 and 1900-03-01.
    QString date;
    if (date1904) {
        date = QDate(1904, 1, 1).addDays(whole).toString(QStringLiteral("yyyy-MM-dd"));
    } else if (whole == 60) {
        // The day that a spreadsheet's 1900 date system counts although it never was.
        date = QStringLiteral("1900-02-29");
    } else {
        // Days before the false 29 February count from 31 December 1899, those after it from the
        // day before.
        date = (whole < 60 ? QDate(1899, 12, 31) : QDate(1899, 12, 30))
                   .addDays(whole)
                   .toString(QStringLiteral("yyyy-MM-dd"));
    }
    // The time is added only when it is not midnight: 45292 gives 2024-01-01 and 45292.5 gives
    // 2024-01-01 12:00:00.
    return seconds ? date + u' ' + time : date;
}

bool isBuiltInDateFormat(int id) {
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
           (id >= 50 && id <= 58);
}

// Walks the code up to the first date or time letter outside the skipped parts: yyyy-mm-dd is
// settled at its first y, while [Red]0.00 runs to the end and is a number.
bool isDateFormatCode(const QString& code) {
    // Only the first section counts (the one for positive numbers); quoted texts, brackets
    // (colours, locales, conditions), escaped characters and the characters after _ (a space as
    // wide as it) and * (a fill) are not tokens.
    for (qsizetype i = 0; i < code.size(); ++i) {
        const char16_t c = code[i].toLower().unicode();
        switch (c) {
        case u'"': {
            const qsizetype end = code.indexOf(u'"', i + 1);
            if (end < 0)
                return false;
            i = end;
            break;
        }
        case u'[': {
            const qsizetype end = code.indexOf(u']', i + 1);
            if (end < 0)
                return false;
            // Elapsed hours, minutes and seconds ([h], [mm], [ss]) are times.
            const QString inside = code.mid(i + 1, end - i - 1).toLower();
            // Only a run of one letter counts, so [mm] is a time but [Magenta], which also begins
            // with m, is a colour to skip.
            if (!inside.isEmpty() && inside.count(inside[0]) == inside.size() &&
                (inside[0] == u'h' || inside[0] == u'm' || inside[0] == u's'))
                return true;
            i = end;
            break;
        }
        case u'\\':
        case u'_':
        case u'*':
            ++i;
            break;
        case u';':
            return false;
        case u'y':
        case u'm':
        case u'd':
        case u'h':
        case u's':
            return true;
        default:
            break;
        }
    }
    return false;
}

} // namespace detail

namespace {

// Refuses what cannot be read at all and tells the format by the file's first bytes.
Format check(const QString& path, const Limits& limits) {
    using detail::fail;
    const QFileInfo info(path);
    if (!info.exists())
        fail(QStringLiteral("找不到文件%1。").arg(detail::fileLabel(path)));
    if (!info.isFile())
        fail(QStringLiteral("%1不是一个文件。").arg(detail::fileLabel(path)));
    if (info.size() > limits.fileBytes)
        fail(QStringLiteral("文件%1有 %2，超过了能读入的 %3，无法读入。")
                 .arg(detail::fileLabel(path), detail::sizeText(info.size()),
                      detail::sizeText(limits.fileBytes)));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("无法打开文件%1：%2").arg(detail::fileLabel(path), file.errorString()));
    const QByteArray head = file.read(8);
    if (head.isEmpty())
        fail(QStringLiteral("文件%1是空的，没有可读入的内容。").arg(detail::fileLabel(path)));
    // The second mark begins a zip archive without entries. Any zip goes to the xlsx reader,
    // whatever it holds.
    if (head.startsWith("PK\x03\x04") || head.startsWith("PK\x05\x06"))
        return Format::Xlsx;
    if (head == QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8))
        return Format::Xls;
    return Format::Text;
}

} // namespace

Book inspect(const QString& path, const Limits& limits) {
    switch (check(path, limits)) {
    case Format::Xlsx:
        return detail::inspectXlsx(path, limits);
    case Format::Xls:
        return detail::inspectXls(path, limits);
    case Format::Text:
        break;
    }
    return detail::inspectText(path, limits);
}

Sheet readSheet(const QString& path, int sheetIndex, const Progress& progress,
                const Limits& limits) {
    // The file is examined again instead of relying on an earlier inspect(), so the reader fits
    // what the file holds now. A text has only sheet 0; a workbook's upper bound is not tested
    // here.
    const Format format = check(path, limits);
    if (sheetIndex < 0 || (format == Format::Text && sheetIndex != 0))
        detail::fail(QStringLiteral("文件%1中没有第 %2 个工作表。")
                         .arg(detail::fileLabel(path))
                         .arg(sheetIndex + 1));
    switch (format) {
    case Format::Xlsx:
        return detail::readXlsx(path, sheetIndex, progress, limits);
    case Format::Xls:
        return detail::readXls(path, sheetIndex, progress, limits);
    case Format::Text:
        break;
    }
    return detail::readText(path, progress, limits);
}

} // namespace roster
