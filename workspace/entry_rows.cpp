// The walks over an entry table for one person of one user.
#include "workspace/entry_rows.h"
#include "data/schema.h"
#include "workspace/row_walk.h"

const EntryColumns kBasicInfoEntries{.user = schema::content::user_name,
                                     .person = schema::content::project_name,
                                     .key = schema::content::Automatic_numbering,
                                     .first = schema::content::auto_title,
                                     .second = schema::content::auto_content};
const EntryColumns kStrengthEntries{.user = schema::score::user_name,
                                    .person = schema::score::project_name,
                                    .key = schema::score::Auto_Snumber,
                                    .first = schema::score::Character_Content,
                                    .second = schema::score::Character_Score,
                                    .list = schema::score::Good_or_bad,
                                    .marker = nGoodOrBadStrength};
const EntryColumns kWeaknessEntries{.user = schema::score::user_name,
                                    .person = schema::score::project_name,
                                    .key = schema::score::Auto_Snumber,
                                    .first = schema::score::Character_Content,
                                    .second = schema::score::Character_Score,
                                    .list = schema::score::Good_or_bad,
                                    .marker = nGoodOrBadWeakness};

void VisitPersonEntries(Recordset& rs, const EntryColumns& columns, const QString& userName,
                        const QString& person, const std::function<void(const EntryRow&)>& visit) {
    rs.MoveFirst();
    const int user = rs.FieldIndex(schema::name(columns.user));
    const int personColumn = rs.FieldIndex(schema::name(columns.person));
    const int first = rs.FieldIndex(schema::name(columns.first));
    const int second = rs.FieldIndex(schema::name(columns.second));
    const int key = rs.FieldIndex(schema::name(columns.key));
    const int listColumn = columns.list ? rs.FieldIndex(schema::name(columns.list)) : -1;
    // The rows of the other list are told apart by the bytes held.
    const Utf8Text marker(QString::number(columns.marker));
    // The person's rows are a few of a large notebook: visiting only those makes a walk cost the
    // person's entries, not the table (after the first walk, which groups the user's rows).
    VisitPositions(rs, rs.PositionsOf(user, Utf8Text(userName), personColumn, Utf8Text(person)),
                   [&] {
                       if (listColumn >= 0 && !marker.matches(rs.GetBytes(listColumn)))
                           return;
                       visit({rs.GetCollect(first).value_or(QString()),
                              rs.GetCollect(second).value_or(QString()),
                              rs.GetCollect(key).value_or(QString())});
                   });
}

bool MoveToKey(Recordset& rs, const EntryColumns& columns, const QString& userName,
               const QString& person, const QString& key) {
    rs.MoveFirst();
    if (rs.IsEOF())
        return false;
    const int user = rs.FieldIndex(schema::name(columns.user));
    const int personColumn = rs.FieldIndex(schema::name(columns.person));
    const int keyColumn = rs.FieldIndex(schema::name(columns.key));
    const Utf8Text wanted(key);
    // A picked entry is one the list shows, so only the person's rows can hold it; of several
    // with the key, the last one in the table's order is meant.
    const std::vector<long> rows =
        rs.PositionsOf(user, Utf8Text(userName), personColumn, Utf8Text(person));
    return MoveToFirstMatch(rs, {rows.rbegin(), rows.rend()},
                            [&] { return wanted.matches(rs.GetBytes(keyColumn)); });
}

void ReadPersonEntriesAhead(std::initializer_list<EntryTable> tables, const QString& userName,
                            const QString& person, Connection& connection) {
    std::vector<Recordset::RowsOf> reads;
    for (const EntryTable& table : tables) {
        Recordset* rs = table.rs;
        if (rs && rs->IsOpen())
            reads.push_back({rs, rs->FieldIndex(schema::name(table.columns.user)),
                             Utf8Text(userName), rs->FieldIndex(schema::name(table.columns.person)),
                             Utf8Text(person)});
    }
    Recordset::ReadRowsTogether(reads, connection);
}
