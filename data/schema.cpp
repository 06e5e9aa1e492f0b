/*
 * Holds the script that creates the tables and their indexes, and turns a formula into a SELECT
 * that computes it. A formula is an expression and cannot be bound as a value, so its text becomes
 * part of the statement. For that reason formulaStatement checks every character with
 * isFormulaCharacter before using it, and throws at the first one refused.
 */
#include "data/schema.h"
#include <stdexcept>

namespace schema {

// AUTOINCREMENT never gives a deleted row's key again, so the order of the keys stays the order of
// entry.
const char* const kCreateTables = R"sql(
CREATE TABLE Users_table (
    user_name TEXT,
    user_pwd TEXT
);
CREATE TABLE parameter_talbe (
    Display_parameter TEXT,
    Display_formula TEXT,
    Content_of_1 TEXT,
    Content_of_2 TEXT,
    Content_of_3 TEXT,
    Formula TEXT,
    Percentage TEXT,
    Program_name TEXT
);
CREATE TABLE Detailed_list (
    serial_number INTEGER PRIMARY KEY AUTOINCREMENT,
    project_name TEXT,
    project_content TEXT,
    project_pinyin TEXT,
    user_name TEXT
);
CREATE TABLE Content_list (
    Automatic_numbering INTEGER PRIMARY KEY AUTOINCREMENT,
    auto_title TEXT,
    auto_content TEXT,
    user_name TEXT,
    project_name TEXT
);
CREATE TABLE Score_table (
    Auto_Snumber INTEGER PRIMARY KEY AUTOINCREMENT,
    Character_Content TEXT,
    Character_Score INTEGER,
    user_name TEXT,
    project_name TEXT,
    Good_or_bad INTEGER
);
-- The clean-up and the deletion of a user find rows by user and person.
CREATE INDEX Detailed_list_person ON Detailed_list (user_name, project_name);
CREATE INDEX Content_list_person ON Content_list (user_name, project_name);
CREATE INDEX Score_table_person ON Score_table (user_name, project_name);
)sql";

// Admits ASCII digits only; a full-width digit or a tab is refused.
bool isFormulaCharacter(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return true;
    switch (c) {
    case u' ':
    case u'+':
    case u'-':
    case u'*':
    case u'/':
    case u'.':
    case u'(':
    case u')':
    case u'{':
    case u'}':
        return true;
    default:
        return false;
    }
}

QString formulaStatement(QStringView formula) {
    // Every sign becomes a token of its own between blanks, so no two signs ever meet to form
    // "--" or "/*"; every number becomes a real, so that division is never integer division.
    QString expression;
    // An estimate: "1+2" grows from 3 characters to the 10 of "1.0 + 2.0 ", and a longer result
    // simply reallocates.
    expression.reserve(formula.size() * 2 + 8);
    qsizetype i = 0;
    while (i < formula.size()) {
        const char16_t c = formula[i].unicode();
        if (!isFormulaCharacter(c))
            throw std::invalid_argument("formula holds a character that is not admitted");
        if (c == u' ') {
            ++i;
            continue;
        }
        if ((c >= u'0' && c <= u'9') || c == u'.') {
            const qsizetype start = i;
            bool point = false;
            while (i < formula.size() &&
                   ((formula[i] >= u'0' && formula[i] <= u'9') || formula[i] == u'.')) {
                point = point || formula[i] == u'.';
                ++i;
            }
            expression += formula.mid(start, i - start);
            // "7/2--1" thus becomes "7.0 / 2.0 - - 1.0 " and yields 4.5, while "1.5" and ".5" stay
            // as written.
            if (!point)
                expression += QLatin1String(".0");
        } else {
            expression += QChar(c);
            ++i;
        }
        expression += QLatin1Char(' ');
    }
    // The result comes once per row of parameter_talbe, so an empty table gives no row at all.
    return QStringLiteral("SELECT (") + expression +
           QStringLiteral(") as Computed_columns FROM parameter_talbe");
}

} // namespace schema
