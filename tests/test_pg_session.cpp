// The PostgreSQL session against the private test cluster: connection strings, failures and their
// reasons, bound values, rows changed, server errors, the lock wait and the read-only statement.
#include "data/connection.h"
#include "data/pg_session.h"
#include "data/schema.h"
#include "helpers/pg_cluster.h"
#include "helpers/support.h"
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <memory>
#include <unistd.h>

namespace {

using tests::firstColumn;
using tests::pgCluster;

class PgSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_database = pgCluster().createDatabase();
        m_conninfo = pgCluster().conninfo(m_database);
        session.open(m_conninfo);
        session.execute(QStringLiteral("CREATE TABLE t (k serial PRIMARY KEY, a text, b integer)"));
    }

    QString m_conninfo;
    QString m_database;
    pg::Session session;
};

// A service file naming the cluster's database over TLS, in force while the object lives.
class ServiceFile {
public:
    ServiceFile(const QString& service, const QString& database) {
        QFile file(m_dir.filePath(QStringLiteral("pg_service.conf")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("[%1]\nhost=localhost\nhostaddr=127.0.0.1\nport=%2\nuser=%3\n"
                                  "dbname=%4\nsslmode=verify-full\nsslrootcert=%5\n")
                       .arg(service, QString::number(pgCluster().port()),
                            QLatin1String(tests::PgCluster::kSuperuser), database,
                            pgCluster().caFile())
                       .toUtf8());
        qputenv("PGSERVICEFILE", QFile::encodeName(file.fileName()));
    }
    ~ServiceFile() { qunsetenv("PGSERVICEFILE"); }

private:
    QTemporaryDir m_dir;
};

QString socketFolder() {
    return QString::fromStdString(pgCluster().folder());
}

// A URI reaching the cluster over TLS as `userinfo` ("role" or "role:password"), with what it
// asks besides (`query`, "&..." or empty).
QString tlsUri(const QString& userinfo, const QString& database, const QString& query = {}) {
    return QStringLiteral("postgresql://%1@localhost:%2/%3?hostaddr=127.0.0.1&sslmode=verify-full&"
                          "sslrootcert=%4%5")
        .arg(userinfo, QString::number(pgCluster().port()), database,
             QString::fromLatin1(QUrl::toPercentEncoding(pgCluster().caFile())), query);
}

TEST_F(PgSessionTest, OpensEveryFormOfConnectionStringAsLibpqReadsIt) {
    const QString folder = socketFolder();
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(folder));
    const ServiceFile service(QStringLiteral("tandemry_test"), m_database);
    const QString localhost = QStringLiteral("localhost");
    const struct Case {
        QString conninfo;
        QString host; // what serverHost() shows: the name given, or the socket's folder
    } cases[] = {
        {m_conninfo, localhost},
        {tlsUri(QStringLiteral("tandemry"), m_database), localhost},
        {QStringLiteral("postgresql:///%1?host=%2&port=%3&user=tandemry")
             .arg(m_database, encoded, QString::number(pgCluster().port())),
         folder},
        {QStringLiteral("postgres://tandemry@%1:%2/%3")
             .arg(encoded, QString::number(pgCluster().port()), m_database),
         folder},
        {QStringLiteral("service=tandemry_test"), localhost},
    };
    for (const Case& c : cases) {
        pg::Session other;
        ASSERT_NO_THROW(other.open(c.conninfo)) << c.conninfo.toStdString();
        EXPECT_EQ(firstColumn(other, QStringLiteral("SELECT current_database()")), m_database);
        EXPECT_EQ(other.databaseName(), m_database);
        EXPECT_EQ(other.serverHost(), c.host);
        EXPECT_EQ(other.serverEncoding(), QStringLiteral("UTF8"));
    }
}

TEST_F(PgSessionTest, AFailedLoginGivesTheReasonAndNeverThePassword) {
    session.execute(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD 'Right-s3cret'")
                        .arg(QLatin1String(tests::PgCluster::kPasswordRole)));
    const QString role = QLatin1String(tests::PgCluster::kPasswordRole);
    const QString wrong = QStringLiteral(" password=Wr0ng-s3cret");
    struct Case {
        QString conninfo;
        QString reason; // a piece of the message that says what went wrong
    } cases[] = {
        {pgCluster().tlsConninfo(QStringLiteral("postgres"), role) + wrong,
         QStringLiteral("password authentication failed for user \"%1\"").arg(role)},
        {pgCluster().socketConninfo() + QStringLiteral(" user=") + role + wrong,
         QStringLiteral("password authentication failed for user \"%1\"").arg(role)},
        {tlsUri(role + QStringLiteral(":Wr0ng-s3cret"), QStringLiteral("postgres")),
         QStringLiteral("password authentication failed")},
        {pgCluster().tlsConninfo(QStringLiteral("postgres"), QStringLiteral("nobody_here")) + wrong,
         QStringLiteral("role \"nobody_here\" does not exist")},
        {pgCluster().tlsConninfo(QStringLiteral("no_such_db")) + wrong,
         QStringLiteral("database \"no_such_db\" does not exist")},
        // No server there: libpq's reason names the socket it tried.
        {QStringLiteral("host=/nonexistent-folder password=Wr0ng-s3cret"),
         QStringLiteral("/nonexistent-folder/.s.PGSQL.5432")},
        // Strings libpq cannot parse, whose complaint would quote the password.
        {QStringLiteral("postgresql://u:Wr0ng%zzs3cret@/db"), QString()},
        {QStringLiteral("postgresql://u:Wr0ng%00s3cret@/db"), QString()},
        {QStringLiteral("postgresql://u:Wr0ng-s3cret@[::1"), QString()},
        {QStringLiteral("host=/x password='Wr0ng-s3cret"), QString()},
    };
    for (const Case& c : cases) {
        pg::Session other;
        try {
            other.open(c.conninfo);
            ADD_FAILURE() << "opened " << c.conninfo.toStdString();
        } catch (const pg::Error& e) {
            EXPECT_FALSE(e.message().isEmpty()) << c.conninfo.toStdString();
            EXPECT_TRUE(e.message().contains(c.reason)) << e.message().toStdString();
            EXPECT_FALSE(e.message().contains(QLatin1String("s3cret")))
                << e.message().toStdString();
            EXPECT_FALSE(e.description().contains(QLatin1String("s3cret")));
        }
        EXPECT_FALSE(other.isOpen());
    }
    // The right password opens.
    pg::Session right;
    EXPECT_NO_THROW(right.open(pgCluster().tlsConninfo(QStringLiteral("postgres"), role) +
                               QStringLiteral(" password=Right-s3cret")));
}

