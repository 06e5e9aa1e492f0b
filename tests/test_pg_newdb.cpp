// tandemry-newdb with a PostgreSQL connection string, against the private test cluster.
#include "data/catalogue.h"
#include "data/pg_session.h"
#include "data/schema.h"
#include "helpers/pg_cluster.h"
#include "helpers/support.h"
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

using tests::firstColumn;
using tests::pgCluster;

using support::ToolRun;

// In English unless the environment says otherwise.
ToolRun newdb(const QString& argument,
              const QProcessEnvironment& environment = support::inLocale(support::kEnglish)) {
    // The argument is one element of the list, so a conninfo with spaces, such as
    // "host=/nonexistent-folder dbname=x", is not split into several here.
    return support::runTool(QStringLiteral(TANDEMRY_NEWDB), {argument}, environment, 60000);
}

// The relations of the database's public schema, by name: tables, indexes and sequences.
QString relations(pg::Session& session) {
    // pg_class has a row for each index and sequence as well as each table, so comparing this text
    // before and after a run also shows a stray index. The names come sorted and joined by '|'; an
    // empty schema gives an empty string.
    return firstColumn(session,
                       QStringLiteral("SELECT c.relname FROM pg_class c JOIN pg_namespace n "
                                      "ON n.oid = c.relnamespace WHERE n.nspname = "
                                      "'public' ORDER BY c.relname"));
}

// GoogleTest builds a new fixture for each test, so each starts with a database of its own and
// nothing one test creates there can make the tool refuse in another.
class PgNewDbTest : public ::testing::Test {
protected:
    void SetUp() override {
        database = pgCluster().createDatabase();
        conninfo = pgCluster().conninfo(database);
        session.open(conninfo);
    }

    QString database;
    QString conninfo;
    // Stays connected while the tool, a separate process with its own connection, works on the
    // same database; the tests use it to prepare the database and to look at the result.
    pg::Session session;
};

TEST_F(PgNewDbTest, CreatesTheFiveTablesWithTheirColumnsKeysAndIndexes) {
    const ToolRun run = newdb(conninfo);
    // Fatal, unlike most checks here: without the tables the queries below would only add noise to
    // the tool's own error.
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(database)) << run.out.toStdString();
    // The names are in lower case because the server stores unquoted names folded and the look-up
    // below compares them exactly. Columns are "name type" pairs in the order of the table,
    // separated by commas.
    struct Table {
        const char* name;
        const char* columns;
    } tables[] = {
        {"users_table", "user_name text,user_pwd text,tandemry_row_key bigint"},
        {"parameter_talbe",
         "display_parameter text,display_formula text,content_of_1 text,content_of_2 text,"
         "content_of_3 text,formula text,percentage text,program_name text,tandemry_row_key "
         "bigint"},
        {"detailed_list", "serial_number integer,project_name text,project_content text,"
                          "project_pinyin text,user_name text"},
        {"content_list", "automatic_numbering integer,auto_title text,auto_content text,"
                         "user_name text,project_name text"},
        {"score_table", "auto_snumber integer,character_content text,character_score integer,"
                        "user_name text,project_name text,good_or_bad integer"},
    };
    for (const Table& t : tables) {
        const QString columns = firstColumn(
            session,
            QStringLiteral("SELECT column_name || ' ' || data_type FROM information_schema.columns "
                           "WHERE table_schema = 'public' AND table_name = $1 ORDER BY "
                           "ordinal_position"),
            {QString::fromLatin1(t.name)});
        // firstColumn joins rows with '|', so the commas are turned into that: users_table must
        // read "user_name text|user_pwd text|tandemry_row_key bigint". A missing, extra or moved
        // column fails the comparison, and a missing table gives an empty string.
        EXPECT_EQ(columns,
                  QString::fromLatin1(t.columns).replace(QLatin1Char(','), QLatin1Char('|')))
            << t.name;
        // A table name cannot be a $1 parameter, so it is put into the text of the statement.
        EXPECT_EQ(firstColumn(session,
                              QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(t.name))),
                  QStringLiteral("0"));
    }
    EXPECT_EQ(firstColumn(session, QStringLiteral("SELECT indexname FROM pg_indexes WHERE "
                                                  "indexname LIKE '%_person' ORDER BY 1")),
              QStringLiteral("content_list_person|detailed_list_person|score_table_person"));
    // indexdef is the definition as the server writes it out, with schema and access method
    // spelled in full, so it need not match the wording of the schema's own statement.
    EXPECT_EQ(firstColumn(session, QStringLiteral("SELECT indexdef FROM pg_indexes WHERE "
                                                  "indexname = 'score_table_content'")),
              QStringLiteral("CREATE INDEX score_table_content ON public.score_table USING btree "
                             "(character_content)"));
    // The program's statements find the tables as they write them.
    EXPECT_NO_THROW(session.execute(QString::fromLatin1(schema::kSelectScore)));
    EXPECT_NO_THROW(session.execute(QString::fromLatin1(schema::kSelectParameters)));
}

