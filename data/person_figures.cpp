/*
 * Runs one statement for a user and turns every row it yields into a PersonFigures, in the order
 * the rows arrive. Cells are read by position, so the column order of kSelectPersonFigures and the
 * indexes in the row callback must change together. The two helpers absorb the difference between
 * a cell held as an integer and one held as text.
 */
#include "data/person_figures.h"
#include "data/connection.h"
#include "data/encoding.h"
#include "data/schema.h"
#include <algorithm>
#include <charconv>
#include <limits>
#include <span>

namespace {
using Cell = DatabaseEngine::Cell;

QString textOf(const Cell& cell) {
    if (cell.whole)
        return QString::number(*cell.whole);
    // A cell with neither an integer nor a text gives a null QString.
    return cell.text
               ? text::fromStorage(cell.text->data(), static_cast<qsizetype>(cell.text->size()))
               : QString();
}

// A count or a sum as the engine holds or prints it; a value out of range stays at the nearest
// limit.
template <typename Int> Int numberOf(const Cell& cell) {
    // Zero is the result for an empty cell and for a text that does not begin with a number, since
    // from_chars then leaves the value alone.
    long long value = 0;
    if (cell.whole) {
        value = *cell.whole;
    } else if (cell.text) {
        const std::string_view text = *cell.text;
        const auto [at, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        // On overflow from_chars leaves the value alone too, so the sign in the text decides which
        // limit is meant.
        if (error == std::errc::result_out_of_range)
            value = text.starts_with('-') ? std::numeric_limits<long long>::min()
                                          : std::numeric_limits<long long>::max();
    }
    // For a qint32, 3000000000 becomes 2147483647 here instead of wrapping to a negative number in
    // the cast.
    value = std::clamp<long long>(value, std::numeric_limits<Int>::min(),
                                  std::numeric_limits<Int>::max());
    return static_cast<Int>(value);
}
} // namespace

std::vector<PersonFigures> readPersonFigures(Connection& connection, const QString& userName) {
    std::vector<PersonFigures> persons;
    connection.QueryCells(QString::fromLatin1(schema::kSelectPersonFigures), {userName},
                          [&persons](std::span<const Cell> cells) {
                              PersonFigures& p = persons.emplace_back();
                              p.key = numberOf<qint64>(cells[0]);
                              p.number = textOf(cells[1]);
                              p.name = textOf(cells[2]);
                              p.initials = textOf(cells[3]);
                              p.nH2 = numberOf<qint32>(cells[4]);
                              p.nH3 = numberOf<qint32>(cells[5]);
                              p.nF1 = numberOf<qint64>(cells[6]);
                              p.nH4 = numberOf<qint32>(cells[7]);
                              p.nF2 = numberOf<qint64>(cells[8]);
                          });
    return persons;
}