TEST(PgConnectionString, TellsAConnectionStringFromAPathAndFindsAPassword) {
    struct Case {
        const char* text;
        bool connectionString;
        bool password;
    } cases[] = {
        {"postgresql://db.example/notebook", true, false},
        {"postgres://user@db.example/notebook", true, false},
        {"postgresql://user:secret@db.example/notebook", true, true},
        {"postgresql://db.example/notebook?password=secret", true, true},
        {"service=team", true, false},
        {"host=db dbname=notebook password=secret", true, true},
        {"host=db dbname=notebook password=''", true, false},
        {"/home/user/notebooks", false, false},
        {"Book_library.mdb", false, false},
        {"postgresql:", false, false},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromLatin1(c.text);
        EXPECT_EQ(pg::isConnectionString(text), c.connectionString) << c.text;
        EXPECT_EQ(pg::carriesPassword(text), c.password) << c.text;
    }
}

TEST_F(PgSessionTest, ValuesAreBoundAndComeBackAsTheyWentIn) {
    const std::vector<pg::Value> values = {
        std::nullopt,
        QString(),
        QStringLiteral("张三的评语:工作认真"),
        QStringLiteral("it's \"quoted\" \\ and \\\\ back\\slashed"),
        QStringLiteral("'); DROP TABLE t; --"),
        QStringLiteral("$1 ?1 %s"),
        QStringLiteral("𠀀 outside the basic plane"),
    };
    for (const pg::Value& value : values)
        session.execute(QStringLiteral("INSERT INTO t (a) VALUES ($1)"), {value});
    const pg::Result rows = session.execute(QStringLiteral("SELECT a FROM t ORDER BY k"));
    ASSERT_EQ(rows.rows(), static_cast<int>(values.size()));
    for (int row = 0; row < rows.rows(); ++row) {
        EXPECT_EQ(rows.isNull(row, 0), !values[row]) << row;
        EXPECT_EQ(rows.text(row, 0), values[row]) << row;
    }
    // An integer column takes its value as text and gives it back as decimal text.
    session.execute(QStringLiteral("INSERT INTO t (a, b) VALUES ($1, $2)"),
                    {QStringLiteral("n"), QStringLiteral("-42")});
    EXPECT_EQ(
        firstColumn(session, QStringLiteral("SELECT b FROM t WHERE a = $1"), {QStringLiteral("n")}),
        QStringLiteral("-42"));
    EXPECT_EQ(firstColumn(session, QStringLiteral("SELECT count(*) FROM t WHERE b IS NULL")),
              QString::number(values.size()));
}

TEST_F(PgSessionTest, ATextHoldingNulIsRefusedNotShortened) {
    EXPECT_THROW(
        session.execute(QStringLiteral("INSERT INTO t (a) VALUES ($1)"),
                        {QStringLiteral("before") + QChar(u'\0') + QStringLiteral("after")}),
        pg::Error);
    EXPECT_EQ(firstColumn(session, QStringLiteral("SELECT count(*) FROM t")), QStringLiteral("0"));
}

TEST_F(PgSessionTest, CountsTheRowsAStatementChanged) {
    struct Step {
        const char* sql;
        qint64 changed;
        int rows;
    } steps[] = {
        {"INSERT INTO t (a) VALUES ('x'), ('x'), ('y')", 3, 0},
        {"UPDATE t SET b = 1 WHERE a = 'x'", 2, 0},
        {"UPDATE t SET b = 2 WHERE a = 'none'", 0, 0},
        {"SELECT * FROM t", 0, 3},
        {"DELETE FROM t WHERE a = 'y'", 1, 0},
        {"CREATE TABLE u (v text)", 0, 0},
    };
    for (const Step& step : steps) {
        const pg::Result result = session.execute(QString::fromLatin1(step.sql));
        EXPECT_EQ(result.rowsChanged(), step.changed) << step.sql;
        EXPECT_EQ(result.rows(), step.rows) << step.sql;
    }
}

