#include "session/parameters.h"
#include "data/recordset.h"
#include "data/schema.h"
#include <iterator>

namespace {
// Where each column is kept, in the order of schema::params::kDefaults (nothing for the displayed
// formula, which is stored but never read back).
constexpr QString Parameters::*kSettings[] = {
    &Parameters::strDisplayParameter, nullptr,
    &Parameters::strContentOf1,       &Parameters::strContentOf2,
    &Parameters::strContentOf3,       &Parameters::strFormula,
    &Parameters::strPercentage,       &Parameters::strProgramName,
};
static_assert(std::size(kSettings) == std::size(schema::params::kDefaults));
} // namespace

Parameters DefaultParameters() {
    Parameters defaults;
    for (size_t i = 0; i < std::size(kSettings); ++i) {
        if (kSettings[i])
            defaults.*kSettings[i] = QString::fromUtf8(schema::params::kDefaults[i].value);
    }
    return defaults;
}

void ReadParameterRows(Recordset& rs, Parameters& into) {
    if (rs.BOF()) {
        rs.AddNew();
        for (const schema::params::Default& column : schema::params::kDefaults)
            rs.PutCollect(schema::name(column.column), QString::fromUtf8(column.value));
        rs.Update();
    } else {
        rs.MoveFirst();
    }
    Parameters row; // a NULL column keeps the value of the row before
    while (!rs.IsEOF()) {
        for (size_t i = 0; i < std::size(kSettings); ++i) {
            // Every column is read, the unused one too: a notebook without it is refused.
            const FieldValue v = rs.GetCollect(schema::name(schema::params::kDefaults[i].column));
            if (v && kSettings[i])
                row.*kSettings[i] = *v;
        }
        into = row;
        rs.MoveNext();
    }
}
