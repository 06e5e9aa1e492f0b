// A write changes exactly the row it was made on, or nothing and says why: a row another program
// changed or deleted meanwhile is read again, a file's own constraints and triggers cannot widen
// or drop a write unnoticed, a transaction keeps all of its changes or none, and on the server a
// row lock or a value the column cannot hold fails the write.
#include "data/connection.h"
#include "data/pg_engine.h"
#include "data/pg_session.h"
#include "data/recordset.h"
#include "data/schema.h"
#include "data/sqlite_engine.h"
#include "data/transaction.h"
#include "helpers/data_fixture.h"
#include "helpers/support.h"
#include <QByteArray>
#include <QElapsedTimer>
#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

using support::Engine;

class WriteTest : public support::DataTest {};
// The file's own cases: its constraints, triggers and rowid.
class FileWriteTest : public support::DataTest {};

INSTANTIATE_TEST_SUITE_P(SQLite, WriteTest, ::testing::Values(Engine::SQLite));
INSTANTIATE_TEST_SUITE_P(PostgreSQL, WriteTest, ::testing::Values(Engine::PostgreSQL));
INSTANTIATE_TEST_SUITE_P(SQLite, FileWriteTest, ::testing::Values(Engine::SQLite));

using support::TempDatabase;

TEST_P(WriteTest, RowChangedOrDeletedByAnotherProgramMakesTheWriteFail) {
    db.exec("INSERT INTO Content_list (auto_title) VALUES ('a'),('b')");
    Recordset rs;
    rs.Open(QString::fromLatin1(schema::kSelectContent), connection);
    db.exec("UPDATE Content_list SET auto_title = 'changed' WHERE auto_title = 'a'");
    db.exec("DELETE FROM Content_list WHERE auto_title = 'b'");
    rs.MoveFirst();
    rs.PutCollect(QStringLiteral("auto_title"), QStringLiteral("mine"));
    EXPECT_THROW(rs.Update(), ComError);
    rs.MoveNext();
    EXPECT_THROW(rs.Delete(), ComError);
    EXPECT_EQ(db.query("SELECT auto_title FROM Content_list"), QStringLiteral("changed"));
}