TEST_F(PgSessionTest, AServerErrorCarriesTheServersMessageAndSqlState) {
    static_assert(std::is_base_of_v<ComError, pg::Error>, "the dialogs catch ComError");
    struct Case {
        const char* sql;
        std::vector<pg::Value> values;
        const char* state;
        const char* message;
    } cases[] = {
        {"SELECT * FROM no_such_table", {}, "42P01", "relation \"no_such_table\" does not exist"},
        {"SELECT 1; DELETE FROM t", {}, "42601", "cannot insert multiple commands"},
        {"SELECT 1 / 0", {}, "22012", "division by zero"},
        {"INSERT INTO t (b) VALUES ($1)",
         {QStringLiteral("abc")},
         "22P02",
         "invalid input syntax for type integer"},
        {"INSERT INTO t (k) VALUES (1), (1)",
         {},
         "23505",
         "duplicate key value violates unique constraint"},
    };
    for (const Case& c : cases) {
        try {
            session.execute(QString::fromLatin1(c.sql), c.values);
            ADD_FAILURE() << c.sql;
        } catch (const pg::Error& e) {
            EXPECT_EQ(e.sqlState(), QLatin1String(c.state)) << c.sql;
            EXPECT_TRUE(e.message().startsWith(QLatin1String(c.message)))
                << e.message().toStdString();
        }
    }
    // The detail comes on a line of its own; nothing was written, and the session goes on.
    try {
        session.execute(QStringLiteral("INSERT INTO t (k) VALUES (7), (7)"));
    } catch (const pg::Error& e) {
        EXPECT_TRUE(e.message().endsWith(QLatin1String("\nKey (k)=(7) already exists.")))
            << e.message().toStdString();
    }
    EXPECT_EQ(firstColumn(session, QStringLiteral("SELECT count(*) FROM t")), QStringLiteral("0"));
}

// The first column of each answer's rows, as firstColumn joins them; "!" and the SQLSTATE for an
// answer that is a failure.
QString answered(const std::vector<pg::Answer>& answers) {
    QStringList texts;
    for (const pg::Answer& answer : answers) {
        if (answer.failure) {
            texts << QLatin1Char('!') + answer.failure->sqlState();
            continue;
        }
        QStringList column;
        for (int row = 0; row < answer.result.rows(); ++row)
            column << answer.result.text(row, 0).value_or(QStringLiteral("NULL"));
        texts << column.join(QLatin1Char('|'));
    }
    return texts.join(QLatin1Char(','));
}

TEST_F(PgSessionTest, StatementsSentTogetherTakeOneRoundTripAndAnswerEachInItsOrder) {
    session.execute(QStringLiteral("INSERT INTO t (a, b) VALUES ('x', 1), ('y', 2), ('z', 3)"));
    const std::vector<pg::Statement> reads = {
        {QStringLiteral("SELECT a FROM t WHERE b = $1"), {QStringLiteral("3")}},
        {QStringLiteral("SELECT 'second'"), {}},
        {QStringLiteral("SELECT a FROM t ORDER BY k"), {}},
        {QStringLiteral("SELECT $1::text || $2"), {QStringLiteral("李"), QStringLiteral("四")}},
        {QStringLiteral("SELECT a FROM t WHERE b = $1"), {QStringLiteral("1")}},
        {QStringLiteral("SELECT NULL::text"), {}},
    };
    const QString expected = QStringLiteral("z,second,x|y|z,李四,x,NULL");
    for (const bool writing : {false, true}) {
        SCOPED_TRACE(writing ? "executeTogether" : "readTogether");
        const long long before = session.roundTrips();
        const std::vector<pg::Answer> answers =
            writing ? session.executeTogether(reads) : session.readTogether(reads);
        EXPECT_EQ(session.roundTrips() - before, 1);
        ASSERT_EQ(answers.size(), reads.size());
        EXPECT_EQ(answered(answers), expected);
    }

    // Writes, each with the rows it changed; the second sees what the first did.
    const long long before = session.roundTrips();
    const std::vector<pg::Answer> writes = session.executeTogether({
        {QStringLiteral("INSERT INTO t (a, b) VALUES ($1, 4)"), {QStringLiteral("w")}},
        {QStringLiteral("UPDATE t SET b = b * 10 WHERE b >= 3"), {}},
        {QStringLiteral("DELETE FROM t WHERE a = 'x'"), {}},
        {QStringLiteral("SELECT b FROM t ORDER BY k"), {}},
    });
    EXPECT_EQ(session.roundTrips() - before, 1);
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(writes[0].result.rowsChanged(), 1);
    EXPECT_EQ(writes[1].result.rowsChanged(), 2);
    EXPECT_EQ(writes[2].result.rowsChanged(), 1);
    EXPECT_EQ(answered(writes), QStringLiteral(",,,2|30|40"));
    EXPECT_FALSE(session.inTransaction());
}

