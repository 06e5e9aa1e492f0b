#pragma once
// Process-wide strings: the logged-in user and the settings loaded from the parameter row. They are
// empty at process start; the parameter load is the only writer of the six parameter strings.
#include <QString>

extern QString g_strUserName;
extern QString g_strProgramName;
extern QString g_strContentOf1;
extern QString g_strContentOf2;
extern QString g_strContentOf3;
extern QString g_strFormula;
extern QString g_strPercentage;
extern QString g_strDisplayParameter;
