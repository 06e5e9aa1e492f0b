// Reading a roster from any bytes: as text, or as a zip where the bytes start as one. Every input
// is read or refused with a message, within the (small) limits: no more rows, columns, cells or
// characters in a cell than they allow, no empty row at the sheet's end and no empty cell at a
// row's end. (Inputs starting as an OLE compound file go to FreeXL, a library outside this build's
// instrumentation, and are left out.)
#include "fuzz_check.h"
#include "roster/roster_file.h"
#include <QFile>
#include <cstdint>
#include <cstring>
#include <unistd.h>

namespace {

void checkSheet(const roster::Sheet& sheet, const roster::Limits& limits) {
    FUZZ_CHECK(static_cast<qint64>(sheet.rows.size()) <= limits.rows);
    FUZZ_CHECK(sheet.rows.empty() || !sheet.rows.back().isEmpty());
    qint64 cells = 0;
    for (const QStringList& row : sheet.rows) {
        FUZZ_CHECK(row.size() <= limits.columns);
        FUZZ_CHECK(row.isEmpty() || !row.back().isEmpty());
        for (const QString& cell : row) {
            FUZZ_CHECK(cell.size() <= limits.cellChars);
            cells += cell.isEmpty() ? 0 : 1;
        }
    }
    FUZZ_CHECK(cells <= limits.cells);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size >= 4 && std::memcmp(data, "\xD0\xCF\x11\xE0", 4) == 0)
        return 0;
    // One file for the run, removed at its end.
    static const struct Scratch {
        QString path =
            QStringLiteral("/tmp/fuzz_roster_%1.roster").arg(static_cast<qint64>(getpid()));
        ~Scratch() { QFile::remove(path); }
    } scratch;
    const QString& path = scratch.path;
    {
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        FUZZ_CHECK(file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) ==
                   static_cast<qint64>(size));
    }
    roster::Limits limits;
    limits.fileBytes = 1 << 16;
    limits.unpackedBytes = 1 << 20;
    limits.columns = 64;
    limits.rows = 256;
    limits.cellChars = 512;
    limits.cells = 2048;
    try {
        const roster::Book book = roster::inspect(path, limits);
        FUZZ_CHECK(!book.sheetNames.isEmpty());
        if (book.format == roster::Format::Text) {
            FUZZ_CHECK(book.delimiter == u',' || book.delimiter == u'\t' || book.delimiter == u';');
            FUZZ_CHECK(!book.encoding.isEmpty());
        }
        for (int i = 0; i < std::min<qsizetype>(book.sheetNames.size(), 3); ++i)
            checkSheet(roster::readSheet(path, i, {}, limits), limits);
    } catch (const roster::ReadError& e) {
        FUZZ_CHECK(!e.message.isEmpty());
    }
    return 0;
}