// Each statement sent together runs as if sent alone: one that fails has its own failure, with
// the server's message and SQLSTATE, and those before and after it are committed, wherever it
// stands among them.
TEST_F(PgSessionTest, AStatementSentTogetherThatFailsFailsAloneAndTheOthersAreCommitted) {
    struct Case {
        const char* sql;
        std::vector<pg::Value> values;
        const char* state;
        const char* message;
    } cases[] = {
        {"INSERT INTO t (k, a) VALUES (1000, 'again')",
         {},
         "23505",
         "duplicate key value violates unique constraint"},
        {"INSERT INTO t (a, b) VALUES ('divided', 1 / 0)", {}, "22012", "division by zero"},
        {"SELECT 1 / 0", {}, "22012", "division by zero"},
        {"INSERT INTO t (b) VALUES ($1)",
         {QStringLiteral("abc")},
         "22P02",
         "invalid input syntax for type integer"},
        {"SELECT * FROM no_such_table", {}, "42P01", "relation \"no_such_table\" does not exist"},
        {"SELECT 1; DELETE FROM t", {}, "42601", "cannot insert multiple commands"},
    };
    pg::Session other;
    other.open(m_conninfo);
    for (const Case& c : cases) {
        for (size_t failing = 0; failing < 3; ++failing) {
            SCOPED_TRACE(std::string(c.sql) + " at " + std::to_string(failing));
            session.execute(QStringLiteral("TRUNCATE t"));
            session.execute(QStringLiteral("INSERT INTO t (k, a) VALUES (1000, 'held')"));
            std::vector<pg::Statement> statements;
            for (const char* a : {"one", "two"})
                statements.push_back(
                    {QStringLiteral("INSERT INTO t (a) VALUES ($1)"), {QString::fromLatin1(a)}});
            statements.insert(statements.begin() + static_cast<std::ptrdiff_t>(failing),
                              {QString::fromLatin1(c.sql), c.values});
            const long long before = session.roundTrips();
            const std::vector<pg::Answer> answers = session.executeTogether(statements);
            EXPECT_EQ(session.roundTrips() - before, 1);
            ASSERT_EQ(answers.size(), 3u);
            for (size_t i = 0; i < answers.size(); ++i) {
                if (i != failing) {
                    EXPECT_FALSE(answers[i].failure)
                        << i << ": " << answers[i].failure->message().toStdString();
                    EXPECT_EQ(answers[i].result.rowsChanged(), 1) << i;
                    continue;
                }
                ASSERT_TRUE(answers[i].failure);
                EXPECT_EQ(answers[i].failure->sqlState(), QLatin1String(c.state));
                EXPECT_TRUE(answers[i].failure->message().startsWith(QLatin1String(c.message)))
                    << answers[i].failure->message().toStdString();
            }
            EXPECT_FALSE(session.inTransaction());
            // Seen from another connection: both others committed, the failing one wrote nothing.
            EXPECT_EQ(firstColumn(other, QStringLiteral("SELECT a FROM t ORDER BY k")),
                      QStringLiteral("one|two|held"));
        }
    }
}

// A value the server cannot take (a text holding U+0000) fails its own statement only, as it
// would sent alone: the statements sent with it are committed.
TEST_F(PgSessionTest, AValueTheServerCannotTakeFailsOnlyItsOwnStatementAmongThoseSentTogether) {
    std::vector<pg::Answer> answers;
    try {
        answers = session.executeTogether({
            {QStringLiteral("INSERT INTO t (a) VALUES ('one')"), {}},
            {QStringLiteral("INSERT INTO t (a) VALUES ($1)"),
             {QStringLiteral("before") + QChar(u'\0') + QStringLiteral("after")}},
            {QStringLiteral("INSERT INTO t (a) VALUES ('two')"), {}},
        });
    } catch (const pg::Error& e) {
        ADD_FAILURE() << "the whole call failed: " << e.message().toStdString();
    }
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_FALSE(answers[0].failure);
    ASSERT_TRUE(answers[1].failure);
    EXPECT_TRUE(answers[1].failure->message().contains(QStringLiteral("空字符")))
        << answers[1].failure->message().toStdString();
    EXPECT_FALSE(answers[2].failure);
    EXPECT_EQ(firstColumn(session, QStringLiteral("SELECT a FROM t ORDER BY k")),
              QStringLiteral("one|two"));
}

// Statements sent together while the caller's transaction is open are part of it: nothing of
// them is seen by another connection before the COMMIT, and a ROLLBACK takes them all back.
TEST_F(PgSessionTest, StatementsSentTogetherInsideACallersTransactionStayInIt) {
    pg::Session other;
    other.open(m_conninfo);
    const std::vector<pg::Statement> inserts = {
        {QStringLiteral("INSERT INTO t (a) VALUES ('one')"), {}},
        {QStringLiteral("INSERT INTO t (a) VALUES ('two')"), {}},
    };
    struct Case {
        const char* end;
        const char* stored;
    } cases[] = {{"ROLLBACK", ""}, {"COMMIT", "one|two"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.end);
        session.execute(QStringLiteral("TRUNCATE t"));
        session.execute(QStringLiteral("BEGIN"));
        const std::vector<pg::Answer> answers = session.executeTogether(inserts);
        ASSERT_EQ(answers.size(), 2u);
        EXPECT_FALSE(answers[0].failure);
        EXPECT_FALSE(answers[1].failure);
        EXPECT_TRUE(session.inTransaction());
        // The transaction reads its own rows; the other connection sees none yet.
        EXPECT_EQ(
            answered(session.readTogether({{QStringLiteral("SELECT count(*) FROM t"), {}},
                                           {QStringLiteral("SELECT a FROM t ORDER BY k"), {}}})),
            QStringLiteral("2,one|two"));
        EXPECT_TRUE(session.inTransaction());
        EXPECT_EQ(firstColumn(other, QStringLiteral("SELECT count(*) FROM t")),
                  QStringLiteral("0"));
        session.execute(QString::fromLatin1(c.end));
        EXPECT_FALSE(session.inTransaction());
        EXPECT_EQ(firstColumn(other, QStringLiteral("SELECT a FROM t ORDER BY k")),
                  QString::fromLatin1(c.stored));
    }

    // A failure among them fails the transaction: what follows it in the same call is refused,
    // and the ROLLBACK leaves nothing of any of them.
    session.execute(QStringLiteral("TRUNCATE t"));
    session.execute(QStringLiteral("BEGIN"));
    const std::vector<pg::Answer> answers = session.executeTogether({
        {QStringLiteral("INSERT INTO t (a) VALUES ('before')"), {}},
        {QStringLiteral("INSERT INTO t (k) VALUES (1), (1)"), {}},
        {QStringLiteral("INSERT INTO t (a) VALUES ('after')"), {}},
    });
    EXPECT_EQ(answered(answers), QStringLiteral(",!23505,!25P02"));
    EXPECT_TRUE(session.transactionFailed());
    session.execute(QStringLiteral("ROLLBACK"));
    EXPECT_FALSE(session.inTransaction());
    EXPECT_EQ(firstColumn(other, QStringLiteral("SELECT count(*) FROM t")), QStringLiteral("0"));
}

