// The data layer: recordset semantics over a real database file, error texts, bound values, the
// formula statement, the database tool and opening.
#include "data/connection.h"
#include "data/encoding.h"
#include "data/pg_session.h"
#include "data/recordset.h"
#include "data/schema.h"
#include "data/transaction.h"
#include "pg_cluster.h"
#include "support.h"
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <cmath>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

namespace {

using support::Engine;

// A notebook on the engine of the parameter, and the program's connection to it.
class DataTest : public ::testing::TestWithParam<Engine> {
protected:
    // The notebook is declared before the connection on purpose: members are destroyed in reverse
    // order, so the connection goes first, while the database it was opened on still exists.
    // GetParam() picks the engine, so a test body runs unchanged on a file or on the server.
    support::TempDatabase db{GetParam()};
    Connection connection;
    // The tests keep two roles apart: db prepares rows, inspects results and plays the part of
    // another program, while connection is the side under test. A change made through db after a
    // recordset was opened is therefore one the recordset has not seen.
    void SetUp() override { connection.Open(db.notebook()); }
    bool onServer() const { return GetParam() == Engine::PostgreSQL; }
    // How many tables named Users_table the database holds.
    QString usersTables() const {
        // PostgreSQL folds unquoted names to lower case, so its catalogue lists users_table, while
        // SQLite's sqlite_master keeps the spelling of the CREATE statement. Each catalogue needs
        // its own spelling; the wrong one would count 0 even with the table present.
        return db.query(onServer()
                            ? "SELECT count(*) FROM pg_class WHERE relname = 'users_table'"
                            : "SELECT count(*) FROM sqlite_master WHERE name = 'Users_table'");
    }

    // Column `field` of every row from the first, "NULL" for NULL.
    static QString scan(Recordset& rs, const char* field) {
        // An empty recordset gives an empty string without being moved. Otherwise the walk ends
        // past the last row, so a caller that wants to read or write a row afterwards must move
        // first. NULL is shown as the word NULL to keep it apart from an empty text, which leaves
        // nothing between its commas.
        QStringList out;
        if (rs.BOF())
            return {};
        for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext())
            out << rs.GetCollect(QString::fromLatin1(field)).value_or(QStringLiteral("NULL"));
        return out.join(QLatin1Char(','));
    }
};

// The file's own cases: bytes that are no UTF-8, its schema, its rowid, its number texts.
class FileDataTest : public DataTest {};

// DataTest is instantiated once per engine, so its tests run twice. FileDataTest is instantiated
// for SQLite alone, because its tests rely on things the server would refuse or do differently. A
// new test belongs in DataTest unless it depends on such a thing.
INSTANTIATE_TEST_SUITE_P(SQLite, DataTest, ::testing::Values(Engine::SQLite));
INSTANTIATE_TEST_SUITE_P(PostgreSQL, DataTest, ::testing::Values(Engine::PostgreSQL));
INSTANTIATE_TEST_SUITE_P(SQLite, FileDataTest, ::testing::Values(Engine::SQLite));

// With no rows the recordset is at both ends at once and has no current row, so reading a cell
// must raise an error and not hand back a NULL, which a caller could take for a stored value.
TEST_P(DataTest, EmptyTableIsBofAndEof) {
    Recordset rs;
    rs.Open(QString::fromLatin1(schema::kSelectDetailed), connection);
    EXPECT_TRUE(rs.BOF());
    EXPECT_TRUE(rs.IsEOF());
    EXPECT_THROW(rs.GetCollect(QStringLiteral("project_name")), ComError);
}

// One row goes in behind the recordset's back before it is opened and one through it, so the test
// sees the added row take its place after the rows already there, both in the recordset's own walk
// and in the database.
TEST_P(DataTest, AddedRowIsStoredCurrentAndVisitedByLaterScans) {
    db.exec("INSERT INTO Detailed_list (project_name, user_name) VALUES ('A1', 'u')");
    Recordset rs;
    rs.Open(QString::fromLatin1(schema::kSelectDetailed), connection);
    rs.AddNew();
    rs.PutCollect(QStringLiteral("project_name"), QStringLiteral("张三"));
    rs.PutCollect(QStringLiteral("user_name"), QStringLiteral("u"));
    rs.Update();
    // Current after the update, with the key the database gave it.
    EXPECT_EQ(rs.GetCollect(QStringLiteral("project_name")), QStringLiteral("张三"));
    // The direct insert took key 1, so the database gives this row 2. The test never put
    // serial_number, so the value can only come from the database during Update. Code that deletes
    // or changes a row just added depends on that key being known.
    EXPECT_EQ(rs.GetCollect(QStringLiteral("serial_number")), QStringLiteral("2"));
    EXPECT_EQ(scan(rs, "project_name"), QStringLiteral("A1,张三"));
    // In the file at once, as UTF-8.
    EXPECT_EQ(db.query("SELECT project_name FROM Detailed_list ORDER BY serial_number"),
              QStringLiteral("A1|张三"));
}

// A leading U+FEFF is also the byte order mark, which UTF-8 decoders commonly drop at the start of
// a text. Both ways back are checked: the cell read as a QString, and the search that compares the
// held bytes with the wanted text. Losing the mark in either would make the stored name differ
// from the one typed.
TEST_P(DataTest, ALeadingZeroWidthNoBreakSpaceIsKept) {
    const QString text = QStringLiteral("\uFEFF张三");
    Recordset rs;
    rs.Open(QString::fromLatin1(schema::kSelectDetailed), connection);
    rs.AddNew();
    rs.PutCollect(QStringLiteral("project_name"), text);
    rs.Update();
    EXPECT_EQ(rs.GetCollect(QStringLiteral("project_name")), text);
    EXPECT_EQ(rs.PositionsOf(rs.FieldIndex(QStringLiteral("project_name")), Utf8Text(text)),
              std::vector<long>{0});
}

// NULL comes back as an empty optional and not as an empty string, and a number as its decimal
// text, sign included. The second read spells the field in lower case although the table was made
// with capitals, so field names are matched without regard to case.
TEST_P(DataTest, NullIsReadAsNullAndIntegersAsDecimalText) {
    db.exec("INSERT INTO Score_table (Character_Content, Character_Score, Good_or_bad) "
            "VALUES (NULL, -7, 1)");
    Recordset rs;
    rs.Open(QString::fromLatin1(schema::kSelectScore), connection);
    EXPECT_FALSE(rs.GetCollect(QStringLiteral("Character_Content")).has_value());
    EXPECT_EQ(rs.GetCollect(QStringLiteral("character_score")), QStringLiteral("-7"));
    // GetCollectText is the form for callers that want a plain string: a NULL cell gives the
    // fallback passed in, here x, where GetCollect would give no value.
    EXPECT_EQ(rs.GetCollectText(QStringLiteral("Character_Content"), QStringLiteral("x")),
              QStringLiteral("x"));
}

TEST_P(DataTest, IntegerPutIsStoredAsInteger) {
    Recordset rs;
    rs.Open(QString::fromLatin1(schema::kSelectScore), connection);
    rs.AddNew();
    // This is the largest 32-bit signed integer, so a narrower type or a detour through a rounded
    // number on the way to the database would show.
    rs.PutCollect(QStringLiteral("Character_Score"), qint32(2147483647));
    rs.PutCollect(QStringLiteral("Good_or_bad"), qint32(0));
    rs.Update();
    // The type name, the score and the 0 of Good_or_bad are joined without separators: integer,
    // then 2147483647, then 0. Asking for the type matters because SQLite can hold a text in an
    // integer column, and the digits alone would look the same either way.
    EXPECT_EQ(db.query(onServer() ? "SELECT pg_typeof(Character_Score)::text || Character_Score || "
                                    "Good_or_bad FROM Score_table"
                                  : "SELECT typeof(Character_Score) || Character_Score || "
                                    "Good_or_bad FROM Score_table"),
              QStringLiteral("integer21474836470"));
}

// Move is relative to the current row and not to the first. From a, Move(2) reaches c, Move(1)
// reaches d, Move(0) stays there, and Move(1) reaches e. One MoveNext more stands at the end,
// which is allowed; going on from the end raises an error.
TEST_P(DataTest, MoveCountsFromTheCurrentRow) {
    db.exec("INSERT INTO Content_list (auto_title) VALUES ('a'),('b'),('c'),('d'),('e')");
    Recordset rs;
    rs.Open(QString::fromLatin1(schema::kSelectContent), connection);
    rs.MoveFirst();
    rs.Move(2);
    EXPECT_EQ(rs.GetCollect(QStringLiteral("auto_title")), QStringLiteral("c"));
    rs.Move(1);
    EXPECT_EQ(rs.GetCollect(QStringLiteral("auto_title")), QStringLiteral("d"));
    rs.Move(0);
    EXPECT_EQ(rs.GetCollect(QStringLiteral("auto_title")), QStringLiteral("d"));
    rs.Move(1);
    rs.MoveNext();
    EXPECT_TRUE(rs.IsEOF());
    EXPECT_THROW(rs.MoveNext(), ComError);
}

