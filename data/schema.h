#pragma once
// The names of the five tables and their columns, and every statement the program sends. The
// tables as a whole, with their keys, are described in data/catalogue.h.
#include <QString>
#include <QStringView>

class ComError;

namespace schema {

// A column name below as the recordsets take it.
inline QString name(const char* column) {
    return QString::fromLatin1(column);
}

// The database file, looked up in the current working directory.
inline constexpr const char* kDatabaseFile = "Book_library.mdb";

namespace users {
inline constexpr const char* table = "Users_table";
inline constexpr const char* user_name = "user_name";
inline constexpr const char* user_pwd = "user_pwd";
} // namespace users

namespace params {
// Spelled as the stored notebooks spell it.
inline constexpr const char* table = "parameter_talbe";
inline constexpr const char* Display_parameter = "Display_parameter";
inline constexpr const char* Display_formula = "Display_formula";
inline constexpr const char* Content_of_1 = "Content_of_1";
inline constexpr const char* Content_of_2 = "Content_of_2";
inline constexpr const char* Content_of_3 = "Content_of_3";
inline constexpr const char* Formula = "Formula";
inline constexpr const char* Percentage = "Percentage";
inline constexpr const char* Program_name = "Program_name";
// The columns in the order they are written and read, with the values of the row that the first
// start adds to an empty table (UTF-8).
struct Default {
    const char* column;
    const char* value;
};
inline constexpr Default kDefaults[] = {
    {Display_parameter, "0"}, {Display_formula, "无"},     {Content_of_1, "基本信息"},
    {Content_of_2, "优点"},   {Content_of_3, "缺点"},      {Formula, "无"},
    {Percentage, "0"},        {Program_name, "Hollowick"},
};
} // namespace params

namespace detailed {
inline constexpr const char* table = "Detailed_list";
inline constexpr const char* serial_number = "serial_number";
inline constexpr const char* project_name = "project_name";       // the person's number (编号)
inline constexpr const char* project_content = "project_content"; // the person's name (名称)
inline constexpr const char* project_pinyin = "project_pinyin";
inline constexpr const char* user_name = "user_name";
} // namespace detailed

namespace content {
inline constexpr const char* table = "Content_list";
inline constexpr const char* Automatic_numbering = "Automatic_numbering";
inline constexpr const char* auto_title = "auto_title";
inline constexpr const char* auto_content = "auto_content";
inline constexpr const char* user_name = "user_name";
inline constexpr const char* project_name = "project_name";
} // namespace content

namespace score {
inline constexpr const char* table = "Score_table";
inline constexpr const char* Auto_Snumber = "Auto_Snumber";
inline constexpr const char* Character_Content = "Character_Content";
inline constexpr const char* Character_Score = "Character_Score";
inline constexpr const char* user_name = "user_name";
inline constexpr const char* project_name = "project_name";
inline constexpr const char* Good_or_bad = "Good_or_bad";
} // namespace score

// Recordset statements.
inline constexpr const char* kSelectUsers = "SELECT * FROM Users_table";
inline constexpr const char* kSelectParameters = "SELECT * FROM parameter_talbe";
inline constexpr const char* kSelectDetailed =
    "SELECT * FROM Detailed_list order by serial_number asc";
inline constexpr const char* kSelectContent =
    "SELECT * FROM Content_list order by Automatic_numbering asc";
inline constexpr const char* kSelectScore = "SELECT * FROM Score_table order by Auto_Snumber asc";

// Statements with one bound value, the user name (?1).
// A user's rows are those the workspace shows as the user's: compared as the program reads the
// stored name (data/shown_text.h), so a name stored in bytes that are no UTF-8 loses its rows too.
inline constexpr const char* kDeleteUserContents =
    "DELETE FROM Content_list WHERE shown_text(user_name) = ?1";
inline constexpr const char* kDeleteUserPersons =
    "DELETE FROM Detailed_list WHERE shown_text(user_name) = ?1";
inline constexpr const char* kDeleteUserScores =
    "DELETE FROM Score_table WHERE shown_text(user_name) = ?1";
// The user's entries whose person is gone: each row of the user for which Detailed_list holds no
// row of the same user and person (a row without a person included). The rule is the last
// condition; the one before it asks once whether any of the user's persons named in the table is
// gone, testing each person once instead of each of the user's rows, so that a clean-up with
// nothing to remove (nearly every opening) reads only the user's part of the index, however many
// users share the notebook. It is computed once per statement by both engines.
#define TANDEMRY_DELETE_ORPHANS(table)                                                             \
    "DELETE FROM " table " WHERE user_name = ?1 AND EXISTS (SELECT 1 FROM (SELECT DISTINCT "       \
    "project_name FROM " table " WHERE user_name = ?1) p WHERE NOT EXISTS (SELECT 1 FROM "         \
    "Detailed_list d WHERE d.user_name = ?1 AND d.project_name = p.project_name)) AND NOT EXISTS " \
    "(SELECT 1 FROM Detailed_list d WHERE d.user_name = " table                                    \
    ".user_name AND d.project_name = " table ".project_name)"
inline constexpr const char* kDeleteOrphanScores = TANDEMRY_DELETE_ORPHANS("Score_table");
inline constexpr const char* kDeleteOrphanContents = TANDEMRY_DELETE_ORPHANS("Content_list");
#undef TANDEMRY_DELETE_ORPHANS

// Every person of the user (?1) that the person list shows, in its order, with the counts and
// totals the person's three lists show: the user's basic-information rows of the person, and of
// the strengths (Good_or_bad reading "1") and the weaknesses ("0") the rows and the scores'
// sum, each score read as the integer its text starts with, as the lists read it. Columns: key,
// number, name, initials, H2, H3, F1, H4, F2.
#define TANDEMRY_SCORED(marker, value)                                                             \
    "SUM(CASE WHEN CAST(Good_or_bad AS TEXT) = '" marker "' THEN " value " ELSE 0 END)"
inline constexpr const char* kSelectPersonFigures =
    "SELECT d.serial_number, d.project_name, d.project_content, d.project_pinyin, "
    "COALESCE(c.h2, 0), COALESCE(s.h3, 0), COALESCE(s.f1, 0), COALESCE(s.h4, 0), "
    "COALESCE(s.f2, 0) FROM Detailed_list d "
    "LEFT JOIN (SELECT project_name, COUNT(*) AS h2 FROM Content_list WHERE user_name = ?1 "
    "GROUP BY project_name) c ON c.project_name = d.project_name "
    "LEFT JOIN (SELECT project_name, " TANDEMRY_SCORED("1", "1") " AS h3, "
    TANDEMRY_SCORED("1", "CAST(Character_Score AS INTEGER)") " AS f1, "
    TANDEMRY_SCORED("0", "1") " AS h4, "
    TANDEMRY_SCORED("0", "CAST(Character_Score AS INTEGER)") " AS f2 "
    "FROM Score_table WHERE user_name = ?1 GROUP BY project_name) s "
    "ON s.project_name = d.project_name "
    "WHERE d.user_name = ?1 AND d.project_name IS NOT NULL ORDER BY d.serial_number";
#undef TANDEMRY_SCORED

// The tables as tandemry-newdb creates them.
extern const char* const kCreateTables;

// The same tables on a PostgreSQL server. Names are unquoted, so the server keeps them in lower
// case and the program's statements find them as written. The two tables without a key of their
// own get the hidden key catalogue::kServerRowKey (data/catalogue.h).
extern const char* const kCreateTablesPostgres;

// What a notebook with members gets after kCreateTablesPostgres (tandemry-newdb --members): on each
// table whose rows belong to a member, the hidden owner column (catalogue::kServerOwner), which
// the server fills from the connecting role, and row-level security that lets a member of the
// group read, add, change and delete only the rows they own (the tables' owner is not held to it
// and sees every row); and the group's rights to read. %1 stands for the group role's name,
// quoted. The safeguards below come after it.
extern const char* const kMembersPostgres;

// What keeps a member from learning about, or getting in the way of, the others beyond what row
// security does. Each comes with a query that answers true while the notebook lacks it, so that
// tandemry-newdb --members brings a notebook made before it up to date, and the script that adds
// it. In the scripts %1 stands for the group role's name and %2 for the notebook's schema, both
// quoted; the queries take neither.
struct MembersSafeguard {
    enum Kind {
        UserNames,    // one user name per notebook, kept where no member reads it
        OwnerIndexes, // every index leads with the owner column
        NoStatistics, // no statistics over the members' values
        ServerKeys,   // the server gives a member's row its key
        ColumnRights, // members change no key, and no parameter row comes or goes
    };
    Kind kind;
    const char* lacking;
    const char* script;
};
extern const MembersSafeguard kMembersSafeguards[5];

// The characters a validated formula consists of.
bool isFormulaCharacter(char16_t c);

// "SELECT (" formula ") as Computed_columns FROM parameter_talbe", written so that the engine
// evaluates it as the user reads it: every number is a double, so "/" divides in floating point,
// and a blank separates two signs, so "--" is two minus signs and never starts a comment.
// Throws std::invalid_argument for a character outside isFormulaCharacter.
QString formulaStatement(QStringView formula);
inline constexpr const char* kComputedColumn = "Computed_columns";

// Whether the formula statement failed because its result is no number: a server refuses a
// division by zero (SQLSTATE 22012) or a result out of range (22003) where the file engine gives
// NULL or infinity. Any other failure is false.
bool isNoNumberError(const ComError& e);

} // namespace schema