TEST_F(PgSessionTest, TheTextIsUtf8WhateverTheStringOrTheEnvironmentAsk) {
    qputenv("PGCLIENTENCODING", "LATIN1");
    pg::Session other;
    other.open(m_conninfo + QStringLiteral(" client_encoding=SQL_ASCII"));
    qunsetenv("PGCLIENTENCODING");
    EXPECT_EQ(firstColumn(other, QStringLiteral("SHOW client_encoding")), QStringLiteral("UTF8"));
    other.execute(QStringLiteral("INSERT INTO t (a) VALUES ($1)"), {QStringLiteral("李四")});
    EXPECT_EQ(firstColumn(session, QStringLiteral("SELECT a FROM t")), QStringLiteral("李四"));
    EXPECT_EQ(firstColumn(session, QStringLiteral("SELECT octet_length(a) FROM t")),
              QStringLiteral("6"));
}

// The settings a session's connection runs with, as libpq reports them: "keyword=value" for each
// of the bounded waits, joined by " ".
QString boundedWaitsOf(pg::Session& session) {
    QStringList settings;
    PQconninfoOption* options = PQconninfo(session.handle());
    for (const char* keyword : {"connect_timeout", "keepalives", "keepalives_idle",
                                "keepalives_interval", "keepalives_count", "tcp_user_timeout"}) {
        for (const PQconninfoOption* o = options; o && o->keyword; ++o)
            if (std::strcmp(o->keyword, keyword) == 0)
                settings << QStringLiteral("%1=%2").arg(QLatin1String(keyword),
                                                        QLatin1String(o->val ? o->val : ""));
    }
    PQconninfoFree(options);
    return settings.join(QLatin1Char(' '));
}

// A silent link is given up within about 15 s, unless the notebook's string, the environment or a
// service says how long to wait: those settings win, each on its own.
TEST_F(PgSessionTest, WaitsOnASilentLinkAreBoundedUnlessTheUserSaysOtherwise) {
    const QString bounded =
        QStringLiteral("connect_timeout=10 keepalives=1 keepalives_idle=5 keepalives_interval=2 "
                       "keepalives_count=3 tcp_user_timeout=10000");
    const ServiceFile service(QStringLiteral("tandemry_test"), m_database);
    struct Case {
        QString conninfo;
        const char* variable; // set to `value` while the session opens
        const char* value;
        QString expected;
    } cases[] = {
        {m_conninfo, nullptr, nullptr, bounded},
        {m_conninfo + QStringLiteral(" keepalives_idle=60 tcp_user_timeout=0"), nullptr, nullptr,
         QStringLiteral("connect_timeout=10 keepalives=1 keepalives_idle=60 keepalives_interval=2 "
                        "keepalives_count=3 tcp_user_timeout=0")},
        {tlsUri(QStringLiteral("tandemry"), m_database, QStringLiteral("&connect_timeout=3")),
         nullptr, nullptr,
         QStringLiteral("connect_timeout=3 keepalives=1 keepalives_idle=5 keepalives_interval=2 "
                        "keepalives_count=3 tcp_user_timeout=10000")},
        {m_conninfo, "PGCONNECT_TIMEOUT", "30",
         QStringLiteral("connect_timeout=30 keepalives=1 keepalives_idle=5 keepalives_interval=2 "
                        "keepalives_count=3 tcp_user_timeout=10000")},
        // A service's file may set any of them: the session adds none.
        {QStringLiteral("service=tandemry_test"), nullptr, nullptr,
         QStringLiteral("connect_timeout= keepalives= keepalives_idle= keepalives_interval= "
                        "keepalives_count= tcp_user_timeout=")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.conninfo.toStdString());
        if (c.variable)
            qputenv(c.variable, c.value);
        pg::Session other;
        ASSERT_NO_THROW(other.open(c.conninfo));
        if (c.variable)
            qunsetenv(c.variable);
        EXPECT_EQ(boundedWaitsOf(other), c.expected);
    }
}

