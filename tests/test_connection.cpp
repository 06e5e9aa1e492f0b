// Opening a notebook: a file that is no notebook, or whose schema would run code of its own, and on
// the server anything but a table under a table's name, is refused at the open; an error names
// what went wrong but never a password; a read-only connection writes nothing.
#include "data/connection.h"
#include "data/recordset.h"
#include "data/schema.h"
#include "data/sqlite_engine.h"
#include "helpers/pg_cluster.h"
#include "helpers/support.h"
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

using support::Engine;
using support::TempDatabase;

TEST(Opening, MissingFileFailsAndCreatesNothing) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Book_library.mdb"));
    Connection c;
    EXPECT_THROW(c.Open(file), ComError);
    EXPECT_EQ(c.State(), Connection::adStateClosed);
    EXPECT_FALSE(QFile::exists(file));
}

TEST(Opening, FileThatIsNotADatabaseFailsAtOpen) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Book_library.mdb"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, 'x'));
    f.close();
    Connection c;
    try {
        c.Open(file);
        FAIL() << "opened a file that is not a database";
    } catch (const ComError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("file is not a database"));
    }
    EXPECT_EQ(c.State(), Connection::adStateClosed);
}

// A notebook whose schema would run code of its own, or that holds nothing, is refused at the
// open, which reads nothing the file defines; a table simply missing, or things the program never
// names, are no reason to refuse it. The engine's defences for untrusted files are on.
TEST(Opening, AFileThatWouldRunItsOwnCodeIsRefusedBeforeAnyRead) {
    const struct Case {
        const char* what;
        const char* sql;
        bool refused;
    } cases[] = {
        // Read at every start, this view would never end.
        {"an endless view in place of a table",
         "DROP TABLE Detailed_list; CREATE VIEW Detailed_list AS WITH RECURSIVE n(i) AS (SELECT 1 "
         "UNION ALL SELECT i + 1 FROM n) SELECT i AS serial_number, '' AS project_name, '' AS "
         "project_content, '' AS project_pinyin, 'tester' AS user_name FROM n",
         true},
        {"a view under another spelling of a table's name",
         "DROP TABLE Users_table; CREATE VIEW users_TABLE AS SELECT 'a' AS user_name, 'b' AS "
         "user_pwd",
         true},
        {"a virtual table",
         "DROP TABLE Content_list; CREATE VIRTUAL TABLE Content_list USING "
         "fts5(auto_title, auto_content, user_name, project_name)",
         true},
        {"an index in place of a table",
         "DROP TABLE Score_table; CREATE INDEX Score_table ON Content_list (auto_title)", true},
        {"a trigger that empties the persons",
         "CREATE TRIGGER t AFTER UPDATE ON parameter_talbe BEGIN DELETE FROM Detailed_list; END",
         true},
        {"a trigger on a table of its own",
         "CREATE TABLE other (a); CREATE TRIGGER t AFTER INSERT ON other BEGIN SELECT 1; END",
         true},
        {"a missing table", "DROP TABLE parameter_talbe", false},
        {"a view and an index the program never names",
         "CREATE VIEW persons AS SELECT * FROM Detailed_list; CREATE INDEX by_title ON "
         "Content_list (auto_title)",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        support::TempDatabase db;
        db.exec(QString::fromLatin1(c.sql));
        for (const Connection::Access access :
             {Connection::Access::ReadWrite, Connection::Access::ReadOnly}) {
            Connection connection;
            if (c.refused) {
                EXPECT_THROW(connection.Open(db.file(), access), ComError);
                EXPECT_EQ(connection.State(), Connection::adStateClosed);
                continue;
            }
            connection.Open(db.file(), access);
            int defensive = 0, trusted = 1;
            sqlite3_db_config(connection.engineAs<SqliteEngine>().handle(),
                              SQLITE_DBCONFIG_DEFENSIVE, -1, &defensive);
            sqlite3_db_config(connection.engineAs<SqliteEngine>().handle(),
                              SQLITE_DBCONFIG_TRUSTED_SCHEMA, -1, &trusted);
            EXPECT_EQ(defensive, 1);
            EXPECT_EQ(trusted, 0);
        }
    }
}

TEST(Opening, AnEmptyFileIsNoNotebook) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Book_library.mdb"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    Connection c;
    EXPECT_THROW(c.Open(file), ComError);
    EXPECT_EQ(c.State(), Connection::adStateClosed);
    EXPECT_EQ(QFileInfo(file).size(), 0);
}