TEST_F(PgNewDbTest, KeysFollowTheOrderOfEntryAndOnlyGrow) {
    ASSERT_EQ(newdb(conninfo).exitCode, 0);
    // Entered neither in alphabetical order nor its reverse, so that a sort by name cannot pass
    // for a sort by the key.
    for (const char* name : {"b", "a", "c"})
        session.execute(QStringLiteral("INSERT INTO Users_table (user_name) VALUES ($1)"),
                        {QString::fromLatin1(name)});
    // An update moves a row within the table's storage, but not in the order of the key.
    session.execute(QStringLiteral("UPDATE Users_table SET user_pwd = 'x' WHERE user_name = 'b'"));
    // The updated version of 'b' is a new row version in storage, so a plain scan could give
    // a|c|b, and a sort by name would give a|b|c. Only the key assigned at the insert gives b|a|c.
    EXPECT_EQ(firstColumn(session, QStringLiteral("SELECT user_name FROM Users_table ORDER BY %1")
                                       .arg(QLatin1String(catalogue::kServerRowKey))),
              QStringLiteral("b|a|c"));
    session.execute(QStringLiteral("INSERT INTO Detailed_list (project_name) VALUES ('a'), ('b')"));
    // Removes the row with the highest number. Rows 'a' and 'b' took 1 and 2; numbering by
    // "highest plus one" would now give 'c' the 2 again, while a counter that only grows gives it
    // 3.
    session.execute(QStringLiteral("DELETE FROM Detailed_list WHERE project_name = 'b'"));
    session.execute(QStringLiteral("INSERT INTO Detailed_list (project_name) VALUES ('c')"));
    EXPECT_EQ(firstColumn(session, QString::fromLatin1(schema::kSelectDetailed)),
              QStringLiteral("1|3"));
}