// A delete leaves the recordset standing on a gap: the current row can't be read, but its place is
// remembered. Loops that delete as they walk depend on this, since MoveNext must then reach the
// very next row and not skip one.
TEST_P(DataTest, DeletedRowIsGoneAndPositionsFollow) {
    db.exec("INSERT INTO Content_list (auto_title) VALUES ('a'),('b'),('c'),('d')");
    Recordset rs;
    rs.Open(QString::fromLatin1(schema::kSelectContent), connection);
    rs.MoveFirst();
    rs.Move(1);
    rs.Delete();
    rs.Update(); // nothing pending
    // The row b is gone and nothing has moved yet, so there is no current row to read. Giving c
    // here would make the following MoveNext step over it.
    EXPECT_THROW(rs.GetCollect(QStringLiteral("auto_title")), ComError);
    rs.MoveNext(); // the row after the deleted one
    EXPECT_EQ(rs.GetCollect(QStringLiteral("auto_title")), QStringLiteral("c"));
    EXPECT_EQ(scan(rs, "auto_title"), QStringLiteral("a,c,d"));
    // Positions count the remaining rows.
    rs.MoveFirst();
    // The rows left are a, c and d at positions 0, 1 and 2, so two steps from the first reach d.
    // If the gap of b still counted, the same move would stop at c.
    rs.Move(2);
    EXPECT_EQ(rs.GetCollect(QStringLiteral("auto_title")), QStringLiteral("d"));
    EXPECT_EQ(db.query("SELECT auto_title FROM Content_list"), QStringLiteral("a|c|d"));
    // Deleting every row leaves an empty recordset.
    for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext())
        rs.Delete();
    // The loop above deletes a row and then calls MoveNext each time, which works only because
    // MoveNext from a gap lands on the row that followed. When it ends, no row is left and the
    // recordset reports the same state as one opened on an empty table.
    EXPECT_TRUE(rs.BOF());
}

// Three columns are filled and one is put. The joined result tnewu is t, new and u: the title and
// the user keep their values, so an update does not blank or rewrite columns the caller left
// alone.
TEST_P(DataTest, ModifyWritesOnlyThePutColumns) {
    db.exec("INSERT INTO Content_list (auto_title, auto_content, user_name) VALUES ('t','c','u')");
    Recordset rs;
    rs.Open(QString::fromLatin1(schema::kSelectContent), connection);
    rs.MoveFirst();
    rs.PutCollect(QStringLiteral("auto_content"), QStringLiteral("new"));
    rs.Update();
    // The stored row is checked first and the held one after it, since Update has to bring both to
    // the new value; a recordset still showing c would mislead the next read.
    EXPECT_EQ(db.query("SELECT auto_title || auto_content || user_name FROM Content_list"),
              QStringLiteral("tnewu"));
    EXPECT_EQ(rs.GetCollect(QStringLiteral("auto_content")), QStringLiteral("new"));
}

TEST_P(DataTest, RowChangedOrDeletedByAnotherProgramMakesTheWriteFail) {
    db.exec("INSERT INTO Content_list (auto_title) VALUES ('a'),('b')");
    Recordset rs;
    rs.Open(QString::fromLatin1(schema::kSelectContent), connection);
    // Both changes come after the open, so the recordset still holds a and b. A write has to
    // compare the row in the database with the cells it holds; writing by key alone would
    // overwrite the other program's text without a word.
    db.exec("UPDATE Content_list SET auto_title = 'changed' WHERE auto_title = 'a'");
    db.exec("DELETE FROM Content_list WHERE auto_title = 'b'");
    rs.MoveFirst();
    rs.PutCollect(QStringLiteral("auto_title"), QStringLiteral("mine"));
    EXPECT_THROW(rs.Update(), ComError);
    rs.MoveNext();
    EXPECT_THROW(rs.Delete(), ComError);
    // The single row left is the one changed from outside: mine was not written over it, and the
    // failed delete touched nothing else.
    EXPECT_EQ(db.query("SELECT auto_title FROM Content_list"), QStringLiteral("changed"));
}

// Another program changes one row and deletes another, in each table: the write of each fails
// once, saying which, and the recordset then holds the row as the file does, so that the next
// write works on it.
TEST_P(DataTest, EveryTableReadsAgainARowAnotherProgramChangedOrDeleted) {
    // Two full texts tell the two situations apart: the first says that another user changed the
    // record and that it has been read again, the second that another user deleted it. They are
    // compared as whole strings, so rewording either in the program breaks this test.
    const QString changed =
        QStringLiteral("注意：此记录已被其他用户修改，现已重新读取，请重新操作！");
    const QString deleted = QStringLiteral("注意：此记录已被其他用户删除！");
    // Each entry names a statement, its table and one text column of it. The column has to accept
    // texts such as theirs and mine, because the same steps run unchanged on every table.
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
    // Turns the outcome of a write into a string: the error's message, or written when nothing was
    // raised. Success and the two failures can then be checked by the same comparison, and a
    // mismatch prints what really happened.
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
        // Ordering by the row key makes the result independent of how the engine happens to return
        // rows. The key's name comes from db because it differs with the table.
        const QString stored = QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
                                   .arg(column, c.table, db.rowKey(c.table));
        // Three rows meet three fates below: one is changed and then written, two is deleted from
        // outside, and three is changed and then deleted through the recordset.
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
        // The value is put anew on each call. A refused update drops the pending value, as the
        // read of theirs after the first call shows, so calling Update alone a second time would
        // not write mine.
        const auto put = [&] {
            rs.PutCollect(column, QStringLiteral("mine"));
            rs.Update();
        };
        EXPECT_EQ(message(put), changed);
        EXPECT_EQ(rs.GetCollect(column), QStringLiteral("theirs")) << "the row as it is now";
        // The same write now succeeds because the failed one replaced the held cells with the row
        // as stored. Without that reload the comparison would fail again and again, and the user
        // could not get the record saved without reopening.
        EXPECT_EQ(message(put), QStringLiteral("written"));

        rs.MoveNext();
        EXPECT_EQ(message([&] { rs.Delete(); }), deleted);
        // The recordset opened with three rows; finding that two no longer exists takes it out of
        // the held rows too, which leaves 2. The place of the lost row is kept as after an
        // ordinary delete.
        EXPECT_EQ(rs.RecordCount(), 2);
        rs.MoveNext(); // the row after the one gone
        // The database already says changed here, but a move does not compare a held row with the
        // stored one, so the old text is still shown. The difference is discovered only when a
        // write meets it, which is what the delete on the next line does.
        EXPECT_EQ(rs.GetCollect(column), QStringLiteral("three"));
        EXPECT_EQ(message([&] { rs.Delete(); }), changed);
        EXPECT_EQ(rs.GetCollect(column), QStringLiteral("changed"));
        // Two tries are needed, as for the update: the first delete fails and loads the row as it
        // is now, the second matches it and goes through.
        EXPECT_EQ(message([&] { rs.Delete(); }), QStringLiteral("written"));

        EXPECT_EQ(scan(rs, c.column), QStringLiteral("mine"));
        EXPECT_EQ(db.query(stored), QStringLiteral("mine"));
        db.exec(QStringLiteral("DELETE FROM %1").arg(c.table));
    }
}

// A file's own constraints and triggers cannot make a write change another row than its own, or
// none while it reports success: each such write fails with a message, and the rows held and the
// file stay as they were.
TEST_P(FileDataTest, AWriteChangesExactlyItsOwnRowOrNothing) {
    // This text says that the database did not save the record as asked and that the operation had
    // no effect. It covers the cases in which the engine itself reports no error; a broken UNIQUE
    // rule brings the engine's own text instead.
    const QString notWritten =
        QStringLiteral("注意：数据库没有按要求保存此记录，本次操作没有生效！");
    const QString uniqueFailed =
        QStringLiteral("UNIQUE constraint failed: Content_list.auto_title");
    // Each case makes the database do something other than the write asks: skip it, replace a
    // different row, or hit two rows at once. The table form is used when the cause lies in the
    // definition, the trigger form when it can be added later.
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
        // Each case has a database and, below, a connection of its own, so an altered table or a
        // trigger can't reach into the next case.
        support::TempDatabase file;
        if (c.table)
            file.exec(QStringLiteral("DROP TABLE Content_list; CREATE TABLE Content_list (%1)")
                          .arg(QString::fromLatin1(c.table)));
        // Naming a column rowid hides SQLite's built-in row number under that name. The two rows
        // are then alike in every column, so no condition built from the cells and rowid can tell
        // them apart, and a write aimed at one matches both. The statement would succeed with 2
        // rows changed where 1 is meant.
        const bool twins = QByteArray(c.table ? c.table : "").contains("rowid");
        file.exec(twins ? "INSERT INTO Content_list VALUES (1, '1', 'a', 'x'), (1, '1', 'a', 'x')"
                        : "INSERT INTO Content_list (auto_title, auto_content) VALUES ('a', 'x'), "
                          "('b', 'y')");
        // Taken before anything goes through the recordset, and sorted by content, so it can be
        // compared later without depending on the order in which rows are stored.
        const QString before = file.query("SELECT auto_title || auto_content FROM Content_list "
                                          "ORDER BY auto_title, auto_content");
        Connection own;
        own.Open(file.file());
        Recordset rs;
        rs.Open(QString::fromLatin1(schema::kSelectContent), own);
        // Another row made last through this connection, whose key an ignored add would reuse.
        rs.AddNew();
        // In the tables with a real key, a and b have 1 and 2, so c gets 3. An insert that SQLite
        // ignores leaves its last insert number as it was, still 3; an add that trusted this
        // number would read c back and present it as the new row.
        rs.PutCollect(QStringLiteral("auto_title"), QStringLiteral("c"));
        rs.PutCollect(QStringLiteral("auto_content"), QStringLiteral("z"));
        rs.Update();
        // The trigger comes after the open because a file that already holds one is refused there.
        // Made now, it acts on a connection that is already working.
        if (c.trigger)
            file.exec(QStringLiteral("CREATE TRIGGER t ") + QString::fromLatin1(c.trigger));
        // Reading through the whole recordset records what it holds before the write, and leaves
        // it at the end, which is why the next line moves back to the first row.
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
                // In the UNIQUE and trigger cases the second row b is renamed to a, the title of
                // the first row; under ON CONFLICT REPLACE that would delete the first row. With
                // twins the first row itself is written, since its copy is what the write would
                // also hit.
                if (!twins)
                    rs.MoveNext(); // "b", made "a" as the first row is
                rs.PutCollect(QStringLiteral("auto_title"), QStringLiteral("a"));
                rs.PutCollect(QStringLiteral("auto_content"), QStringLiteral("new"));
                break;
            case Case::Remove:
                // Delete acts at once and raises here, so control does not reach the Update below
                // for a delete that is refused. An add or a change is only collected until that
                // Update, which is where those cases raise.
                rs.Delete();
                break;
            }
            rs.Update();
            ADD_FAILURE() << "reported as done";
        } catch (const ComError& e) {
            EXPECT_EQ(e.message(), c.message);
        }
        // The held rows must be the ones from before: a refused add leaves no extra row, a refused
        // change no new text, and a refused delete no gap. Otherwise the screen would show
        // something the file does not have.
        EXPECT_EQ(scan(rs, "auto_content"), held);
        // The row c was added after before was taken, so it is left out of the comparison. What
        // remains must be the two first rows, unchanged.
        EXPECT_EQ(file.query("SELECT auto_title || auto_content FROM Content_list WHERE "
                             "auto_title <> 'c' ORDER BY auto_title, auto_content"),
                  before);
        // SQLite reports autocommit as nonzero when no transaction is open. To undo a write that
        // changed the wrong number of rows, something has to be rolled back; if that were left
        // half done, later writes would join an open transaction and other programs would stay
        // locked out.
        EXPECT_TRUE(sqlite3_get_autocommit(own.handle())) << "a write left a transaction open";
    }
}

