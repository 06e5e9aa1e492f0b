#pragma once
// Reading a roster: the class list or the staff list a user brings from a spreadsheet or another
// program, as a table of texts. A roster is outside input: its bytes, its structure and its size
// are untrusted, so every reader works within the limits below and refuses, with a message for
// the user, what it cannot read exactly; it never guesses an encoding into mojibake.
//
// Formats: .xlsx (Office Open XML workbooks), .xls (BIFF workbooks) and text (.csv, .txt or any
// other name) with its delimiter found (comma, tab or semicolon) and its encoding found (UTF-8
// with or without a byte order mark, UTF-16 with one, GB18030/GBK).
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace roster {

// What a roster may hold before it is refused. Each bound keeps the memory a hostile file can take
// in proportion to what a real roster needs.
struct Limits {
    qint64 fileBytes = 256LL << 20;     // the file as stored
    qint64 unpackedBytes = 512LL << 20; // all that a workbook's parts unpack to, together
    int columns = 16384;                // a row's last cell (a spreadsheet's own widest)
    int rows = 1048576;                 // rows read (a spreadsheet's own longest)
    // One cell's text: a spreadsheet's own cells hold 32,767 characters at most, but a text file's
    // may hold more; such a row is the import's to name (a text longer than a person's field).
    int cellChars = 1 << 20;
    qint64 cells = 2'000'000; // cells with a text, together
};

enum class Format { Xlsx, Xls, Text };

// What a roster is, before any sheet is read.
struct Book {
    Format format = Format::Text;
    QStringList sheetNames; // a workbook's sheets in its order; one unnamed entry for a text
    QString encoding;       // a text's, as the user may be shown it ("UTF-8", "GB18030", ...)
    QChar delimiter;        // a text's: ',', '\t' or ';'
};

// One sheet: its rows in order, each row's cells from the first column, without the empty cells
// at a row's end. An empty row is an empty list (the rows keep their places). Numbers read as a
// spreadsheet shows them in a general format (2024001, not 2.024001E+06; 3.5), dates as
// yyyy-MM-dd (with hh:mm:ss where the cell holds a time of day).
struct Sheet {
    std::vector<QStringList> rows;
};

// Why a roster cannot be read: a message in Chinese for the user, naming the file's problem.
struct ReadError {
    QString message;
};
// The user cancelled the reading.
struct Cancelled {};

// Called now and then with the bytes (of the file or of the sheet's unpacked part) read so far
// and their total; returns false to cancel.
using Progress = std::function<bool(qint64 done, qint64 total)>;

// The format comes from the file's bytes (a zip, an OLE compound file, else text), not its name.
// Raises ReadError.
Book inspect(const QString& path, const Limits& limits = {});
// Raises ReadError, or Cancelled when `progress` returns false.
Sheet readSheet(const QString& path, int sheetIndex, const Progress& progress = {},
                const Limits& limits = {});

} // namespace roster
