// The catalogue of the tables against the private test cluster: the server's CREATE TABLE text
// agrees with it, and the checks a notebook on a server must pass find what they look for.
#include "data/catalogue.h"
#include "data/connection.h"
#include "data/pg_engine.h"
#include "data/pg_session.h"
#include "data/recordset.h"
#include "data/schema.h"
#include "helpers/pg_cluster.h"
#include "helpers/support.h"
#include <QStringList>
#include <gtest/gtest.h>

namespace {

using tests::firstColumn;
using tests::pgCluster;

class PgCatalogueTest : public ::testing::Test {
protected:
    void SetUp() override { session.open(pgCluster().conninfo(pgCluster().createDatabase())); }

    // Each table's kind and name as readServerTables finds them, "-" for a missing one.
    QString found() {
        QStringList all;
        for (const catalogue::ServerRelation& relation : catalogue::readServerTables(session))
            all << (relation.missing()
                        ? QStringLiteral("%1 -").arg(QLatin1String(relation.table->name))
                        : QStringLiteral("%1 %2 %3")
                              .arg(QLatin1String(relation.table->name), relation.kind,
                                   relation.name));
        return all.join(QLatin1Char('|'));
    }

    pg::Session session;
};

// Written out like the file's: it has to agree with the catalogue, column by column, with the
// same keys and the hidden key where a table has none of its own.
TEST_F(PgCatalogueTest, TheServersCreateTextAgreesWithTheCatalogue) {
    session.executeScript(schema::kCreateTablesPostgres);
    QStringList names;
    for (const catalogue::Table& table : catalogue::kTables)
        names << QLatin1String(table.folded);
    EXPECT_EQ(
        firstColumn(session, QStringLiteral("SELECT table_name FROM information_schema.tables "
                                            "WHERE table_schema = 'public' ORDER BY 1")),
        (names.sort(), names.join(QLatin1Char('|'))));
    for (const catalogue::Table& table : catalogue::kTables) {
        SCOPED_TRACE(table.name);
        QStringList expected;
        if (table.key)
            expected << QStringLiteral("%1 integer BY DEFAULT")
                            .arg(QString::fromLatin1(table.key).toLower());
        for (const catalogue::Column& column : table.columns)
            expected << QStringLiteral("%1 %2 -").arg(QString::fromLatin1(column.name).toLower(),
                                                      column.type == catalogue::Type::Text
                                                          ? QStringLiteral("text")
                                                          : QStringLiteral("integer"));
        if (table.hasHiddenKey())
            expected
                << QStringLiteral("%1 bigint ALWAYS").arg(QLatin1String(catalogue::kServerRowKey));
        EXPECT_EQ(firstColumn(session,
                              QStringLiteral("SELECT column_name || ' ' || data_type || ' ' || "
                                             "coalesce(identity_generation, '-') FROM "
                                             "information_schema.columns WHERE table_schema = "
                                             "'public' AND table_name = $1 ORDER BY "
                                             "ordinal_position"),
                              {QString::fromLatin1(table.folded)}),
                  expected.join(QLatin1Char('|')));
        EXPECT_EQ(firstColumn(session,
                              QStringLiteral("SELECT a.attname FROM pg_index i JOIN pg_attribute a "
                                             "ON a.attrelid = i.indrelid AND a.attnum = ANY "
                                             "(i.indkey) WHERE i.indisprimary AND i.indrelid = "
                                             "$1::regclass"),
                              {QString::fromLatin1(table.folded)}),
                  QString::fromLatin1(table.serverKey()).toLower());
    }
}

TEST_F(PgCatalogueTest, FindsEachTableAsTheSearchPathDoes) {
    EXPECT_EQ(found(), QStringLiteral("Users_table -|parameter_talbe -|Detailed_list -|"
                                      "Content_list -|Score_table -"));
    // A database without any of the tables holds no notebook.
    EXPECT_TRUE(catalogue::holdsNoTable(catalogue::readServerTables(session)));
    EXPECT_EQ(catalogue::notebookRefusal(catalogue::readServerTables(session)),
              QStringLiteral("the database holds none of the notebook's tables"));
    session.executeScript(schema::kCreateTablesPostgres);
    EXPECT_EQ(found(), QStringLiteral("Users_table r users_table|parameter_talbe r parameter_talbe|"
                                      "Detailed_list r detailed_list|Content_list r content_list|"
                                      "Score_table r score_table"));
    EXPECT_FALSE(catalogue::holdsNoTable(catalogue::readServerTables(session)));
    EXPECT_EQ(catalogue::notebookRefusal(catalogue::readServerTables(session)), QString());
}

// Anything but a table under a table's name is refused, the first in the catalogue's order; a
// missing table is not.
TEST_F(PgCatalogueTest, RefusesAnythingButATableUnderATablesName) {
    session.executeScript(schema::kCreateTablesPostgres);
    session.executeScript("DROP TABLE parameter_talbe; DROP TABLE Score_table; CREATE SEQUENCE "
                          "score_table; DROP TABLE Content_list; CREATE VIEW content_list AS "
                          "SELECT 1 AS automatic_numbering");
    EXPECT_EQ(found(), QStringLiteral("Users_table r users_table|parameter_talbe -|"
                                      "Detailed_list r detailed_list|Content_list v content_list|"
                                      "Score_table S score_table"));
    EXPECT_EQ(catalogue::notebookRefusal(catalogue::readServerTables(session)),
              QStringLiteral("a notebook may not hold the view content_list"));
}

// The recordsets of a login and a workspace read the catalogue once between them: one round trip
// for the five tables' columns, then one for each recordset's rows. A connection made again reads
// it again, and a table the server does not have still fails with the server's message.
TEST(PgCatalogueRoundTrips, TheCatalogueIsReadOncePerConnection) {
    support::TempDatabase db(support::Engine::PostgreSQL);
    Connection connection;
    connection.Open(db.notebook());
    pg::Session& session = connection.engineAs<PgEngine>().session();
    const char* statements[] = {schema::kSelectUsers,    schema::kSelectParameters,
                                schema::kSelectDetailed, schema::kSelectContent,
                                schema::kSelectScore,    schema::kSelectParameters};
    const long long before = session.roundTrips();
    std::vector<std::unique_ptr<Recordset>> opened;
    for (const char* sql : statements) {
        opened.push_back(std::make_unique<Recordset>());
        opened.back()->Open(QString::fromLatin1(sql), connection);
    }
    EXPECT_EQ(session.roundTrips() - before, 1 + std::size(statements));
    EXPECT_EQ(opened[2]->fieldNames(),
              (std::vector<QString>{"serial_number", "project_name", "project_content",
                                    "project_pinyin", "user_name"}));

    // A new connection (the server ended the old one) reads the catalogue again.
    pg::Session admin;
    admin.open(pgCluster().conninfo(db.query(QStringLiteral("SELECT current_database()"))));
    firstColumn(admin, QStringLiteral("SELECT pg_terminate_backend(pid, 5000) FROM "
                                      "pg_stat_activity WHERE datname = current_database() AND "
                                      "pid <> pg_backend_pid()"));
    const long long beforeRequery = session.roundTrips();
    opened[4]->Requery();
    // The catalogue, the rows: the settings go with each transaction, not on their own.
    EXPECT_EQ(session.roundTrips() - beforeRequery, 2);

    Recordset missing;
    try {
        missing.Open(QStringLiteral("SELECT * FROM no_such_table"), connection);
        ADD_FAILURE() << "a table the server does not have was opened";
    } catch (const ComError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("relation \"no_such_table\" does not exist"));
        EXPECT_EQ(e.sqlState(), QStringLiteral("42P01"));
    }
}

} // namespace