TEST_P(FileDataTest, HeldBytesAndTextComparisons) {
    // Rows: NULL, empty, plain, Chinese, and bytes that are no UTF-8 ("a" then 0xFF).
    db.exec("INSERT INTO Content_list (auto_title) VALUES (NULL), (''), ('x'), ('张三'), "
            "(CAST(X'61FF' AS TEXT))");
    Recordset rs;
    rs.Open(QString::fromLatin1(schema::kSelectContent), connection);
    // Looked up in capitals although the column is written in lower case. The number it returns
    // spares the loops below a search by name for each cell.
    const int title = rs.FieldIndex(QStringLiteral("AUTO_TITLE"));
    EXPECT_THROW(rs.FieldIndex(QStringLiteral("nope")), ComError);
    // The rows sit at positions 0 to 4. The empty text matches position 1 but not the NULL at 0.
    // The byte FF is not valid UTF-8 and reads as U+FFFD, so the row at 4 is found by a followed
    // by U+FFFD and not by a alone. A search has to find what the user sees, not what the raw
    // bytes are.
    struct Case {
        const char* text;
        const char* matches; // rows that read as the text, by position
    } cases[] = {{"", "1"}, {"x", "2"}, {"张三", "3"}, {"a\uFFFD", "4"}, {"a", ""}};
    for (const Case& c : cases) {
        const Utf8Text wanted(QString::fromUtf8(c.text));
        // Every wanted text is looked for twice, once by comparing row after row and once through
        // PositionsOf. Both must give the same positions, or a caller that changes from one to the
        // other would find different rows.
        QStringList byWalk;
        long position = 0;
        for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext(), ++position) {
            if (wanted.matches(rs.GetBytes(title)))
                byWalk << QString::number(position);
        }
        QStringList byIndex;
        for (long p : rs.PositionsOf(title, wanted))
            byIndex << QString::number(p);
        EXPECT_EQ(byWalk.join(','), QString::fromLatin1(c.matches)) << c.text;
        EXPECT_EQ(byIndex.join(','), QString::fromLatin1(c.matches)) << c.text;
    }
    rs.MoveFirst();
    // NULL and the empty text stay apart in both forms of reading: the first row gives no value,
    // the second a value of length zero.
    EXPECT_FALSE(rs.GetBytes(title).has_value());
    EXPECT_FALSE(rs.GetCollect(title).has_value());
    rs.MoveNext();
    EXPECT_EQ(rs.GetBytes(title), std::string_view(""));
    EXPECT_EQ(rs.GetCollect(title), QString());
}

// The same search is repeated after each kind of write, so a list of positions kept from an
// earlier call and not brought up to date would be noticed. Positions are counted from 0 over the
// rows now held.
TEST_P(DataTest, PositionsFollowAddsAndDeletes) {
    db.exec("INSERT INTO Content_list (user_name) VALUES ('u'), ('v'), ('u')");
    Recordset rs;
    rs.Open(QString::fromLatin1(schema::kSelectContent), connection);
    const int user = rs.FieldIndex(QStringLiteral("user_name"));
    const Utf8Text u(QStringLiteral("u"));
    EXPECT_EQ(rs.PositionsOf(user, u), (std::vector<long>{0, 2}));
    rs.AddNew();
    rs.PutCollect(QStringLiteral("user_name"), QStringLiteral("u"));
    rs.Update();
    // The new row takes position 3, after the three rows there were, although nothing was opened
    // again.
    EXPECT_EQ(rs.PositionsOf(user, u), (std::vector<long>{0, 2, 3}));
    rs.MoveFirst();
    rs.Delete();
    // With the first row gone the rest move up by one: v is now 0 and the two rows of u, formerly
    // 2 and 3, are 1 and 2.
    EXPECT_EQ(rs.PositionsOf(user, u), (std::vector<long>{1, 2}));
    rs.MoveFirst();
    rs.Move(1);
    // The row at position 1 changes from u to w. It must leave the list of u, so that only
    // position 2 is left.
    rs.PutCollect(QStringLiteral("user_name"), QStringLiteral("w"));
    rs.Update();
    EXPECT_EQ(rs.PositionsOf(user, u), (std::vector<long>{2}));
}

TEST_P(DataTest, AWalkOverPositionsMayAddRows) {
    db.exec("INSERT INTO Content_list (user_name, project_name) VALUES ('u', 'P1'), "
            "('u', 'P1'), ('v', 'P1')");
    Recordset rs;
    rs.Open(QString::fromLatin1(schema::kSelectContent), connection);
    const int user = rs.FieldIndex(QStringLiteral("user_name"));
    const int person = rs.FieldIndex(QStringLiteral("project_name"));
    const Utf8Text u(QStringLiteral("u")), p1(QStringLiteral("P1"));
    // The positions are walked while rows that belong to the same list are being added. A list
    // that the recordset goes on extending could move in memory under the loop or make it run on
    // over its own additions; the walk has to work on a list that stands still.
    const auto copyEach = [&](const std::vector<long>& positions) {
        std::vector<long> visited;
        for (const long position : positions) {
            visited.push_back(position);
            // Rows of the same user and person, so that the kept lists grow during the walk.
            for (int i = 0; i < 3; ++i) {
                rs.AddNew();
                rs.PutCollect(QStringLiteral("user_name"), QStringLiteral("u"));
                rs.PutCollect(QStringLiteral("project_name"), QStringLiteral("P1"));
                rs.Update();
            }
        }
        return visited;
    };
    // The third row belongs to v, so u has positions 0 and 1. Each visit adds three rows, which
    // brings the six new ones to positions 3 to 8.
    EXPECT_EQ(copyEach(rs.PositionsOf(user, u)), (std::vector<long>{0, 1}));
    // The walk visits the rows there were when it began: 2, then 6 added.
    EXPECT_EQ(copyEach(rs.PositionsOf(user, u, person, p1)),
              (std::vector<long>{0, 1, 3, 4, 5, 6, 7, 8}));
    // Eight rows were visited and each added three, so 8 + 24 = 32 rows now belong to u and P1.
    EXPECT_EQ(rs.PositionsOf(user, u, person, p1).size(), 32u);

    // A recordset that was never opened has no rows to search, and must say so with an error
    // instead of an empty list, which would read as no match.
    Recordset closed;
    try {
        closed.PositionsOf(0, u, 1, p1);
        ADD_FAILURE() << "no error";
    } catch (const ComError& e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("Operation is not allowed when the object is closed."));
    }
}

// The rows of one user and one person, by a walk over every row: what the grouped positions
// must give.
std::vector<long> walkedPositions(Recordset& rs, int user, const Utf8Text& u, int person,
                                  const Utf8Text& p) {
    // Compares each row's bytes directly and uses no kept list, so it serves as an independent
    // check. It moves the recordset's current row and leaves it at the end.
    std::vector<long> found;
    long position = 0;
    for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext(), ++position) {
        if (u.matches(rs.GetBytes(user)) && p.matches(rs.GetBytes(person)))
            found.push_back(position);
    }
    return found;
}

