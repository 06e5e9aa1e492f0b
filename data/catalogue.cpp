/*
 * Decides whether a file or a server database may be opened as a notebook, keeping the gathering
 * of facts apart from the verdict. For a file, readFileSchema fills a FileSchema that
 * notebookRefusal then judges; for a server, the caller passes in relations already read. A
 * refusal names only the first obstacle met, and an empty text means there is none.
 */
#include "data/catalogue.h"
#include "data/quoted_name.h"
#include <algorithm>
#include <sqlite3.h>

namespace catalogue {
namespace {

// Copies the text, since the engine's buffer lasts only until the next step or finalize; an SQL
// NULL becomes a null QString.
QString columnText(sqlite3_stmt* st, int column) {
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, column)));
}

// What a kind of relation is called in a refusal.
QString relationKind(const QString& relkind) {
    static const struct {
        char kind;
        const char* name;
    } kinds[] = {
        {'v', "view"},  {'m', "materialized view"}, {'f', "foreign table"}, {'S', "sequence"},
        {'i', "index"}, {'I', "partitioned index"}, {'c', "type"},          {'t', "TOAST table"}};
    // The kinds r and p are absent because notebookRefusal accepts them; an unlisted letter falls
    // through to the general word.
    for (const auto& k : kinds)
        if (relkind == QLatin1Char(k.kind))
            return QString::fromLatin1(k.name);
    return QStringLiteral("relation");
}

} // namespace

int distrustFileSchema(sqlite3* db) {
    int rc = sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    return rc;
}

FileSchema readFileSchema(sqlite3* db) {
    FileSchema schema;
    std::vector<bool> held(std::size(kTables), false);
    const auto missing = [&] {
        for (std::size_t i = 0; i < std::size(kTables); ++i)
            if (!held[i])
                schema.missing << QLatin1String(kTables[i].name);
    };
    sqlite3_stmt* st = nullptr;
    // A database in memory has no pages until written, yet is no empty file.
    const char* filename = sqlite3_db_filename(db, "main");
    // If this statement cannot be prepared or stepped, empty stays false and the schema query
    // below gets to report the error.
    if (filename && *filename &&
        sqlite3_prepare_v2(db, "PRAGMA main.page_count", -1, &st, nullptr) == SQLITE_OK) {
        schema.empty = sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int64(st, 0) == 0;
        sqlite3_finalize(st);
        if (schema.empty) {
            missing();
            return schema;
        }
    }
    // A virtual table is a table to the schema, but code of a module serves its rows.
    QByteArray names;
    for (const Table& table : kTables)
        names += (names.isEmpty() ? "'" : ",'") + QByteArray(table.name) + '\'';
    const QByteArray sql = "SELECT type, name, name COLLATE NOCASE IN (" + names +
                           "), sql LIKE 'CREATE VIRTUAL%' FROM main.sqlite_schema WHERE type IN "
                           "('view', 'trigger') OR name COLLATE NOCASE IN (" +
                           names + ")";
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) != SQLITE_OK) {
        schema.error = QString::fromUtf8(sqlite3_errmsg(db));
        return schema;
    }
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        FileObject object{columnText(st, 0), columnText(st, 1)};
        const bool underTableName = sqlite3_column_int(st, 2) != 0;
        const bool plainTable =
            object.type == QLatin1String("table") && sqlite3_column_int(st, 3) == 0;
        // The file may spell the name in any case, so it is folded before the lookup: Users_Table
        // marks held[0] and is not listed as an object.
        if (underTableName && plainTable) {
            const QString folded = sql::folded(object.name);
            for (std::size_t i = 0; i < std::size(kTables); ++i)
                if (folded == QLatin1String(kTables[i].folded))
                    held[i] = true;
            continue;
        }
        // A view called totals is recorded but does not block opening, while a view called
        // score_table does, as does a trigger of any name.
        object.runsCode = underTableName || object.type == QLatin1String("trigger");
        schema.objects.push_back(std::move(object));
    }
    // The message is taken before finalize, while it still belongs to the failed step. Missing
    // tables are listed only after a complete read, as a partial one would report tables it had
    // not reached.
    if (rc != SQLITE_DONE)
        schema.error = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(st);
    if (schema.error.isEmpty())
        missing();
    return schema;
}

QString notebookRefusal(const FileSchema& schema) {
    if (!schema.error.isEmpty())
        return schema.error;
    if (schema.empty)
        return QStringLiteral("file is empty");
    // The two-argument form of arg fills both places in one pass, so a percent sign and digit
    // inside an object's name stay as they are.
    for (const FileObject& object : schema.objects)
        if (object.runsCode)
            return QStringLiteral("a notebook may not hold the %1 %2")
                .arg(object.type, object.name);
    return {};
}

bool hasMembers(const std::vector<ServerRelation>& relations) {
    return std::any_of(relations.begin(), relations.end(),
                       [](const ServerRelation& relation) { return relation.owned; });
}

bool seesOwnRowsOnly(const std::vector<ServerRelation>& relations) {
    return std::any_of(relations.begin(), relations.end(),
                       [](const ServerRelation& relation) { return relation.ownRowsOnly; });
}

// An empty list also counts as holding no table, because all_of is true over nothing.
bool holdsNoTable(const std::vector<ServerRelation>& relations) {
    return std::all_of(relations.begin(), relations.end(),
                       [](const ServerRelation& relation) { return relation.missing(); });
}

QString notebookRefusal(const std::vector<ServerRelation>& relations) {
    if (holdsNoTable(relations))
        return QStringLiteral("the database holds none of the notebook's tables");
    // With four tables missing and the fifth of kind r, the database passes; if the fifth is of
    // kind v, it is refused as a view.
    for (const ServerRelation& relation : relations)
        if (!relation.missing() && relation.kind != QLatin1String("r") &&
            relation.kind != QLatin1String("p"))
            return QStringLiteral("a notebook may not hold the %1 %2")
                .arg(relationKind(relation.kind), relation.name);
    return {};
}

} // namespace catalogue