TEST_F(PgSessionTest, ALockHeldByAnotherSessionFailsAfterTheWait) {
    EXPECT_EQ(firstColumn(session, QStringLiteral("SHOW lock_timeout")), QStringLiteral("4s"));
    session.execute(QStringLiteral("INSERT INTO t (a) VALUES ('row')"));
    pg::Session holder;
    holder.open(m_conninfo);
    holder.execute(QStringLiteral("BEGIN"));
    holder.execute(QStringLiteral("UPDATE t SET a = 'held' WHERE k = 1"));
    try {
        session.execute(QStringLiteral("UPDATE t SET a = 'mine' WHERE k = 1"));
        ADD_FAILURE() << "the update went through a row lock";
    } catch (const pg::Error& e) {
        EXPECT_EQ(e.sqlState(), QStringLiteral("55P03"));
        EXPECT_EQ(e.message(), QStringLiteral("canceling statement due to lock timeout"));
    }
    holder.execute(QStringLiteral("ROLLBACK"));
    EXPECT_EQ(session.execute(QStringLiteral("UPDATE t SET a = 'mine' WHERE k = 1")).rowsChanged(),
              1);
    EXPECT_EQ(firstColumn(holder, QStringLiteral("SELECT a FROM t")), QStringLiteral("mine"));
}