TEST_P(FileDataTest, GroupedPositionsAgreeWithAWalk) {
    // Persons: NULL, empty, plain, Chinese, a leading U+FEFF, bytes that are no UTF-8 ("a" then
    // 0xFF), the same bytes again; users u and v.
    db.exec("INSERT INTO Content_list (user_name, project_name) VALUES ('u', NULL), ('u', ''), "
            "('u', 'P1'), ('v', 'P1'), ('u', '张三'), ('u', CAST(X'EFBBBF4131' AS TEXT)), "
            "('u', CAST(X'61FF' AS TEXT)), ('u', 'P1'), ('u', CAST(X'61FF' AS TEXT)), "
            "(NULL, 'P1')");
    Recordset rs;
    rs.Open(QString::fromLatin1(schema::kSelectContent), connection);
    const int user = rs.FieldIndex(QStringLiteral("user_name"));
    const int person = rs.FieldIndex(QStringLiteral("project_name"));
    // Half of a surrogate pair has no UTF-8 form of its own. It is tried because the text to look
    // for can come from outside the database, and both ways of searching must then treat it alike.
    const QString lone = QString(QChar(0xD800)) + QStringLiteral("a");
    // The user w has no rows, so this also covers a user for whom there is no group at all. The
    // row whose user is NULL must not turn up under any of the three names.
    for (const char* u : {"u", "v", "w"}) {
        const Utf8Text userText(QString::fromLatin1(u));
        for (const QString& p :
             {QString(), QStringLiteral("P1"), QStringLiteral("张三"), QStringLiteral("\uFEFFA1"),
              QStringLiteral("A1"), QStringLiteral("a\uFFFD"), QStringLiteral("a"), lone}) {
            const Utf8Text personText(p);
            EXPECT_EQ(rs.PositionsOf(user, userText, person, personText),
                      walkedPositions(rs, user, userText, person, personText))
                << u << " " << p.toStdString();
        }
    }
    // Fixed numbers are checked as well, since the walk and the grouped search could agree on a
    // wrong answer. Counting the inserted rows from 0, the two with the bytes 61 FF are the
    // seventh and the ninth, so 6 and 8.
    EXPECT_EQ(rs.PositionsOf(user, Utf8Text(QStringLiteral("u")), person,
                             Utf8Text(QStringLiteral("a\uFFFD"))),
              (std::vector<long>{6, 8}));
    // 99 is beyond the columns of the table. A field number out of range has to raise an error and
    // not read past the row.
    EXPECT_THROW(rs.PositionsOf(user, Utf8Text(QStringLiteral("u")), 99, Utf8Text(QString())),
                 ComError);
}

TEST_P(DataTest, GroupedPositionsFollowAddsUpdatesAndDeletes) {
    db.exec("INSERT INTO Content_list (user_name, project_name) VALUES ('u', 'P1'), "
            "('u', 'P2'), ('v', 'P1'), ('u', 'P1')");
    Recordset rs;
    rs.Open(QString::fromLatin1(schema::kSelectContent), connection);
    const int user = rs.FieldIndex(QStringLiteral("user_name"));
    const int person = rs.FieldIndex(QStringLiteral("project_name"));
    const Utf8Text u(QStringLiteral("u")), p1(QStringLiteral("P1")), p2(QStringLiteral("P2"));
    // The first search comes before the adds on purpose: groups made now have to be extended by
    // the writes that follow. Searching only at the end would not show whether they are.
    EXPECT_EQ(rs.PositionsOf(user, u, person, p1), (std::vector<long>{0, 3}));
    const auto add = [&](const char* userName, const char* personName) {
        rs.AddNew();
        rs.PutCollect(QStringLiteral("user_name"), QString::fromLatin1(userName));
        rs.PutCollect(QStringLiteral("project_name"), QString::fromLatin1(personName));
        rs.Update();
    };
    add("u", "P1");
    add("v", "P1");
    add("u", "P3");
    // The three adds take positions 4, 5 and 6. Only the one at 4 is both of u and of P1; 5
    // belongs to v and 6 to P3.
    EXPECT_EQ(rs.PositionsOf(user, u, person, p1), (std::vector<long>{0, 3, 4}));
    EXPECT_EQ(rs.PositionsOf(user, u, person, Utf8Text(QStringLiteral("P3"))),
              std::vector<long>{6});
    // Another user's groups after these, then back: each as a walk finds them.
    EXPECT_EQ(rs.PositionsOf(user, Utf8Text(QStringLiteral("v")), person, p1),
              (std::vector<long>{2, 5}));
    // Added after the groups of v were asked for, so going back to u must also show a row that
    // arrived in between, at position 7.
    add("u", "P2");
    EXPECT_EQ(rs.PositionsOf(user, u, person, p2), (std::vector<long>{1, 7}));
    // A row moved to another person by an update.
    rs.MoveFirst();
    rs.PutCollect(QStringLiteral("project_name"), QStringLiteral("P2"));
    rs.Update();
    // The update moves position 0 from P1 to P2. It has to leave one group and enter the other, in
    // ascending order: 3 and 4 remain here, and P2 becomes 0, 1 and 7.
    EXPECT_EQ(rs.PositionsOf(user, u, person, p1), (std::vector<long>{3, 4}));
    EXPECT_EQ(rs.PositionsOf(user, u, person, p2), (std::vector<long>{0, 1, 7}));
    // A deleted row; the rows after it move up.
    rs.MoveFirst();
    rs.Move(1);
    rs.Delete();
    // Position 1 is deleted, so everything behind it drops by one: 7 becomes 6 here, and the 3 and
    // 4 of P1 become 2 and 3. Both groups are checked because the deleted row belonged to one of
    // them, yet the other shifts too.
    EXPECT_EQ(rs.PositionsOf(user, u, person, p2), (std::vector<long>{0, 6}));
    EXPECT_EQ(rs.PositionsOf(user, u, person, p1), (std::vector<long>{2, 3}));
    // Reopened on the file, the same groups.
    Recordset again;
    // A new recordset builds its groups from the stored rows alone. Equal results mean that the
    // positions kept up through adds, updates and deletes match what the database holds.
    again.Open(QString::fromLatin1(schema::kSelectContent), connection);
    EXPECT_EQ(again.PositionsOf(user, u, person, p1), (std::vector<long>{2, 3}));
    EXPECT_EQ(again.PositionsOf(user, u, person, p2), (std::vector<long>{0, 6}));
}

TEST_P(DataTest, ReadOnlyStatementRefusesWrites) {
    Recordset rs;
    // The statement names no table, so there is nowhere to write a row. Reading works at once
    // after the open, without MoveFirst, as the recordset then stands on its first row.
    rs.Open(QStringLiteral("SELECT 1 AS one"), connection);
    EXPECT_EQ(rs.GetCollect(QStringLiteral("one")), QStringLiteral("1"));
    EXPECT_THROW(rs.AddNew(), ComError);
}

TEST_P(DataTest, UnusedObjectsRaiseInsteadOfCrashing) {
    // A pointer that was never given a recordset raises an error when used, where a plain null
    // pointer would end the program. The text of that error is checked below, as it differs from
    // that of a recordset which exists but is closed.
    RecordsetPtr never;
    EXPECT_THROW(never->BOF(), ComError);
    Recordset unopened;
    EXPECT_THROW(unopened.MoveFirst(), ComError);
    Connection closed;
    EXPECT_THROW(closed.Execute(QStringLiteral("SELECT 1")), ComError);
    try {
        never->BOF();
    } catch (const ComError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Invalid pointer"));
    }
}

TEST_P(DataTest, MissingTableErrorText) {
    // Dropped after SetUp opened the connection, so the error has to come from the statement. Each
    // engine's own wording is passed on; the server names the table in lower case because it folds
    // unquoted names.
    db.exec("DROP TABLE Score_table");
    Recordset rs;
    try {
        rs.Open(QString::fromLatin1(schema::kSelectScore), connection);
        FAIL() << "opened a missing table";
    } catch (const ComError& e) {
        EXPECT_EQ(e.message(), onServer()
                                   ? QStringLiteral("relation \"score_table\" does not exist")
                                   : QStringLiteral("no such table: Score_table"));
    }
}

// Two connections add rows to every table in turn: every recordset, whichever connection it
// reads through and however it reads, shows them in the order they were added, NULLs as NULLs.
TEST_P(DataTest, EveryTableKeepsTheOrderOfEntryOfRowsAddedByTwoConnections) {
    Connection second;
    second.Open(db.notebook());
    const struct Table {
        const char* select;
        const char* column;
    } tables[] = {
        {schema::kSelectUsers, "user_name"},         {schema::kSelectParameters, "Program_name"},
        {schema::kSelectDetailed, "project_name"},   {schema::kSelectContent, "auto_title"},
        {schema::kSelectScore, "Character_Content"},
    };
    for (const Table& t : tables) {
        SCOPED_TRACE(t.select);
        const QString select = QString::fromLatin1(t.select);
        const QString column = QString::fromLatin1(t.column);
        // Both are opened while the table is still empty, so neither ever reads the other's rows.
        // Each adds to a table that holds more than it knows of.
        Recordset mine, theirs;
        mine.Open(select, connection);
        theirs.Open(select, second);
        QStringList added;
        for (int i = 0; i < 7; ++i) {
            // Rows 1 and 4 go through the second connection and the other five through the first,
            // so the writers alternate and the order can't come from one connection writing in a
            // single run.
            Recordset& rs = i % 3 == 1 ? theirs : mine;
            rs.AddNew();
            if (i == 4) {
                // Row 4 is added without putting a single column. The insert still has to create a
                // row in its place, and every later reading has to show NULL there.
                added << QStringLiteral("NULL"); // a row with no value at all
            } else {
                rs.PutCollect(column, QString::number(i));
                added << QString::number(i);
            }
            rs.Update();
        }
        for (Connection* through : {&connection, &second}) {
            // Seven rows are read with a block of 1, with a block of 3, which does not divide 7
            // evenly, and with the default. Going from one block to the next must neither repeat
            // nor skip a row.
            for (const int block : {1, 3, Recordset::kReadBlock}) {
                Recordset fresh;
                fresh.SetReadBlock(block);
                fresh.Open(select, *through);
                EXPECT_EQ(scan(fresh, t.column), added.join(QLatin1Char(',')))
                    << "read block " << block;
            }
        }
    }
}