// Another program changes one row and deletes another, in each table: the write of each fails
// once, saying which, and the recordset then holds the row as the file does, so that the next
// write works on it.
TEST_P(WriteTest, EveryTableReadsAgainARowAnotherProgramChangedOrDeleted) {
    const QString changed =
        QStringLiteral("注意：此记录已被其他用户修改，现已重新读取，请重新操作！");
    const QString deleted = QStringLiteral("注意：此记录已被其他用户删除！");
    const struct Case {
        const char* select;
        const char* table;
        const char* column;
    } cases[] = {
        {schema::kSelectUsers, "Users_table", "user_name"},
        {schema::kSelectParameters, "parameter_talbe", "Formula"},
        {schema::kSelectDetailed, "Detailed_list", "project_content"},
        {schema::kSelectContent, "Content_list", "auto_title"},
        {schema::kSelectScore, "Score_table", "Character_Content"},
    };
    const auto message = [](const std::function<void()>& write) {
        try {
            write();
            return QStringLiteral("written");
        } catch (const ComError& e) {
            return e.message();
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        const QString column = QString::fromLatin1(c.column);
        const QString stored = QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
                                   .arg(column, c.table, db.rowKey(c.table));
        db.exec(QStringLiteral("INSERT INTO %1 (%2) VALUES ('one'), ('two'), ('three')")
                    .arg(c.table, column));
        Recordset rs;
        rs.Open(QString::fromLatin1(c.select), connection);
        db.exec(
            QStringLiteral("UPDATE %1 SET %2 = 'theirs' WHERE %2 = 'one'").arg(c.table, column));
        db.exec(QStringLiteral("DELETE FROM %1 WHERE %2 = 'two'").arg(c.table, column));
        db.exec(
            QStringLiteral("UPDATE %1 SET %2 = 'changed' WHERE %2 = 'three'").arg(c.table, column));

        rs.MoveFirst();
        const auto put = [&] {
            rs.PutCollect(column, QStringLiteral("mine"));
            rs.Update();
        };
        EXPECT_EQ(message(put), changed);
        EXPECT_EQ(rs.GetCollect(column), QStringLiteral("theirs")) << "the row as it is now";
        EXPECT_EQ(message(put), QStringLiteral("written"));

        rs.MoveNext();
        EXPECT_EQ(message([&] { rs.Delete(); }), deleted);
        EXPECT_EQ(rs.RecordCount(), 2);
        rs.MoveNext(); // the row after the one gone
        EXPECT_EQ(rs.GetCollect(column), QStringLiteral("three"));
        EXPECT_EQ(message([&] { rs.Delete(); }), changed);
        EXPECT_EQ(rs.GetCollect(column), QStringLiteral("changed"));
        EXPECT_EQ(message([&] { rs.Delete(); }), QStringLiteral("written"));

        EXPECT_EQ(scan(rs, c.column), QStringLiteral("mine"));
        EXPECT_EQ(db.query(stored), QStringLiteral("mine"));
        db.exec(QStringLiteral("DELETE FROM %1").arg(c.table));
    }
}

// A file's own constraints and triggers cannot make a write change another row than its own, or
// none while it reports success: each such write fails with a message, and the rows held and the
// file stay as they were.
TEST_P(FileWriteTest, AWriteChangesExactlyItsOwnRowOrNothing) {
    const QString notWritten =
        QStringLiteral("注意：数据库没有按要求保存此记录，本次操作没有生效！");
    const QString uniqueFailed =
        QStringLiteral("UNIQUE constraint failed: Content_list.auto_title");
    const struct Case {
        const char* what;
        const char* table;   // Content_list as the file defines it; nullptr: as made
        const char* trigger; // made after the open, as another program could
        enum { Add, Modify, Remove } write;
        QString message;
    } cases[] = {
        {"an add the file ignores as a duplicate",
         "Automatic_numbering INTEGER PRIMARY KEY, auto_title TEXT UNIQUE ON CONFLICT IGNORE, "
         "auto_content TEXT",
         nullptr, Case::Add, uniqueFailed},
        {"an add that would replace another row",
         "Automatic_numbering INTEGER PRIMARY KEY, auto_title TEXT UNIQUE ON CONFLICT REPLACE, "
         "auto_content TEXT",
         nullptr, Case::Add, uniqueFailed},
        {"a modify that would replace another row",
         "Automatic_numbering INTEGER PRIMARY KEY, auto_title TEXT UNIQUE ON CONFLICT REPLACE, "
         "auto_content TEXT",
         nullptr, Case::Modify, uniqueFailed},
        {"an add a trigger drops", nullptr,
         "BEFORE INSERT ON Content_list BEGIN SELECT RAISE(IGNORE); END", Case::Add, notWritten},
        {"a modify a trigger drops", nullptr,
         "BEFORE UPDATE ON Content_list BEGIN SELECT RAISE(IGNORE); END", Case::Modify, notWritten},
        {"a delete a trigger drops", nullptr,
         "BEFORE DELETE ON Content_list BEGIN SELECT RAISE(IGNORE); END", Case::Remove, notWritten},
        // "rowid" names a column here, so that a write meant for one row matches its twin too.
        {"a modify that would change a twin as well",
         "Automatic_numbering INTEGER, rowid TEXT, auto_title TEXT, auto_content TEXT", nullptr,
         Case::Modify, notWritten},
        {"a delete that would delete a twin as well",
         "Automatic_numbering INTEGER, rowid TEXT, auto_title TEXT, auto_content TEXT", nullptr,
         Case::Remove, notWritten},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        support::TempDatabase file;
        if (c.table)
            file.exec(QStringLiteral("DROP TABLE Content_list; CREATE TABLE Content_list (%1)")
                          .arg(QString::fromLatin1(c.table)));
        const bool twins = QByteArray(c.table ? c.table : "").contains("rowid");
        file.exec(twins ? "INSERT INTO Content_list VALUES (1, '1', 'a', 'x'), (1, '1', 'a', 'x')"
                        : "INSERT INTO Content_list (auto_title, auto_content) VALUES ('a', 'x'), "
                          "('b', 'y')");
        const QString before = file.query("SELECT auto_title || auto_content FROM Content_list "
                                          "ORDER BY auto_title, auto_content");
        Connection own;
        own.Open(file.file());
        Recordset rs;
        rs.Open(QString::fromLatin1(schema::kSelectContent), own);
        // Another row made last through this connection, whose key an ignored add would reuse.
        rs.AddNew();
        rs.PutCollect(QStringLiteral("auto_title"), QStringLiteral("c"));
        rs.PutCollect(QStringLiteral("auto_content"), QStringLiteral("z"));
        rs.Update();
        if (c.trigger)
            file.exec(QStringLiteral("CREATE TRIGGER t ") + QString::fromLatin1(c.trigger));
        const QString held = scan(rs, "auto_content");
        rs.MoveFirst();
        try {
            switch (c.write) {
            case Case::Add:
                rs.AddNew();
                rs.PutCollect(QStringLiteral("auto_title"), QStringLiteral("a"));
                rs.PutCollect(QStringLiteral("auto_content"), QStringLiteral("new"));
                break;
            case Case::Modify:
                if (!twins)
                    rs.MoveNext(); // "b", made "a" as the first row is
                rs.PutCollect(QStringLiteral("auto_title"), QStringLiteral("a"));
                rs.PutCollect(QStringLiteral("auto_content"), QStringLiteral("new"));
                break;
            case Case::Remove:
                rs.Delete();
                break;
            }
            rs.Update();
            ADD_FAILURE() << "reported as done";
        } catch (const ComError& e) {
            EXPECT_EQ(e.message(), c.message);
        }
        EXPECT_EQ(scan(rs, "auto_content"), held);
        EXPECT_EQ(file.query("SELECT auto_title || auto_content FROM Content_list WHERE "
                             "auto_title <> 'c' ORDER BY auto_title, auto_content"),
                  before);
        EXPECT_TRUE(sqlite3_get_autocommit(own.engineAs<SqliteEngine>().handle()))
            << "a write left a transaction open";
    }
}

// The deletion of a user and its rows is one change: without Commit, or after a statement that
// failed, none of it is kept; with Commit all of it.
TEST_P(WriteTest, ATransactionKeepsAllOfItsChangesOrNone) {
    db.exec("INSERT INTO Users_table (user_name, user_pwd) VALUES ('a', '1'), ('b', '2')");
    db.exec("INSERT INTO Content_list (user_name) VALUES ('a'), ('b'), ('a')");
    const QString users = QStringLiteral("SELECT user_name FROM Users_table ORDER BY %1")
                              .arg(db.rowKey(QStringLiteral("Users_table")));
    const QString contents = QStringLiteral("SELECT user_name FROM Content_list ORDER BY %1")
                                 .arg(db.rowKey(QStringLiteral("Content_list")));
    const auto deleteUserA = [&](Recordset& rs) {
        rs.MoveFirst();
        rs.Delete();
        EXPECT_EQ(connection.Execute(QString::fromLatin1(schema::kDeleteUserContents),
                                     {QStringLiteral("a")}),
                  2);
    };
    {
        Recordset rs;
        rs.Open(QString::fromLatin1(schema::kSelectUsers), connection);
        Transaction transaction(connection);
        deleteUserA(rs);
    }
    EXPECT_EQ(db.query(users), QStringLiteral("a|b"));
    EXPECT_EQ(db.query(contents), QStringLiteral("a|b|a"));
    {
        Recordset rs;
        rs.Open(QString::fromLatin1(schema::kSelectUsers), connection);
        Transaction transaction(connection);
        deleteUserA(rs);
        EXPECT_THROW(connection.Execute(QStringLiteral("DELETE FROM no_such_table")), ComError);
    }
    EXPECT_EQ(db.query(users), QStringLiteral("a|b"));
    EXPECT_EQ(db.query(contents), QStringLiteral("a|b|a"));
    {
        Recordset rs;
        rs.Open(QString::fromLatin1(schema::kSelectUsers), connection);
        Transaction transaction(connection);
        deleteUserA(rs);
        transaction.Commit();
    }
    EXPECT_EQ(db.query(users), QStringLiteral("b"));
    EXPECT_EQ(db.query(contents), QStringLiteral("b"));
    // Each statement is its own change again.
    EXPECT_EQ(
        connection.Execute(QString::fromLatin1(schema::kDeleteUserContents), {QStringLiteral("b")}),
        1);
    EXPECT_EQ(db.query(contents), QString());
}

// The server holds a row lock for a transaction's life; a write that meets one waits as long as
// on the file, then fails with the server's message and changes nothing, and the next write,
// once the lock is gone, works.
// The row an update stored comes back with the update's answer: the recordset holds it as the
// server made it (here a trigger of the server's administrator), in one round trip.
TEST(PostgreSQLWrite, AnUpdatedRowIsHeldAsTheServerStoredIt) {
    TempDatabase db(Engine::PostgreSQL);
    db.exec("INSERT INTO Content_list (auto_title, auto_content) VALUES ('a', 'x');"
            "CREATE FUNCTION shout() RETURNS trigger LANGUAGE plpgsql AS "
            "$$BEGIN NEW.auto_title := upper(NEW.auto_title); RETURN NEW; END$$;"
            "CREATE TRIGGER shout BEFORE UPDATE ON Content_list FOR EACH ROW "
            "EXECUTE FUNCTION shout()");
    Connection connection;
    connection.Open(db.notebook());
    Recordset rs;
    rs.Open(QString::fromLatin1(schema::kSelectContent), connection);
    rs.MoveFirst();
    rs.PutCollect(QStringLiteral("auto_title"), QStringLiteral("mine"));
    const long long before = connection.engineAs<PgEngine>().session().roundTrips();
    rs.Update();
    EXPECT_EQ(connection.engineAs<PgEngine>().session().roundTrips() - before, 1);
    EXPECT_EQ(rs.GetCollect(QStringLiteral("auto_title")), QStringLiteral("MINE"));
    EXPECT_EQ(rs.GetCollect(QStringLiteral("auto_content")), QStringLiteral("x"));
    // The next write starts from the row as stored, so it meets no conflict.
    rs.PutCollect(QStringLiteral("auto_content"), QStringLiteral("y"));
    rs.Update();
    EXPECT_EQ(db.query("SELECT auto_title || auto_content FROM Content_list"),
              QStringLiteral("MINEy"));
}

TEST(PostgreSQLWrite, AWriteMeetingAnotherSessionsRowLockFailsAfterTheWait) {
    TempDatabase db(Engine::PostgreSQL);
    db.exec("INSERT INTO Content_list (auto_title) VALUES ('a'), ('b')");
    Connection connection;
    connection.Open(db.notebook());
    Recordset rs;
    rs.Open(QString::fromLatin1(schema::kSelectContent), connection);
    pg::Session holder;
    holder.open(db.notebook());
    const auto expectLockWaitFailure = [&](const std::function<void()>& write) {
        holder.execute(QStringLiteral("BEGIN"));
        holder.execute(QStringLiteral("UPDATE Content_list SET auto_content = 'held'"));
        QElapsedTimer waited;
        waited.start();
        try {
            write();
            ADD_FAILURE() << "the write went through a row lock";
        } catch (const pg::Error& e) {
            EXPECT_EQ(e.sqlState(), QStringLiteral("55P03"));
            EXPECT_EQ(e.message(), QStringLiteral("canceling statement due to lock timeout"));
        }
        EXPECT_GE(waited.elapsed(), Connection::kBusyWaitMs - 50);
        holder.execute(QStringLiteral("ROLLBACK"));
    };
    rs.MoveFirst();
    expectLockWaitFailure([&] {
        rs.PutCollect(QStringLiteral("auto_title"), QStringLiteral("mine"));
        rs.Update();
    });
    rs.MoveNext();
    expectLockWaitFailure([&] { rs.Delete(); });
    EXPECT_EQ(db.query("SELECT auto_title FROM Content_list ORDER BY Automatic_numbering"),
              QStringLiteral("a|b"));
    EXPECT_EQ(db.query("SELECT count(auto_content) FROM Content_list"), QStringLiteral("0"));
    rs.Delete();
    rs.MoveFirst();
    rs.PutCollect(QStringLiteral("auto_title"), QStringLiteral("mine"));
    rs.Update();
    EXPECT_EQ(db.query("SELECT auto_title FROM Content_list"), QStringLiteral("mine"));
}

// On the server, a text that is no number cannot go into an integer column (the file keeps it as
// a text): the server's message, and nothing written. The dialogs put only integers there.
TEST(PostgreSQLWrite, ATextThatIsNoNumberInAnIntegerColumnIsTheServersError) {
    TempDatabase db(Engine::PostgreSQL);
    Connection connection;
    connection.Open(db.notebook());
    Recordset rs;
    rs.Open(QString::fromLatin1(schema::kSelectScore), connection);
    rs.AddNew();
    rs.PutCollect(QStringLiteral("Character_Content"), QStringLiteral("x"));
    rs.PutCollect(QStringLiteral("Character_Score"), QStringLiteral("abc"));
    try {
        rs.Update();
        ADD_FAILURE() << "stored";
    } catch (const pg::Error& e) {
        EXPECT_EQ(e.sqlState(), QStringLiteral("22P02"));
        EXPECT_EQ(e.message(), QStringLiteral("invalid input syntax for type integer: \"abc\""));
    }
    EXPECT_TRUE(rs.BOF());
    EXPECT_EQ(db.query("SELECT count(*) FROM Score_table"), QStringLiteral("0"));
    rs.AddNew();
    rs.PutCollect(QStringLiteral("Character_Score"), QStringLiteral(" 12 "));
    rs.PutCollect(QStringLiteral("Good_or_bad"), qint32(-1));
    rs.Update();
    EXPECT_EQ(rs.GetCollect(QStringLiteral("Character_Score")), QStringLiteral("12"));
    EXPECT_EQ(db.query("SELECT Character_Score + Good_or_bad FROM Score_table"),
              QStringLiteral("11"));
}

// A statement that failed inside a transaction ends it on the server: Commit says so and keeps
// nothing.
TEST(PostgreSQLWrite, ACommitAfterAFailedStatementFailsAndKeepsNothing) {
    TempDatabase db(Engine::PostgreSQL);
    db.exec("INSERT INTO Content_list (auto_title) VALUES ('a')");
    Connection connection;
    connection.Open(db.notebook());
    {
        Transaction transaction(connection);
        connection.Execute(QStringLiteral("DELETE FROM Content_list"));
        EXPECT_THROW(connection.Execute(QStringLiteral("DELETE FROM no_such_table")), ComError);
        EXPECT_THROW(transaction.Commit(), ComError);
    }
    EXPECT_EQ(db.query("SELECT auto_title FROM Content_list"), QStringLiteral("a"));
    EXPECT_EQ(connection.Execute(QStringLiteral("DELETE FROM Content_list")), 1);
}

} // namespace