// The session's settings go with each transaction, in the same round trip as the statement
// that begins it, and nothing stays in the server's session: a pooler in transaction mode may
// hand the next transaction to another server process. Each way a transaction begins: a statement
// of its own, statements sent together, a BEGIN (with transaction modes, which must come before
// any query), a statement that runs outside any transaction.
TEST_F(PgSessionTest, TheSettingsHoldForEachTransactionAndNoneStaysInTheServersSession) {
    pg::Session reader;
    reader.open(m_conninfo, {{"extra_float_digits", "0"}, {"transaction_read_only", "on"}});
    const QString shown = QStringLiteral(
        "SELECT current_setting('lock_timeout') || ' ' || current_setting('extra_float_digits') "
        "|| ' ' || current_setting('transaction_read_only') || ' ' || (0.1::float8 * 3)::text");
    const QString expected = QStringLiteral("4s 0 on 0.3");
    const long long before = reader.roundTrips();
    EXPECT_EQ(firstColumn(reader, shown), expected);
    for (const pg::Answer& answer : reader.readTogether({{shown, {}}, {shown, {}}})) {
        ASSERT_FALSE(answer.failure) << answer.failure->message().toStdString();
        EXPECT_EQ(answer.result.text(0, 0), expected);
    }
    EXPECT_EQ(reader.roundTrips() - before, 2);
    for (const char* begin : {"BEGIN", "BEGIN ISOLATION LEVEL REPEATABLE READ",
                              "START TRANSACTION ISOLATION LEVEL SERIALIZABLE"}) {
        SCOPED_TRACE(begin);
        reader.execute(QString::fromLatin1(begin));
        EXPECT_EQ(firstColumn(reader, shown), expected);
        EXPECT_THROW(reader.execute(QStringLiteral("INSERT INTO t (a) VALUES ('written')")),
                     pg::Error);
        reader.execute(QStringLiteral("ROLLBACK"));
    }
    // Together: a transaction begun and ended among statements of their own.
    const std::vector<pg::Answer> together =
        reader.readTogether({{QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ"), {}},
                             {shown, {}},
                             {QStringLiteral("COMMIT"), {}},
                             {shown, {}}});
    for (const pg::Answer& answer : together)
        ASSERT_FALSE(answer.failure) << answer.failure->message().toStdString();
    EXPECT_EQ(together[1].result.text(0, 0), expected);
    EXPECT_EQ(together[3].result.text(0, 0), expected);
    EXPECT_NO_THROW(reader.execute(QStringLiteral("VACUUM t")));
    EXPECT_THROW(reader.executeScript("SELECT 1; INSERT INTO t (a) VALUES ('written')"), pg::Error);

    // The server's session holds none of it: asked without the session's settings, it shows
    // the server's defaults.
    const std::unique_ptr<PGresult, void (*)(PGresult*)> raw(
        PQexec(reader.handle(), "SELECT current_setting('lock_timeout') || ' ' || "
                                "current_setting('extra_float_digits') || ' ' || "
                                "current_setting('transaction_read_only')"),
        PQclear);
    ASSERT_EQ(PQresultStatus(raw.get()), PGRES_TUPLES_OK) << PQresultErrorMessage(raw.get());
    EXPECT_STREQ(PQgetvalue(raw.get(), 0, 0), "0 1 off");
    EXPECT_EQ(firstColumn(session, QStringLiteral("SELECT count(*) FROM t")), QStringLiteral("0"));
}

TEST_F(PgSessionTest, TheReadOnlyStatementRefusesWritesStopsAtItsLimitAndLeavesNoTransaction) {
    session.execute(QStringLiteral("INSERT INTO t (a) VALUES ('kept')"));
    struct Case {
        const char* sql;
        const char* state;
    } cases[] = {
        {"INSERT INTO t (a) VALUES ('written')", "25006"},
        {"UPDATE t SET a = 'changed'", "25006"},
        {"SELECT pg_sleep(60)", "57014"},
        {"SELECT 1.0 / 0.0", "22012"},
        {"SELECT * FROM no_such_table", "42P01"},
    };
    for (const Case& c : cases) {
        try {
            session.executeReadOnly(QString::fromLatin1(c.sql), {}, 200);
            ADD_FAILURE() << c.sql;
        } catch (const pg::Error& e) {
            EXPECT_EQ(e.sqlState(), QLatin1String(c.state))
                << c.sql << ": " << e.message().toStdString();
        }
        EXPECT_EQ(PQtransactionStatus(session.handle()), PQTRANS_IDLE) << c.sql;
    }
    const pg::Result read = session.executeReadOnly(QStringLiteral("SELECT a FROM t WHERE a = $1"),
                                                    {QStringLiteral("kept")}, 200);
    ASSERT_EQ(read.rows(), 1);
    EXPECT_EQ(PQtransactionStatus(session.handle()), PQTRANS_IDLE);
    EXPECT_EQ(firstColumn(session, QStringLiteral("SELECT a FROM t")), QStringLiteral("kept"));
    // The limit was the statement's only: the session has none.
    EXPECT_EQ(firstColumn(session, QStringLiteral("SHOW statement_timeout")), QStringLiteral("0"));
}

// The read-only statement goes with its transaction in one round trip, and whatever fails leaves
// the session as before: no transaction, not read-only, no limit, and the next write committed.
TEST_F(PgSessionTest, TheReadOnlyStatementTakesOneRoundTripAndAFailureLeavesTheSessionAsBefore) {
    session.execute(QStringLiteral("INSERT INTO t (a, b) VALUES ('kept', 7)"));
    const long long before = session.roundTrips();
    const pg::Result read = session.executeReadOnly(
        QStringLiteral("SELECT a, b FROM t WHERE b = $1"), {QStringLiteral("7")}, 1000);
    EXPECT_EQ(session.roundTrips() - before, 1);
    ASSERT_EQ(read.rows(), 1);
    EXPECT_EQ(read.columns(), 2);
    EXPECT_EQ(read.text(0, 0), QStringLiteral("kept"));
    EXPECT_EQ(read.text(0, 1), QStringLiteral("7"));

    pg::Session other;
    other.open(m_conninfo);
    const char* failing[] = {
        "INSERT INTO t (a) VALUES ('written')", "SELECT pg_sleep(60)", "SELECT 1 / 0",
        "SELECT * FROM no_such_table",          "SELECT 1; SELECT 2",
    };
    int written = 0;
    for (const char* sql : failing) {
        SCOPED_TRACE(sql);
        EXPECT_THROW(session.executeReadOnly(QString::fromLatin1(sql), {}, 200), pg::Error);
        EXPECT_FALSE(session.inTransaction());
        EXPECT_EQ(firstColumn(session, QStringLiteral("SHOW transaction_read_only")),
                  QStringLiteral("off"));
        EXPECT_EQ(firstColumn(session, QStringLiteral("SHOW statement_timeout")),
                  QStringLiteral("0"));
        // Committed at once: another connection sees it.
        session.execute(QStringLiteral("INSERT INTO t (a) VALUES ('next')"));
        ++written;
        EXPECT_EQ(firstColumn(other, QStringLiteral("SELECT count(*) FROM t WHERE a = 'next'")),
                  QString::number(written));
    }
    EXPECT_EQ(firstColumn(other, QStringLiteral("SELECT count(*) FROM t WHERE a = 'written'")),
              QStringLiteral("0"));
}

TEST_F(PgSessionTest, TheFormulaStatementDividesInFloatingPointAndAZeroDivisorIsTheServersError) {
    session.executeScript(schema::kCreateTablesPostgres);
    session.execute(QStringLiteral("INSERT INTO parameter_talbe (Formula) VALUES ('x')"));
    const pg::Result result = session.executeReadOnly(schema::formulaStatement(u"(5+1)/4 - -1"), {},
                                                      Connection::kBusyWaitMs);
    ASSERT_EQ(result.rows(), 1);
    EXPECT_EQ(result.columnName(0), QStringLiteral("computed_columns"));
    EXPECT_DOUBLE_EQ(result.text(0, 0)->toDouble(), 2.5);
    try {
        session.executeReadOnly(schema::formulaStatement(u"5/(2-2)"), {}, Connection::kBusyWaitMs);
        ADD_FAILURE() << "a division by zero gave a value";
    } catch (const pg::Error& e) {
        EXPECT_EQ(e.sqlState(), QStringLiteral("22012"));
        EXPECT_EQ(e.message(), QStringLiteral("division by zero"));
    }
}

// Run by the test below in a program of its own, which it kills.
TEST(PgClusterLife, DISABLED_HoldsAClusterUntilKilled) {
    tests::PgCluster cluster;
    cluster.start();
    std::printf("cluster %d %s\n", static_cast<int>(cluster.postmaster()),
                cluster.folder().c_str());
    std::fflush(stdout);
    ::sleep(600);
}

bool gone(pid_t pid) {
    // A postmaster whose parent was killed may linger as a zombie until init reaps it.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    return !stat.open(QIODevice::ReadOnly) || stat.readAll().contains(") Z ");
}

TEST(PgClusterLife, AKilledTestProgramTakesItsServerWithIt) {
    QProcess program;
    program.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--gtest_filter=PgClusterLife.DISABLED_HoldsAClusterUntilKilled"),
                   QStringLiteral("--gtest_also_run_disabled_tests")});
    QStringList fields;
    while (fields.isEmpty() && program.waitForReadyRead(120000)) {
        while (program.canReadLine()) {
            const QString line = QString::fromUtf8(program.readLine()).trimmed();
            if (line.startsWith(QLatin1String("cluster ")))
                fields = line.split(QLatin1Char(' '));
        }
    }
    ASSERT_EQ(fields.size(), 3) << program.readAllStandardError().toStdString();
    const pid_t postmaster = fields[1].toInt();
    const QString folder = fields[2];
    ASSERT_FALSE(gone(postmaster));
    program.kill();
    program.waitForFinished();
    for (int i = 0; i < 300 && !gone(postmaster); ++i)
        QThread::msleep(100);
    EXPECT_TRUE(gone(postmaster)) << "postgres outlived its test program";
    tests::PgCluster::removeAbandonedFolders();
    EXPECT_FALSE(QFileInfo::exists(folder));
}