// Values are bound, never spliced: quote marks, parameter marks of either engine, backslashes and
// comment signs are stored, compared and found as the texts they are.
TEST_P(DataTest, ValuesThatLookLikeStatementTextRoundTripUnchanged) {
    // Each text would change the statement if it were pasted into it: quotes end a literal, $1 and
    // ?1 are parameter marks, two dashes begin a comment, and shown_text( is a call that is
    // rewritten for the server. The marks of both engines are tried on both.
    const QStringList values = {QStringLiteral("o'brien"),
                                QStringLiteral("\"quoted\""),
                                QStringLiteral("$1"),
                                QStringLiteral("?1"),
                                QStringLiteral("back\\slash"),
                                QStringLiteral("\\'"),
                                QStringLiteral("$1 ?2 '?3' $$"),
                                QStringLiteral("shown_text(user_name)"),
                                QStringLiteral("-- /* not a comment"),
                                QStringLiteral("张三\\n")};
    Recordset rs;
    rs.Open(QString::fromLatin1(schema::kSelectContent), connection);
    for (const QString& value : values) {
        rs.AddNew();
        rs.PutCollect(QStringLiteral("auto_title"), value);
        rs.PutCollect(QStringLiteral("user_name"), value);
        rs.Update();
    }
    // Each row written again, which finds it by the cells read.
    for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) {
        // This update has to find its row by comparing the cells read earlier, so the odd texts
        // are used as conditions and not just as values to store. The new content has parameter
        // marks at its end, which must not be filled in.
        rs.PutCollect(QStringLiteral("auto_content"),
                      rs.GetCollectText(QStringLiteral("auto_title")) + QStringLiteral("?1$1"));
        rs.Update();
    }
    const QString stored = QStringLiteral("SELECT auto_content FROM Content_list ORDER BY %1")
                               .arg(db.rowKey(QStringLiteral("Content_list")));
    QStringList expected;
    for (const QString& value : values)
        expected << value + QStringLiteral("?1$1");
    EXPECT_EQ(db.query(stored), expected.join(QLatin1Char('|')));
    Recordset again;
    again.Open(QString::fromLatin1(schema::kSelectContent), connection);
    // Another column and another recordset: the user names must come back in the order added. The
    // result also shows that no comma or quote in them was altered on the way.
    EXPECT_EQ(scan(again, "user_name"), values.join(QLatin1Char(',')));
    // A user's rows by the statements that take the name as a value: just that user's.
    for (const QString& name : {QStringLiteral("?1"), QStringLiteral("$1"),
                                QStringLiteral("back\\slash"), QStringLiteral("o'brien")})
        EXPECT_EQ(connection.Execute(QString::fromLatin1(schema::kDeleteUserContents), {name}), 1)
            << name.toStdString();
    // The rows found by value, then deleted by the cells held.
    const int user = again.FieldIndex(QStringLiteral("user_name"));
    for (const QString& name : {QStringLiteral("\\'"), QStringLiteral("$1 ?2 '?3' $$")}) {
        // The held rows are searched in memory, without a statement. Exactly one must match, since
        // the ten texts are all different.
        const std::vector<long> rows = again.PositionsOf(user, Utf8Text(name));
        ASSERT_EQ(rows.size(), 1u) << name.toStdString();
        again.MoveFirst();
        again.Move(rows.front());
        EXPECT_EQ(again.GetCollect(user), name);
    }
    // Ten rows went in and the four calls of Execute above took one each, so six are left.
    EXPECT_EQ(db.query(QStringLiteral("SELECT count(*) FROM Content_list")), QStringLiteral("6"));
}

// The deletion of a user and its rows is one change: without Commit, or after a statement that
// failed, none of it is kept; with Commit all of it.
TEST_P(DataTest, ATransactionKeepsAllOfItsChangesOrNone) {
    db.exec("INSERT INTO Users_table (user_name, user_pwd) VALUES ('a', '1'), ('b', '2')");
    db.exec("INSERT INTO Content_list (user_name) VALUES ('a'), ('b'), ('a')");
    const QString users = QStringLiteral("SELECT user_name FROM Users_table ORDER BY %1")
                              .arg(db.rowKey(QStringLiteral("Users_table")));
    const QString contents = QStringLiteral("SELECT user_name FROM Content_list ORDER BY %1")
                                 .arg(db.rowKey(QStringLiteral("Content_list")));
    // One delete goes through the recordset and one through Execute. Both use the same connection,
    // so both fall under the transaction that the caller has opened. The count of 2 is the rows of
    // a in Content_list, seen from inside the transaction before its fate is decided.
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
        // Leaving the block without Commit destroys the transaction object, and that must undo
        // both deletes. An early return or an error in the calling code then needs no clean-up of
        // its own.
        Transaction transaction(connection);
        deleteUserA(rs);
    }
    EXPECT_EQ(db.query(users), QStringLiteral("a|b"));
    EXPECT_EQ(db.query(contents), QStringLiteral("a|b|a"));
    {
        // Opened anew, because the recordset of the block before dropped the row of a while the
        // database got it back. Each block starts from what is stored.
        Recordset rs;
        rs.Open(QString::fromLatin1(schema::kSelectUsers), connection);
        Transaction transaction(connection);
        deleteUserA(rs);
        // A statement that fails after two good ones must not save the good ones. Here too the
        // block ends without Commit.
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

// A recordset that outlives its connection's open raises at its next read; it never reads
// through a connection that is gone.
TEST_P(DataTest, ARecordsetReadingOnAfterItsConnectionClosedRaises) {
    db.exec("INSERT INTO Content_list (auto_title) VALUES ('a'), ('b'), ('c')");
    Recordset rs;
    // A block of 1 keeps the recordset from having all three rows in memory. With a larger one
    // they would have been read before the close, and the walk would end without needing the
    // connection.
    rs.SetReadBlock(1);
    rs.Open(QString::fromLatin1(schema::kSelectContent), connection);
    connection.Close();
    // The first row was read at the open and can still be shown. It is the step to the second that
    // needs the closed connection, and there the error must come.
    rs.MoveFirst();
    EXPECT_EQ(rs.GetCollect(QStringLiteral("auto_title")), QStringLiteral("a"));
    try {
        rs.MoveNext();
        ADD_FAILURE() << "read on";
    } catch (const ComError& e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("Operation is not allowed when the object is closed."));
    }
}

// Keys only grow: a deleted row's key is never handed out again, nor one a row was given by
// hand.
TEST_P(DataTest, KeysOnlyGrowPastEveryKeyGiven) {
    // The keys given so far are 1 and 2; 2 is then deleted, and 5 is set by hand. The next key is
    // 6: neither the free 2 nor the 3 that would follow the last automatic one. Rows elsewhere
    // that still name an old key can therefore not be taken for the new row's.
    db.exec("INSERT INTO Detailed_list (project_name) VALUES ('a'), ('b')");
    db.exec("DELETE FROM Detailed_list WHERE project_name = 'b'");
    db.exec("INSERT INTO Detailed_list (serial_number, project_name) VALUES (5, 'e')");
    Recordset rs;
    rs.Open(QString::fromLatin1(schema::kSelectDetailed), connection);
    rs.AddNew();
    rs.PutCollect(QStringLiteral("project_name"), QStringLiteral("f"));
    rs.Update();
    EXPECT_EQ(rs.GetCollect(QStringLiteral("serial_number")), QStringLiteral("6"));
    EXPECT_EQ(scan(rs, "serial_number"), QStringLiteral("1,5,6"));
}

// ---- On the server only -------------------------------------------------------------------

using support::TempDatabase;