TEST_F(PgNewDbTest, AcceptsEveryFormOfConnectionString) {
    const QString port = QString::number(pgCluster().port());
    const QString caFile = pgCluster().caFile();
    // libpq decodes percent-encoding in a URI, so the path is encoded for the two URIs; the
    // service file takes it as it is.
    const QString encodedCaFile = QString::fromLatin1(QUrl::toPercentEncoding(caFile));
    QTemporaryDir services;
    QFile file(services.filePath(QStringLiteral("pg_service.conf")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QProcessEnvironment environment = support::inLocale(support::kEnglish);
    // Set for the tool's process only. The checks below connect by the cluster's own conninfo and
    // do not depend on the service file.
    environment.insert(QStringLiteral("PGSERVICEFILE"), file.fileName());
    // One database for each form, since the tool refuses a database that already holds the tables.
    const QString names[] = {pgCluster().createDatabase(), pgCluster().createDatabase(),
                             pgCluster().createDatabase()};
    // With both given, libpq connects to hostaddr and checks the certificate against host, which
    // verify-full requires to match.
    file.write(QStringLiteral("[team]\nhost=localhost\nhostaddr=127.0.0.1\nport=%1\nuser=tandemry\n"
                              "dbname=%2\nsslmode=verify-full\nsslrootcert=%3\n")
                   .arg(port, names[2], caFile)
                   .toUtf8());
    // QFile buffers its writes; closing puts the text on disk before the tool, another process,
    // reads it.
    file.close();
    // arg() with several arguments fills the markers in one pass, so a "%2F" inside the encoded
    // path is not taken for the marker %2.
    const QString strings[] = {
        QStringLiteral("postgresql://localhost:%1/%2?hostaddr=127.0.0.1&user=tandemry&"
                       "sslmode=verify-full&sslrootcert=%3")
            .arg(port, names[0], encodedCaFile),
        QStringLiteral("postgres://tandemry@localhost:%1/%2?hostaddr=127.0.0.1&"
                       "sslmode=verify-full&sslrootcert=%3")
            .arg(port, names[1], encodedCaFile),
        QStringLiteral("service=team"),
    };
    // strings[i] and names[i] belong together. The third string names no database itself: names[2]
    // reaches the tool through the service file's dbname, so the tables must turn up there.
    for (int i = 0; i < 3; ++i) {
        const ToolRun run = newdb(strings[i], environment);
        EXPECT_EQ(run.exitCode, 0) << strings[i].toStdString() << ": " << run.err.toStdString();
        pg::Session other;
        other.open(pgCluster().conninfo(names[i]));
        EXPECT_EQ(
            firstColumn(other, QStringLiteral("SELECT count(*) FROM information_schema.tables "
                                              "WHERE table_schema = 'public'")),
            QStringLiteral("5"))
            << strings[i].toStdString();
    }
}

TEST_F(PgNewDbTest, RefusesADatabaseHoldingAnyOfTheTablesAndChangesNothing) {
    // Each round has a new database holding just one of the tables, so every table has to cause
    // the refusal by itself.
    for (const catalogue::Table& t : catalogue::kTables) {
        const char* table = t.folded;
        const QString name = pgCluster().createDatabase();
        pg::Session other;
        other.open(pgCluster().conninfo(name));
        // Upper case as the program writes it: the server folds it like every unquoted name.
        other.execute(QStringLiteral("CREATE TABLE %1 (kept text)")
                          .arg(QString::fromLatin1(table).toUpper()));
        other.execute(QStringLiteral("INSERT INTO %1 VALUES ('row')").arg(QLatin1String(table)));
        // Taken after the table is made and before the tool runs, so that any relation added or
        // lost by the run shows up.
        const QString before = relations(other);
        const ToolRun run = newdb(pgCluster().conninfo(name));
        EXPECT_EQ(run.exitCode, 1) << table;
        EXPECT_TRUE(run.err.contains(QLatin1String(table))) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QLatin1String("nothing was changed")))
            << run.err.toStdString();
        EXPECT_EQ(relations(other), before) << table;
        // The list of names would look the same had the table been dropped and made again; the old
        // column with its row shows that it was left alone.
        EXPECT_EQ(
            firstColumn(other, QStringLiteral("SELECT kept FROM %1").arg(QLatin1String(table))),
            QStringLiteral("row"));
    }
}

TEST_F(PgNewDbTest, AFailureHalfwayLeavesNoTableBehind) {
    // Not one of the tables, but the name of an index the schema creates after all five tables.
    session.execute(QStringLiteral("CREATE TABLE Score_table_person (kept text)"));
    // Tables and indexes share one set of names within a schema, so the tool's check for its five
    // tables passes and the creation of the index then collides with this table.
    const ToolRun run = newdb(conninfo);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(QLatin1String("relation \"score_table_person\" already exists")))
        << run.err.toStdString();
    // The only relation left is the one made above: the tables created before the failing
    // statement are gone, with their indexes and sequences.
    EXPECT_EQ(relations(session), QStringLiteral("score_table_person"));
}

