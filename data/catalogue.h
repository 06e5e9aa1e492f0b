#pragma once
// The notebook's five tables: their names, keys and columns, and the checks a notebook must pass
// before anything it holds is read. The connection, tandemry-newdb and tandemry-copy take the
// tables from here. The CREATE TABLE texts (schema::kCreateTables, kCreateTablesPostgres) stay
// written out, since a file keeps its text as it was created; tests hold them to this catalogue.
#include "data/schema.h"
#include <QString>
#include <QStringList>
#include <span>
#include <vector>

struct sqlite3;
namespace pg {
class Session;
}

namespace catalogue {

// A column's type: TEXT or INTEGER in the file, text or integer on the server.
enum class Type { Text, Integer };

struct Column {
    const char* name;
    Type type;
};

// On the server, a table without a key of its own gets this hidden key as its last column, a
// bigint given in the order of entry: ordering by it reads the rows in the order they were added,
// as the file's rowid does. The program never shows it.
inline constexpr const char* kServerRowKey = "tandemry_row_key";

// In a notebook with members (tandemry-newdb --members), each row of a table whose rows belong to
// someone carries the database role that owns it in this hidden column: the server fills it from
// the connecting role and lets each member see only their own rows. The program never shows it,
// and a copy into a file leaves it out.
inline constexpr const char* kServerOwner = "tandemry_owner";
// The row-level security policy of each such table, by which tandemry-newdb --assign finds the
// members' group.
inline constexpr const char* kMemberPolicy = "tandemry_member_rows";

struct Table {
    const char* name;   // as the program's statements write it
    const char* folded; // in lower case: how the server keeps the unquoted name
    // Its own integer primary key, the first column: AUTOINCREMENT in the file, an identity on
    // the server. nullptr for a table without one.
    const char* key;
    std::span<const Column> columns; // the columns after the key, in their order
    // Its rows belong to a member in a notebook with members (kServerOwner); parameter_talbe's
    // one row is the whole notebook's.
    bool ownedByMembers;

