#pragma once
// The settings of the parameter row, shared by the login (which loads them) and the workspace
// (which shows and uses them).
#include <QString>

class Recordset;

struct Parameters {
    QString strProgramName;
    QString strContentOf1;
    QString strContentOf2;
    QString strContentOf3;
    QString strFormula;
    QString strPercentage;
    QString strDisplayParameter;
};

// The settings as a new notebook's first start loads them: the values of the row it adds.
Parameters DefaultParameters();

// Reads the parameter row of `rs` (opened on the whole table) into `into`; on an empty table first
// adds a row of the default values. Every row is read: the last one wins, and its NULL columns keep
// the row before's value (a first row's NULL leaves its setting empty). `into` holds what was read
// so far when a database error is thrown.
void ReadParameterRows(Recordset& rs, Parameters& into);
