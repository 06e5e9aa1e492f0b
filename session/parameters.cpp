#include "session/parameters.h"
#include "data/recordset.h"
#include "data/schema.h"

namespace {
// The columns in the order they are written and read, with the defaults of a new row and where
// each is kept (nothing for the displayed formula, which is stored but never read back).
struct Column {
    const char* name;
    const char* defaultValue;
    QString Parameters::*setting;
};
const Column kColumns[] = {
    {schema::params::Display_parameter, "0", &Parameters::strDisplayParameter},
    {schema::params::Display_formula, "无", nullptr},
    {schema::params::Content_of_1, "基本信息", &Parameters::strContentOf1},
    {schema::params::Content_of_2, "优点", &Parameters::strContentOf2},
    {schema::params::Content_of_3, "缺点", &Parameters::strContentOf3},
    {schema::params::Formula, "无", &Parameters::strFormula},
    {schema::params::Percentage, "0", &Parameters::strPercentage},
    {schema::params::Program_name, "Hollowick", &Parameters::strProgramName},
};
} // namespace

Parameters DefaultParameters() {
    Parameters defaults;
    for (const Column& column : kColumns) {
        if (column.setting)
            defaults.*column.setting = QString::fromUtf8(column.defaultValue);
    }
    return defaults;
}

void ReadParameterRows(Recordset& rs, Parameters& into) {
    if (rs.BOF()) {
        rs.AddNew();
        for (const Column& column : kColumns)
            rs.PutCollect(schema::name(column.name), QString::fromUtf8(column.defaultValue));
        rs.Update();
    } else {
        rs.MoveFirst();
    }
    Parameters row; // a NULL column keeps the value of the row before
    while (!rs.IsEOF()) {
        for (const Column& column : kColumns) {
            // Every column is read, the unused one too: a notebook without it is refused.
            const FieldValue v = rs.GetCollect(schema::name(column.name));
            if (v && column.setting)
                row.*column.setting = *v;
        }
        into = row;
        rs.MoveNext();
    }
}