// The server holds a row lock for a transaction's life; a write that meets one waits as long as
// on the file, then fails with the server's message and changes nothing, and the next write,
// once the lock is gone, works.
TEST(PostgreSQLData, AWriteMeetingAnotherSessionsRowLockFailsAfterTheWait) {
    TempDatabase db(Engine::PostgreSQL);
    db.exec("INSERT INTO Content_list (auto_title) VALUES ('a'), ('b')");
    Connection connection;
    connection.Open(db.notebook());
    Recordset rs;
    rs.Open(QString::fromLatin1(schema::kSelectContent), connection);
    // A plain session plays the other user. It has to be separate from the connection under test,
    // since a session does not wait for its own locks.
    pg::Session holder;
    holder.open(db.notebook());
    const auto expectLockWaitFailure = [&](const std::function<void()>& write) {
        holder.execute(QStringLiteral("BEGIN"));
        // The update has no condition, so it locks both rows, and one helper serves for the write
        // on a and the one on b. The lock lasts until the rollback.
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
        // The wait must be close to the full time allowed, so that a short lock by another user is
        // sat out and not reported at once. The 50 ms give room for the difference between the two
        // clocks.
        EXPECT_GE(waited.elapsed(), Connection::kBusyWaitMs - 50);
        // Rolling back frees the rows and takes back held, so the content column stays NULL and
        // the other user leaves no change that would make a later write fail for a different
        // reason.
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
    // count of a column leaves out NULLs, so 0 means that neither row kept the text the other
    // session wrote.
    EXPECT_EQ(db.query("SELECT count(auto_content) FROM Content_list"), QStringLiteral("0"));
    // The recordset still stands on b, because the refused delete did not remove it from the held
    // rows. The same call now works without moving or reopening.
    rs.Delete();
    rs.MoveFirst();
    rs.PutCollect(QStringLiteral("auto_title"), QStringLiteral("mine"));
    rs.Update();
    EXPECT_EQ(db.query("SELECT auto_title FROM Content_list"), QStringLiteral("mine"));
}

// A password given in the connection string is in no message: neither a refused login's nor a
// failed statement's of a session it opened.
TEST(PostgreSQLData, AConnectionStringsPasswordIsInNoErrorText) {
    TempDatabase db(Engine::PostgreSQL);
    const QString role = QLatin1String(tests::PgCluster::kPasswordRole);
    // Roles belong to the whole server and not to one database, so the role may be left from
    // another test; the handler accepts that. It is granted reading and adding but no deleting,
    // which the first failure below relies on.
    db.exec(QStringLiteral("DO $$BEGIN CREATE ROLE %1 LOGIN PASSWORD 'Right-s3cret'; EXCEPTION "
                           "WHEN duplicate_object THEN NULL; END$$; GRANT SELECT, INSERT ON ALL "
                           "TABLES IN SCHEMA public TO %1")
                .arg(role));
    // Returns the message of the error, or the text no error. The loop at the end tests for the
    // latter, since a statement that went through would contain no password either and would prove
    // nothing.
    const auto message = [](const std::function<void()>& action) {
        try {
            action();
        } catch (const ComError& e) {
            return e.message();
        }
        return QStringLiteral("no error");
    };
    // Everything but the password is put together here. The refused and the accepted one end
    // alike, so a single search for that ending finds either of them in a message.
    const QString as = db.notebook() + QStringLiteral(" user=%1 password=").arg(role);
    Connection refused;
    const QString login = message([&] { refused.Open(as + QStringLiteral("Wr0ng-s3cret")); });
    EXPECT_TRUE(login.contains(QLatin1String("password authentication failed")))
        << login.toStdString();
    EXPECT_FALSE(login.contains(QLatin1String("s3cret"))) << login.toStdString();
    // After a refused login the object must count as closed, so that later calls raise the usual
    // error and do not use a half-made session.
    EXPECT_EQ(refused.State(), Connection::adStateClosed);

    Connection connection;
    connection.Open(as + QStringLiteral("Right-s3cret"));
    QStringList failures;
    // Three kinds of failure follow: a right that is missing, a table that does not exist, and a
    // value the column can't take. The last goes through a recordset, where the statement carries
    // bound values.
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

// On the server, a text that is no number cannot go into an integer column (the file keeps it as
// a text): the server's message, and nothing written. The dialogs put only integers there.
TEST(PostgreSQLData, ATextThatIsNoNumberInAnIntegerColumnIsTheServersError) {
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
    // The refused row must not stay in the recordset. It was the only one, so the recordset is
    // empty again, and the next AddNew starts afresh without the old texts.
    EXPECT_TRUE(rs.BOF());
    EXPECT_EQ(db.query("SELECT count(*) FROM Score_table"), QStringLiteral("0"));
    rs.AddNew();
    // The server ignores blanks around a number. The held cell then reads 12 without them, which
    // shows that Update takes over the value as stored and not the text that was put.
    rs.PutCollect(QStringLiteral("Character_Score"), QStringLiteral(" 12 "));
    rs.PutCollect(QStringLiteral("Good_or_bad"), qint32(-1));
    rs.Update();
    EXPECT_EQ(rs.GetCollect(QStringLiteral("Character_Score")), QStringLiteral("12"));
    // Adding the two columns gives 12 - 1 = 11 and works only on numbers, so both were stored as
    // integers.
    EXPECT_EQ(db.query("SELECT Character_Score + Good_or_bad FROM Score_table"),
              QStringLiteral("11"));
}

// What the program reads as its five tables must be tables: a view (whose query runs at every
// read) or anything else but a table is refused at the open. A missing table is left to the
// statements that need it, and triggers, which only the database's owners can make, are allowed.
TEST(PostgreSQLData, OpeningRefusesAnythingButATableUnderATablesName) {
    // The message names the kind of thing found and its name in lower case, as the server keeps
    // it. The last three cases mark the limits of the rule: a table that is absent, a trigger, and
    // a view under a name the program does not use.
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
        // Each case gets a new database because its statements drop or replace tables.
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
        // The refusal comes after the login succeeded, so the session has to be given up again and
        // the object must report closed.
        EXPECT_EQ(connection.State(), Connection::adStateClosed);
    }
}

TEST(PostgreSQLData, AReadOnlyConnectionReadsAndWritesNothing) {
    TempDatabase db(Engine::PostgreSQL);
    db.exec("INSERT INTO Content_list (auto_title) VALUES ('a')");
    Connection connection;
    connection.Open(db.notebook(), Connection::Access::ReadOnly);
    Recordset rs;
    rs.Open(QString::fromLatin1(schema::kSelectContent), connection);
    EXPECT_EQ(rs.GetCollect(QStringLiteral("auto_title")), QStringLiteral("a"));
    // Putting a value changes only the held row, so it is accepted on a read-only connection. The
    // write itself is refused, at Update, and so are a delete and a plain statement.
    rs.PutCollect(QStringLiteral("auto_title"), QStringLiteral("b"));
    EXPECT_THROW(rs.Update(), ComError);
    EXPECT_THROW(rs.Delete(), ComError);
    EXPECT_THROW(connection.Execute(QStringLiteral("DELETE FROM Content_list")), ComError);
    EXPECT_EQ(db.query("SELECT auto_title FROM Content_list"), QStringLiteral("a"));
}

// A statement that failed inside a transaction ends it on the server: Commit says so and keeps
// nothing.
TEST(PostgreSQLData, ACommitAfterAFailedStatementFailsAndKeepsNothing) {
    TempDatabase db(Engine::PostgreSQL);
    db.exec("INSERT INTO Content_list (auto_title) VALUES ('a')");
    Connection connection;
    connection.Open(db.notebook());
    {
        Transaction transaction(connection);
        // This delete works and empties the table as seen from inside the transaction. The failed
        // statement after it makes the server abandon the whole transaction.
        connection.Execute(QStringLiteral("DELETE FROM Content_list"));
        EXPECT_THROW(connection.Execute(QStringLiteral("DELETE FROM no_such_table")), ComError);
        // PostgreSQL answers a COMMIT of a failed transaction by rolling back, without an error of
        // its own. Commit has to notice this and raise, or the caller would believe that the
        // delete was kept.
        EXPECT_THROW(transaction.Commit(), ComError);
    }
    EXPECT_EQ(db.query("SELECT auto_title FROM Content_list"), QStringLiteral("a"));
    // One row deleted shows two things: the row had come back, and the connection takes statements
    // again once the failed transaction has ended.
    EXPECT_EQ(connection.Execute(QStringLiteral("DELETE FROM Content_list")), 1);
}

// The formula gives the same number on the server as on the file, bit for bit; a division by
// zero or an overflow, which the file gives as no number, is the server's error.
TEST(PostgreSQLFormula, ResultsEqualTheFilesAndADivisionByZeroIsAnError) {
    TempDatabase file(Engine::SQLite), server(Engine::PostgreSQL);
    Connection onFile, onServer;
    // The formula statement gives one result row for each row of this table, so each database
    // needs exactly one. The stored text x is not evaluated; the formula is passed in separately.
    for (const TempDatabase* db : {&file, &server})
        db->exec("INSERT INTO parameter_talbe (Formula) VALUES ('x')");
    onFile.Open(file.notebook());
    onServer.Open(server.notebook());
    // Runs one formula and returns its cell as text, or no value for NULL. An error from the
    // engine passes through to the caller, which the faults below depend on.
    const auto result = [](Connection& connection, const QString& formula) {
        Recordset rs;
        rs.Open(schema::formulaStatement(formula), connection);
        return rs.GetCollect(QString::fromLatin1(schema::kComputedColumn));
    };
    // Three hundred nines are nearly 1e300, which still fits a double. Multiplied by itself it
    // would be about 1e600, far above the limit of roughly 1.8e308.
    const QString big = QString(300, QLatin1Char('9'));
    for (const char* formula :
         {"5/2",         "1/3*3",      "10--2",   "2-(-3)",    "(12-3)/4",
          "0.1+0.2",     "1/3",        "2/3*100", "45/60*100", "100/7",
          "1.5*2",       " 7 ",        "8/2/2",   "2+3*4",     "123456789*987654321",
          "1/3+1/3+1/3", "0.7*100",    "3.3/1.1", "-5/3",      "(1+2)*(3+4)/(5-6)",
          "1-1",         "0.000001/3", "17--3*-2"}) {
        const QString f = QString::fromLatin1(formula);
        const FieldValue a = result(onFile, f), b = result(onServer, f);
        ASSERT_TRUE(a && b) << formula;
        bool aNumber = false, bNumber = false;
        // The engines may write the same number differently, so the texts are turned into doubles
        // before they are compared. A text that is no number is caught by the two flags.
        const double x = a->toDouble(&aNumber), y = b->toDouble(&bNumber);
        EXPECT_TRUE(aNumber && bNumber)
            << formula << ": " << a->toStdString() << " " << b->toStdString();
        // Comparing the bytes is stricter than comparing the values: it also tells 0 from -0 and
        // leaves no room for a difference in the last digit. A rate shown to the user is then the
        // same wherever the notebook is kept.
        EXPECT_EQ(std::memcmp(&x, &y, sizeof x), 0)
            << formula << ": " << a->toStdString() << " on the file, " << b->toStdString()
            << " on the server";
    }
    const struct Fault {
        QString formula;
        const char* sqlState;
    } faults[] = {{QStringLiteral("1/0"), "22012"},
                  {QStringLiteral("5/(2-2)"), "22012"},
                  {big + QStringLiteral("*") + big, "22003"}};
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.formula.left(20).toStdString());
        const FieldValue onTheFile = result(onFile, fault.formula);
        // On the file a division by zero gives NULL and an overflow can give an infinite value.
        // Either counts as no number, so the check accepts both.
        EXPECT_TRUE(!onTheFile || !std::isfinite(onTheFile->toDouble()));
        try {
            result(onServer, fault.formula);
            ADD_FAILURE() << "the server gave a value";
        } catch (const pg::Error& e) {
            EXPECT_EQ(e.sqlState(), QString::fromLatin1(fault.sqlState));
            EXPECT_FALSE(e.message().isEmpty());
        }
    }
    // The connection goes on working after the error.
    EXPECT_EQ(result(onServer, QStringLiteral("1+1")), QStringLiteral("2"));
}

