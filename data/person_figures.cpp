#include "data/person_figures.h"
#include "data/connection.h"
#include "data/encoding.h"
#include "data/schema.h"
#include <algorithm>
#include <charconv>
#include <limits>
#include <span>

namespace {
QString textOf(const FieldBytes& cell) {
    return cell ? text::fromStorage(cell->data(), static_cast<qsizetype>(cell->size())) : QString();
}

// A count or a sum as the engine prints it; a value out of range stays at the nearest limit.
template <typename Int> Int numberOf(const FieldBytes& cell) {
    if (!cell)
        return 0;
    long long value = 0;
    const char* end = cell->data() + cell->size();
    const auto [at, error] = std::from_chars(cell->data(), end, value);
    if (error == std::errc::result_out_of_range)
        value = cell->starts_with('-') ? std::numeric_limits<long long>::min()
                                       : std::numeric_limits<long long>::max();
    value = std::clamp<long long>(value, std::numeric_limits<Int>::min(),
                                  std::numeric_limits<Int>::max());
    return static_cast<Int>(value);
}
} // namespace

std::vector<PersonFigures> readPersonFigures(Connection& connection, const QString& userName) {
    std::vector<PersonFigures> persons;
    connection.Query(QString::fromLatin1(schema::kSelectPersonFigures), {userName},
                     [&persons](std::span<const FieldBytes> cells) {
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