    constexpr bool hasHiddenKey() const { return key == nullptr; }
    // The column its rows are known by, in the order of entry.
    constexpr const char* fileKey() const { return key ? key : "rowid"; }
    constexpr const char* serverKey() const { return key ? key : kServerRowKey; }
};

namespace columns {
inline constexpr Column users[] = {{schema::users::user_name, Type::Text},
                                   {schema::users::user_pwd, Type::Text}};
inline constexpr Column params[] = {
    {schema::params::Display_parameter, Type::Text}, {schema::params::Display_formula, Type::Text},
    {schema::params::Content_of_1, Type::Text},      {schema::params::Content_of_2, Type::Text},
    {schema::params::Content_of_3, Type::Text},      {schema::params::Formula, Type::Text},
    {schema::params::Percentage, Type::Text},        {schema::params::Program_name, Type::Text}};
inline constexpr Column detailed[] = {{schema::detailed::project_name, Type::Text},
                                      {schema::detailed::project_content, Type::Text},
                                      {schema::detailed::project_pinyin, Type::Text},
                                      {schema::detailed::user_name, Type::Text}};
inline constexpr Column content[] = {{schema::content::auto_title, Type::Text},
                                     {schema::content::auto_content, Type::Text},
                                     {schema::content::user_name, Type::Text},
                                     {schema::content::project_name, Type::Text}};
inline constexpr Column score[] = {{schema::score::Character_Content, Type::Text},
                                   {schema::score::Character_Score, Type::Integer},
                                   {schema::score::user_name, Type::Text},
                                   {schema::score::project_name, Type::Text},
                                   {schema::score::Good_or_bad, Type::Integer}};
} // namespace columns

// In the order tandemry-newdb creates them and tandemry-copy copies them.
inline constexpr Table kTables[] = {
    {schema::users::table, "users_table", nullptr, columns::users, true},
    {schema::params::table, "parameter_talbe", nullptr, columns::params, false},
    {schema::detailed::table, "detailed_list", schema::detailed::serial_number, columns::detailed,
     true},
    {schema::content::table, "content_list", schema::content::Automatic_numbering, columns::content,
     true},
    {schema::score::table, "score_table", schema::score::Auto_Snumber, columns::score, true},
};

// ---- The checks a notebook file must pass ----

// A notebook comes from outside, so the engine treats it as untrusted: no writes to its own
// schema or pages behind its back, and no function in the file's schema beyond the harmless
// ones. Returns the engine's result code.
int distrustFileSchema(sqlite3* db);

// Something in a file's schema other than a plain table of the catalogue.
struct FileObject {
    // As the schema names it: "view", "trigger", "index", or "table" for a virtual table.
    QString type;
    QString name;
    // Would run code of its own when the program reads or writes the tables: any trigger, and
    // anything but a plain table under a table's name (a view's query runs at every read).
    bool runsCode = false;
};

// What a file holds as far as the checks go, read from the schema's own rows only, so that
// nothing the file defines runs.
struct FileSchema {
    // The engine's message when the schema could not be read; nothing else is known then.
    QString error;
    // The file holds no page at all: no database.
    bool empty = false;
    // Every view and trigger, and anything but a plain table under a table's name (names compare
    // with their ASCII letters in any case, as the engine's), in the schema's order.
    std::vector<FileObject> objects;
    // The tables it does not hold as plain tables, by name, in the catalogue's order.
    QStringList missing;
};
FileSchema readFileSchema(sqlite3* db);

// Why the program does not open the file as a notebook, or an empty text: the file holds no page,
// or something in it runs code (FileObject::runsCode). A missing table is left to the statements
// that need it.
QString notebookRefusal(const FileSchema& schema);

// ---- The checks a notebook on a server must pass ----

// A table as the server finds it through the search path, as the program's unquoted names do.
struct ServerRelation {
    const Table* table;
    QString kind; // pg_class.relkind ("r" a table, "v" a view...), empty when there is none
    QString name; // pg_class.relname, empty when there is none
    // It has the hidden owner column (kServerOwner): the notebook has members.
    bool owned = false;
    // The server shows the connecting role only the rows it owns: a member's session. The
    // tables' owner sees every row.
    bool ownRowsOnly = false;
    // The connecting role may read it.
    bool readable = false;
    bool missing() const { return kind.isEmpty(); }
};
// Every table of the catalogue, in its order. Read, as every read of the server's catalogue, in
// data/pg_catalogue.cpp.
std::vector<ServerRelation> readServerTables(pg::Session& session);

// Whether the notebook was made with members, and whether the connecting role sees only its own
// rows in it (it is a member, not the owner).
bool hasMembers(const std::vector<ServerRelation>& relations);
bool seesOwnRowsOnly(const std::vector<ServerRelation>& relations);

// The members' group: the roles the members' policy names, in order (one, unless an administrator
// added some).
QStringList membersGroups(pg::Session& session);

// A notebook with members whose tables the connecting role may not read: a role outside the
// members' group (one that another line of the server's pg_hba.conf lets in). Raises pg::Error
// (insufficient privilege) naming the role and the group that admits it; nothing otherwise.
void requireMembersGroup(pg::Session& session, const std::vector<ServerRelation>& relations);

// Why the program does not open the database as a notebook, or an empty text: one of the tables,
// as the program's unquoted names find it, is something other than a table (a view, whose query
// would run at every read, a foreign table, whose rows live on yet another server...). Triggers are
// no reason, unlike in a file: a file comes from anyone, but only the database's owners can put a
// trigger on a table on the server, and they can change the rows anyway. A missing table is left to
// the statements that need it, unless every table is missing: such a database holds no notebook
// (it was never made by tandemry-newdb), and the refusal is hr::NO_TABLE's text.
QString notebookRefusal(const std::vector<ServerRelation>& relations);
// The refusal of a database that holds none of the tables.
bool holdsNoTable(const std::vector<ServerRelation>& relations);

} // namespace catalogue