// What the program reads as its five tables must be tables: a view (whose query runs at every
// read) or anything else but a table is refused at the open. A missing table is left to the
// statements that need it, and triggers, which only the database's owners can make, are allowed.
TEST(PostgreSQLOpening, RefusesAnythingButATableUnderATablesName) {
    const struct Case {
        const char* what;
        const char* sql;
        const char* refusal; // nullptr: opens
    } cases[] = {
        {"a view",
         "DROP TABLE Detailed_list; CREATE VIEW detailed_list AS SELECT 1 AS serial_number",
         "a notebook may not hold the view detailed_list"},
        {"a materialized view",
         "DROP TABLE Users_table; CREATE MATERIALIZED VIEW Users_table AS SELECT ''::text AS "
         "user_name, ''::text AS user_pwd",
         "a notebook may not hold the materialized view users_table"},
        {"a sequence", "DROP TABLE Score_table; CREATE SEQUENCE score_table",
         "a notebook may not hold the sequence score_table"},
        {"a missing table", "DROP TABLE parameter_talbe", nullptr},
        {"a trigger",
         "CREATE FUNCTION keep() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN RETURN NEW; END$$; "
         "CREATE TRIGGER keep BEFORE INSERT ON Content_list FOR EACH ROW EXECUTE FUNCTION keep()",
         nullptr},
        {"a view under another name", "CREATE VIEW persons AS SELECT * FROM Detailed_list",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDatabase db(Engine::PostgreSQL);
        db.exec(QString::fromLatin1(c.sql));
        Connection connection;
        if (!c.refusal) {
            EXPECT_NO_THROW(connection.Open(db.notebook()));
            continue;
        }
        try {
            connection.Open(db.notebook());
            ADD_FAILURE() << "opened";
        } catch (const ComError& e) {
            EXPECT_EQ(e.message(), QString::fromLatin1(c.refusal));
        }
        EXPECT_EQ(connection.State(), Connection::adStateClosed);
    }
}

TEST(PostgreSQLOpening, AReadOnlyConnectionReadsAndWritesNothing) {
    TempDatabase db(Engine::PostgreSQL);
    db.exec("INSERT INTO Content_list (auto_title) VALUES ('a')");
    Connection connection;
    connection.Open(db.notebook(), Connection::Access::ReadOnly);
    Recordset rs;
    rs.Open(QString::fromLatin1(schema::kSelectContent), connection);
    EXPECT_EQ(rs.GetCollect(QStringLiteral("auto_title")), QStringLiteral("a"));
    rs.PutCollect(QStringLiteral("auto_title"), QStringLiteral("b"));
    EXPECT_THROW(rs.Update(), ComError);
    EXPECT_THROW(rs.Delete(), ComError);
    EXPECT_THROW(connection.Execute(QStringLiteral("DELETE FROM Content_list")), ComError);
    EXPECT_EQ(db.query("SELECT auto_title FROM Content_list"), QStringLiteral("a"));
}

// A password given in the connection string is in no message: neither a refused login's nor a
// failed statement's of a session it opened.
TEST(PostgreSQLOpening, AConnectionStringsPasswordIsInNoErrorText) {
    TempDatabase db(Engine::PostgreSQL);
    const QString role = QLatin1String(tests::PgCluster::kPasswordRole);
    db.exec(QStringLiteral("DO $$BEGIN CREATE ROLE %1 LOGIN PASSWORD 'Right-s3cret'; EXCEPTION "
                           "WHEN duplicate_object THEN NULL; END$$; GRANT SELECT, INSERT ON ALL "
                           "TABLES IN SCHEMA public TO %1")
                .arg(role));
    const auto message = [](const std::function<void()>& action) {
        try {
            action();
        } catch (const ComError& e) {
            return e.message();
        }
        return QStringLiteral("no error");
    };
    const QString as = db.notebook() + QStringLiteral(" user=%1 password=").arg(role);
    Connection refused;
    const QString login = message([&] { refused.Open(as + QStringLiteral("Wr0ng-s3cret")); });
    EXPECT_TRUE(login.contains(QLatin1String("password authentication failed")))
        << login.toStdString();
    EXPECT_FALSE(login.contains(QLatin1String("s3cret"))) << login.toStdString();
    EXPECT_EQ(refused.State(), Connection::adStateClosed);

    Connection connection;
    connection.Open(as + QStringLiteral("Right-s3cret"));
    QStringList failures;
    failures << message([&] { connection.Execute(QStringLiteral("DELETE FROM Users_table")); });
    failures << message([&] {
        Recordset rs;
        rs.Open(QStringLiteral("SELECT * FROM no_such_table"), connection);
    });
    failures << message([&] {
        Recordset rs;
        rs.Open(QString::fromLatin1(schema::kSelectScore), connection);
        rs.AddNew();
        rs.PutCollect(QStringLiteral("Character_Score"), QStringLiteral("no number"));
        rs.Update();
    });
    for (const QString& failure : failures) {
        EXPECT_NE(failure, QStringLiteral("no error"));
        EXPECT_FALSE(failure.contains(QLatin1String("s3cret"))) << failure.toStdString();
    }
}

TEST(ComErrorText, ShowsTheDescriptionElseATextNamingTheCode) {
    struct Case {
        std::uint32_t code;
        const char* description;
        const char* shown;
    } cases[] = {
        {0x80040E14, "near \"x\": syntax error\n", "near \"x\": syntax error"},
        {0x80040E14, "", "IDispatch error #3092"},
        {0x80040200, "", "IDispatch error #0"},
        {0x8004FFFF, "", "IDispatch error #65023"},
        {0x80004003, "", "Unknown error 0x80004003"},
        {0x800A0BCD, "", "Unknown error 0x800A0BCD"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ComError(c.code, QString::fromUtf8(c.description)).message(),
                  QString::fromUtf8(c.shown))
            << c.shown;
}

} // namespace