TEST_F(PgNewDbTest, RefusesWhatCannotHoldANotebookAndSaysWhy) {
    // template0 is the template that allows an encoding other than its own, and the C locale goes
    // with any encoding. The name is fixed and belongs to the whole cluster, so creating it twice
    // there would fail.
    session.execute(QStringLiteral(
        "CREATE DATABASE latin TEMPLATE template0 ENCODING 'LATIN1' LC_COLLATE 'C' LC_CTYPE 'C'"));
    // Exit code 2 goes with a connection string that is itself refused, here for its password; 1
    // goes with a database that is unsuitable or cannot be reached.
    struct Case {
        QString argument;
        int exitCode;
        QString reason;
        QString database; // checked to hold no table afterwards, when not empty
    } cases[] = {
        {conninfo + QStringLiteral(" password=s3cret"), 2, QStringLiteral("holds a password"),
         database},
        {pgCluster().conninfo(QStringLiteral("latin")), 1, QStringLiteral("LATIN1"),
         QStringLiteral("latin")},
        {QStringLiteral("host=/nonexistent-folder dbname=x"), 1,
         QStringLiteral("/nonexistent-folder/.s.PGSQL.5432"), QString()},
        {pgCluster().conninfo(QStringLiteral("no_such_db")), 1,
         QStringLiteral("database \"no_such_db\" does not exist"), QString()},
    };
    for (const Case& c : cases) {
        const ToolRun run = newdb(c.argument);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.argument.toStdString();
        EXPECT_TRUE(run.err.contains(c.reason)) << run.err.toStdString();
        EXPECT_FALSE(run.err.contains(QLatin1String("s3cret")));
        // Nothing on standard output means that the password checked for above cannot have been
        // printed there either.
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
        // The last two cases leave the name empty because there is no database to connect to and
        // look into.
        if (!c.database.isEmpty()) {
            pg::Session other;
            other.open(pgCluster().conninfo(c.database));
            EXPECT_EQ(relations(other), QString()) << c.argument.toStdString();
        }
    }
}

// In a Chinese locale the refusal and the failure to connect are in Chinese, libpq's reason too.
TEST_F(PgNewDbTest, SaysWhyInChinese) {
    session.execute(QStringLiteral("CREATE TABLE Users_table (kept text)"));
    const ToolRun refused = newdb(conninfo, support::inLocale(support::kChinese));
    EXPECT_EQ(refused.exitCode, 1);
    // The whole text is compared, final newline included. The table appears in its folded form,
    // although it was created as Users_table.
    EXPECT_EQ(refused.err,
              QStringLiteral("tandemry-newdb：数据库 %1 中已有 users_table；没有做任何改动。\n")
                  .arg(database));

    // A host that begins with a slash is a folder for a Unix socket. This one does not exist, so
    // the connection fails without involving the test cluster.
    const ToolRun unreachable = newdb(QStringLiteral("host=/nonexistent-folder dbname=x"),
                                      support::inLocale(support::kChinese));
    EXPECT_EQ(unreachable.exitCode, 1);
    // Only the tool's own beginning and end are matched exactly; what lies between is libpq's
    // wording, of which a few pieces are looked for.
    EXPECT_TRUE(unreachable.err.startsWith(QStringLiteral("tandemry-newdb：无法建立表：")))
        << unreachable.err.toStdString();
    // libpq's own words, from its Chinese catalogue.
    EXPECT_TRUE(unreachable.err.contains(QStringLiteral("连接到套接字")))
        << unreachable.err.toStdString();
    EXPECT_TRUE(unreachable.err.contains(QStringLiteral("/nonexistent-folder/.s.PGSQL.5432")));
    EXPECT_TRUE(unreachable.err.endsWith(QStringLiteral("没有做任何改动。\n")))
        << unreachable.err.toStdString();
}

// A plain TEST, as it needs no server. The path holds an '=' like a key=value string, so the tool
// has to notice that the folder exists before it reads the argument as a connection string.
TEST(NewDbArgument, AnExistingFolderNamedLikeAKeyValueStringIsAFolder) {
    QTemporaryDir parent;
    const QString folder = parent.filePath(QStringLiteral("host=db"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const ToolRun run = newdb(folder);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The file inside the folder proves that the argument was used as a path; the exit code alone
    // would not tell.
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/Book_library.mdb")));
}

} // namespace