// The cluster as a team's server is reached: TCP on 127.0.0.1 only with TLS, and a certificate
// that a client checking it against the cluster's CA accepts for "localhost" only.
TEST(PgClusterTls, TcpWithoutTlsIsRefusedAndACheckedCertificateIsAccepted) {
    const QString port = QString::number(pgCluster().port());
    const QString caFile = pgCluster().caFile();
    // A CA of another server's, which did not sign this one's certificate.
    QTemporaryDir other;
    const QString otherCa = other.filePath(QStringLiteral("other-ca.crt"));
    ASSERT_EQ(
        QProcess::execute(
            QStringLiteral(TANDEMRY_OPENSSL),
            {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-new"),
             QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
             QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-noenc"),
             QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"),
             QStringLiteral("/CN=Another CA"), QStringLiteral("-keyout"),
             other.filePath(QStringLiteral("other-ca.key")), QStringLiteral("-out"), otherCa}),
        0);
    const struct Case {
        QString conninfo;
        QString reason; // empty: it connects
    } cases[] = {
        {pgCluster().conninfo(), QString()},
        {QStringLiteral("host=127.0.0.1 port=%1 dbname=postgres user=tandemry sslmode=disable")
             .arg(port),
         QStringLiteral("no pg_hba.conf entry for host \"127.0.0.1\", user \"tandemry\", "
                        "database \"postgres\", no encryption")},
        // The certificate names localhost, not the address.
        {QStringLiteral("host=127.0.0.1 port=%1 dbname=postgres user=tandemry "
                        "sslmode=verify-full sslrootcert=%2")
             .arg(port, caFile),
         QStringLiteral("does not match host name \"127.0.0.1\"")},
        // A CA the server's certificate does not come from.
        {QStringLiteral("host=localhost hostaddr=127.0.0.1 port=%1 dbname=postgres "
                        "user=tandemry sslmode=verify-full sslrootcert=%2")
             .arg(port, otherCa),
         QStringLiteral("certificate verify failed")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.conninfo.toStdString());
        pg::Session session;
        try {
            session.open(c.conninfo);
            EXPECT_TRUE(c.reason.isEmpty()) << "connected";
            EXPECT_EQ(firstColumn(session, QStringLiteral("SELECT ssl FROM pg_stat_ssl "
                                                          "WHERE pid = pg_backend_pid()")),
                      QStringLiteral("t"));
            EXPECT_EQ(session.serverHost(), QStringLiteral("localhost"));
        } catch (const pg::Error& e) {
            EXPECT_FALSE(c.reason.isEmpty()) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(c.reason)) << e.message().toStdString();
        }
    }
}

// A restart as an update or a failover does it: the open session ends with the server's word,
// and the server comes back on the same port and socket with what it held.
TEST(PgClusterLife, ARestartEndsOpenSessionsAndTheServerComesBackWithItsData) {
    tests::PgCluster& cluster = pgCluster();
    const QString database = cluster.createDatabase();
    pg::Session before;
    before.open(cluster.conninfo(database));
    before.execute(QStringLiteral("CREATE TABLE kept (a text)"));
    before.execute(QStringLiteral("INSERT INTO kept VALUES ('row')"));
    const pid_t postmaster = cluster.postmaster();
    const int port = cluster.port();

    cluster.restart();
    EXPECT_TRUE(cluster.running());
    EXPECT_NE(cluster.postmaster(), postmaster);
    EXPECT_EQ(cluster.port(), port);
    // Seen through libpq itself: the session would make its connection again.
    PGresult* result = PQexec(before.handle(), "SELECT 1");
    EXPECT_NE(PQresultStatus(result), PGRES_TUPLES_OK);
    PQclear(result);
    EXPECT_EQ(PQstatus(before.handle()), CONNECTION_BAD);
    for (const QString& conninfo : {cluster.conninfo(database), cluster.socketConninfo(database)}) {
        pg::Session after;
        ASSERT_NO_THROW(after.open(conninfo)) << conninfo.toStdString();
        EXPECT_EQ(firstColumn(after, QStringLiteral("SELECT a FROM kept")), QStringLiteral("row"));
    }

    // Stopped, the server refuses; started again, it serves on the same port.
    cluster.stopServer();
    EXPECT_FALSE(cluster.running());
    pg::Session away;
    try {
        away.open(cluster.conninfo(database));
        ADD_FAILURE() << "connected to a stopped server";
    } catch (const pg::Error& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("Connection refused")))
            << e.message().toStdString();
    }
    cluster.startServer();
    EXPECT_EQ(cluster.port(), port);
    pg::Session back;
    ASSERT_NO_THROW(back.open(cluster.conninfo(database)));
    EXPECT_EQ(firstColumn(back, QStringLiteral("SELECT a FROM kept")), QStringLiteral("row"));
}

TEST(PgSession, AClosedSessionRaisesTheClosedError) {
    pg::Session session;
    try {
        session.execute(QStringLiteral("SELECT 1"));
        ADD_FAILURE();
    } catch (const ComError& e) {
        EXPECT_EQ(e.resultCode(), hr::CLOSED);
    }
}

} // namespace