TEST(ServerStatement, ParametersAndTheShownTextCallAreTranslatedAndNothingElse) {
    // The second case shows that the digits are taken together: ?12 becomes $12 and not $1 with a
    // 2 left over. Marks inside single or double quotes stay, even after a doubled quote.
    // shown_text goes only as a whole name before a bracket, with or without a blank, in any case.
    // A question mark without digits is left alone.
    const struct Case {
        const char* program;
        const char* server;
    } cases[] = {
        {schema::kDeleteUserContents, "DELETE FROM Content_list WHERE (user_name) = $1"},
        {"SELECT a FROM t WHERE a = ?1 AND b = ?12", "SELECT a FROM t WHERE a = $1 AND b = $12"},
        {"SELECT '?1', \"?2\", 'it''s ?3' FROM t WHERE a = ?4",
         "SELECT '?1', \"?2\", 'it''s ?3' FROM t WHERE a = $4"},
        {"SELECT shown_text (a), SHOWN_TEXT(b) FROM t", "SELECT (a), (b) FROM t"},
        {"SELECT my_shown_text(a), shown_text_2(b), 'shown_text(c)' FROM t",
         "SELECT my_shown_text(a), shown_text_2(b), 'shown_text(c)' FROM t"},
        {"SELECT a ? b, x?1", "SELECT a ? b, x$1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Connection::serverStatement(QString::fromLatin1(c.program)),
                  QString::fromLatin1(c.server));
    // This longer statement must differ from the program's text in its parameter marks and nothing
    // else.
    EXPECT_EQ(Connection::serverStatement(QString::fromLatin1(schema::kDeleteOrphanScores)),
              QString::fromLatin1(schema::kDeleteOrphanScores).replace("?1", "$1"));
}

TEST(ComErrorText, FallbacksWithoutDescription) {
    // Codes 0x8004nnnn without a description show the low half less 0x200: 0x0E14 is 3604, less
    // 512 is 3092, and 0xFFFF gives 65023. Codes outside that group are shown whole in
    // hexadecimal. Where a description exists it is used as it is, apart from the line break at
    // its end.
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

TEST_P(DataTest, ValuesWithQuoteMarksAreOnlyData) {
    // The two names differ only in upper and lower case. Deleting for the first must leave the
    // rows of the second, so the statements have to compare names exactly.
    const QString name = QStringLiteral("o'brien\"; DROP TABLE Users_table; --");
    const QString other = QStringLiteral("O'BRIEN\"; DROP TABLE Users_table; --");
    for (const char* table : {"Content_list", "Detailed_list", "Score_table"})
        db.exec(QStringLiteral("INSERT INTO %1 (user_name, project_name) VALUES ('%2', 'p'), "
                               "('%3', 'p')")
                    .arg(QLatin1String(table), QString(name).replace("'", "''"),
                         QString(other).replace("'", "''")));
    // The name goes in as a bound value, without doubled quotes. The inserts above build their
    // text by hand, which is why they double them.
    for (const char* sql :
         {schema::kDeleteUserContents, schema::kDeleteUserPersons, schema::kDeleteUserScores})
        connection.Execute(QString::fromLatin1(sql), {name});
    for (const char* table : {"Content_list", "Detailed_list", "Score_table"})
        EXPECT_EQ(db.query(QStringLiteral("SELECT user_name FROM %1").arg(QLatin1String(table))),
                  other)
            << table;
    EXPECT_EQ(usersTables(), QStringLiteral("1"));
}

TEST_P(DataTest, OrphanStatementsKeepPersonsAndOtherUsers) {
    const QString user = QStringLiteral("it's me");
    // Only the person kept belongs to the user. The person theirs exists too, but under another
    // user, so it does not protect this user's entries of the same name.
    db.exec("INSERT INTO Detailed_list (user_name, project_name) VALUES "
            "('it''s me', 'kept'), ('other', 'theirs')");
    for (const char* table : {"Content_list", "Score_table"})
        db.exec(QStringLiteral("INSERT INTO %1 (user_name, project_name) VALUES "
                               "('it''s me', 'kept'), ('it''s me', 'gone'), "
                               "('it''s me', 'theirs'), ('other', 'gone'), ('it''s me', 'kept'), "
                               "('it''s me', NULL), ('it''s me', 'gone'), ('other', NULL)")
                    .arg(QLatin1String(table)));
    // Joins user and person into one text per row and sorts them, so duplicates stay visible and
    // the order of storage plays no part. NULL is written out because joining it would make the
    // whole text NULL.
    const auto left = [this](const char* table) {
        return db.query(
            QStringLiteral("SELECT user_name || '/' || coalesce(project_name, 'NULL') FROM %1 "
                           "ORDER BY 1")
                .arg(QLatin1String(table)));
    };
    // Every row of a gone person goes, and a row naming no person at all; nothing else.
    for (int run = 0; run < 2; ++run) {
        // Of the user's six rows the two of kept stay; the two of gone, the one of theirs and the
        // one without a person go. The two rows of other stay although they name no existing
        // person. The second run finds nothing more to delete, so repeating it at each start does
        // no harm.
        connection.Execute(QString::fromLatin1(schema::kDeleteOrphanScores), {user});
        connection.Execute(QString::fromLatin1(schema::kDeleteOrphanContents), {user});
        for (const char* table : {"Content_list", "Score_table"})
            EXPECT_EQ(left(table),
                      QStringLiteral("it's me/kept|it's me/kept|other/NULL|other/gone"))
                << table << " run " << run;
    }
    // A row naming no person goes when it is the user's only orphan, too.
    db.exec("INSERT INTO Score_table (user_name, project_name) VALUES ('it''s me', NULL)");
    // In SQL a comparison with NULL is neither true nor false, so a row without a person does not
    // fall under a plain test of its name against the list of persons. This run has no other
    // orphan that could hide such a miss.
    connection.Execute(QString::fromLatin1(schema::kDeleteOrphanScores), {user});
    EXPECT_EQ(left("Score_table"),
              QStringLiteral("it's me/kept|it's me/kept|other/NULL|other/gone"));
}

TEST_P(FileDataTest, FormulaStatementArithmetic) {
    db.exec("INSERT INTO parameter_talbe (Formula) VALUES ('x')");
    // The values are the texts the file gives. 5/2 is 2.5 and 1+1 is 2.0, so the arithmetic is
    // done in real numbers even when the formula holds only integers. 10--2 is 12, although two
    // dashes begin a comment in SQL. 8/2/2 is 2, worked from the left.
    struct Case {
        const char* formula;
        const char* value; // "NULL" when the engine gives no number
    } cases[] = {
        {"5/2", "2.5"},    {"(12-3)/4", "2.25"}, {"10*2/4", "5.0"}, {"1+1", "2.0"},
        {"10--2", "12.0"}, {"2-(-3)", "5.0"},    {"1/0", "NULL"},   {" 7 ", "7.0"},
        {"1.5*2", "3.0"},  {"8/2/2", "2.0"},     {"2+3*4", "14.0"}, {"0.1+0.2", "0.3"},
    };
    for (const Case& c : cases) {
        Recordset rs;
        rs.Open(schema::formulaStatement(QString::fromLatin1(c.formula)), connection);
        // A missing row would make the reading below raise an error. Checking for it first keeps
        // no row apart from a row whose value is NULL, as 1/0 gives.
        ASSERT_FALSE(rs.BOF()) << c.formula;
        EXPECT_EQ(rs.GetCollect(QString::fromLatin1(schema::kComputedColumn))
                      .value_or(QStringLiteral("NULL")),
                  QString::fromLatin1(c.value))
            << c.formula;
    }
}

TEST_P(DataTest, FormulaStatementErrors) {
    db.exec("INSERT INTO parameter_talbe (Formula) VALUES ('x')");
    // These use only characters that the statement builder lets through, so the text is built and
    // the engine refuses it at the open. The error is a ComError, like that of any other
    // statement.
    for (const char* bad : {"2*/3", "()", "{1}", "1.2.3", "(1", "2/*3*/4"}) {
        Recordset rs;
        EXPECT_THROW(rs.Open(schema::formulaStatement(QString::fromLatin1(bad)), connection),
                     ComError)
            << bad;
    }
    // Letters, semicolons and quotes are refused while the text is built, before any connection is
    // involved, and with a different type of error. Callers have to expect both types.
    EXPECT_THROW(schema::formulaStatement(u"1;DROP"), std::invalid_argument);
    EXPECT_THROW(schema::formulaStatement(u"1'"), std::invalid_argument);
}

TEST_P(DataTest, FormulaOneResultRowPerParameterRow) {
    // With no row in the parameter table there is no result row, so a caller must test BOF before
    // it reads the computed value. Two rows give two results of the same formula.
    Recordset empty;
    empty.Open(schema::formulaStatement(u"1+1"), connection);
    EXPECT_TRUE(empty.BOF());
    db.exec("INSERT INTO parameter_talbe (Formula) VALUES ('a'), ('b')");
    Recordset two;
    two.Open(schema::formulaStatement(u"1+1"), connection);
    EXPECT_EQ(two.RecordCount(), 2);
}

TEST_P(DataTest, StatementTextsAreOneStatementOnly) {
    // Text after a first complete statement makes the whole call fail. It must not run the first
    // part and quietly drop the rest, nor run both; the table being there afterwards shows that
    // the second part had no effect.
    EXPECT_THROW(connection.Execute(QStringLiteral("SELECT 1; DROP TABLE Users_table")), ComError);
    Recordset rs;
    EXPECT_THROW(rs.Open(QStringLiteral("SELECT 1; DELETE FROM Users_table"), connection),
                 ComError);
    EXPECT_EQ(usersTables(), QStringLiteral("1"));
}

TEST(NewDb, CreatesTheFiveTablesOwnerOnly) {
    QTemporaryDir dir;
    // The tool is run as a process of its own, as a user would run it, with the folder as its
    // argument. Without its success there is no file to look at, so the test stops here if it
    // fails.
    ASSERT_EQ(QProcess::execute(QStringLiteral(TANDEMRY_NEWDB), {dir.path()}), 0);
    const QString file = dir.filePath(QStringLiteral("Book_library.mdb"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    // The mask takes away the bits for the file type. 0600 leaves reading and writing to the owner
    // and nothing to group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    Connection c;
    c.Open(file);
    struct Table {
        const char* select;
        const char* columns;
    } tables[] = {
        {schema::kSelectUsers, "user_name,user_pwd"},
        {schema::kSelectParameters, "Display_parameter,Display_formula,Content_of_1,Content_of_2,"
                                    "Content_of_3,Formula,Percentage,Program_name"},
        {schema::kSelectDetailed,
         "serial_number,project_name,project_content,project_pinyin,user_name"},
        {schema::kSelectContent,
         "Automatic_numbering,auto_title,auto_content,user_name,project_name"},
        {schema::kSelectScore, "Auto_Snumber,Character_Content,Character_Score,user_name,"
                               "project_name,Good_or_bad"},
    };
    for (const Table& t : tables) {
        Recordset rs;
        rs.Open(QString::fromLatin1(t.select), c);
        // The names come from the open recordset, so the test fixes both the columns each
        // statement selects and their order. Renaming or moving a column in the tool or in the
        // statement would show here.
        QStringList names(rs.fieldNames().begin(), rs.fieldNames().end());
        EXPECT_EQ(names.join(QLatin1Char(',')), QString::fromLatin1(t.columns));
        EXPECT_TRUE(rs.BOF()) << "a new database holds no row";
    }
}

TEST(NewDb, KeysOnlyGrow) {
    support::TempDatabase db;
    db.exec("INSERT INTO Detailed_list (project_name) VALUES ('a'), ('b')");
    db.exec("DELETE FROM Detailed_list WHERE project_name = 'b'");
    db.exec("INSERT INTO Detailed_list (project_name) VALUES ('c')");
    // The row b had key 2 and was deleted, and c gets 3. An ordinary integer key in SQLite takes
    // the largest one present plus one, which would give 2 a second time.
    EXPECT_EQ(db.query("SELECT serial_number FROM Detailed_list"), QStringLiteral("1|3"));
}

TEST(NewDb, RefusesAnExistingFile) {
    support::TempDatabase db;
    db.exec("INSERT INTO Users_table VALUES ('keep', 'ME')");
    QProcess tool;
    // The folder already holds a notebook. The tool must end with an error and say why, and the
    // row keep, put in before, must still be there afterwards.
    tool.start(QStringLiteral(TANDEMRY_NEWDB), {db.folder()});
    tool.waitForFinished();
    EXPECT_NE(tool.exitCode(), 0);
    EXPECT_TRUE(tool.readAllStandardError().contains("already exists"));
    EXPECT_EQ(db.query("SELECT user_name FROM Users_table"), QStringLiteral("keep"));
}

TEST(Opening, MissingFileFailsAndCreatesNothing) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Book_library.mdb"));
    Connection c;
    // SQLite's usual way of opening creates a missing file. That would turn a wrong path into an
    // empty notebook, so the open has to fail, and the last check makes sure that no file was left
    // behind.
    EXPECT_THROW(c.Open(file), ComError);
    EXPECT_EQ(c.State(), Connection::adStateClosed);
    EXPECT_FALSE(QFile::exists(file));
}

TEST(Opening, FileThatIsNotADatabaseFailsAtOpen) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Book_library.mdb"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // SQLite looks at a file's content only when it first reads from it, so opening junk can seem
    // to succeed. Open therefore has to read something, or the error would appear later, at some
    // unrelated statement.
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
    // Each case gives the statements that alter a good notebook and whether the open must then
    // fail. The second view is spelled with other capitals because SQLite ignores case in table
    // names, so a check by exact spelling would miss it. A trigger is refused on whatever table it
    // sits.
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
        // Reading alone can already run a view, so the check applies to both kinds of access.
        for (const Connection::Access access :
             {Connection::Access::ReadWrite, Connection::Access::ReadOnly}) {
            Connection connection;
            if (c.refused) {
                EXPECT_THROW(connection.Open(db.file(), access), ComError);
                EXPECT_EQ(connection.State(), Connection::adStateClosed);
                continue;
            }
            connection.Open(db.file(), access);
            // Both variables start with the opposite of what is expected, so a query that failed
            // to fill them would make the test fail. The argument -1 asks for the present setting
            // without changing it.
            int defensive = 0, trusted = 1;
            sqlite3_db_config(connection.handle(), SQLITE_DBCONFIG_DEFENSIVE, -1, &defensive);
            sqlite3_db_config(connection.handle(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, -1, &trusted);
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
    // SQLite takes a file of length 0 for a valid database without tables, so the engine itself
    // raises no error and Open has to refuse it. The size is still 0 afterwards, so the attempt
    // wrote nothing.
    EXPECT_THROW(c.Open(file), ComError);
    EXPECT_EQ(c.State(), Connection::adStateClosed);
    EXPECT_EQ(QFileInfo(file).size(), 0);
}

TEST(Encoding, RoundTripsAndByteForms) {
    // A Chinese character takes two bytes here, so 张三 is four bytes long, plain letters take one
    // each, and the character beyond GBK takes four. Text lengths in the code page can therefore
    // not be had by counting characters.
    struct Case {
        QString text;
        QByteArray bytes;
    } cases[] = {
        {QStringLiteral("张三"), QByteArray("\xD5\xC5\xC8\xFD")},
        {QStringLiteral("abc"), QByteArray("abc")},
        {QStringLiteral("÷×"), QByteArray("\xA1\xC2\xA1\xC1")},
        {QString::fromUtf8("\xF0\x9F\x98\x80"), QByteArray("\x94\x39\xFC\x36")}, // beyond GBK
        {QString(), QByteArray()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text::toCodePage(c.text), c.bytes) << c.text.toStdString();
        EXPECT_EQ(text::fromCodePage(c.bytes), c.text);
        // codePageLength has to agree with the number of bytes toCodePage really gives; a limit
        // checked with the one and applied to the other would otherwise cut a text short or refuse
        // one that fits.
        EXPECT_EQ(text::codePageLength(c.text), c.bytes.size());
    }
}

TEST(Encoding, NothingDisappearsSilently) {
    // A QString can hold half of a surrogate pair, which is no character and can't be encoded.
    // Both conversions must put U+FFFD in its place and keep the a that follows, so the user sees
    // that something was there.
    QString lone;
    lone.append(QChar(0xD800));
    lone.append(QLatin1Char('a'));
    EXPECT_EQ(text::fromCodePage(text::toCodePage(lone)), QStringLiteral("\uFFFDa"));
    EXPECT_EQ(QString::fromUtf8(text::toStorage(lone)), QStringLiteral("\uFFFDa"));
    // Bytes that are not GB18030 stay visible as replacement characters.
    EXPECT_TRUE(text::fromCodePage(QByteArray("a\xFF")).contains(QChar(0xFFFD)));
}

} // namespace
