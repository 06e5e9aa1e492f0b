// A recordset over a notebook's table, on the file and on the server: reading, moving, adding,
// changing and deleting rows, the positions of the rows holding a value, the order of entry, keys,
// and the errors of objects that cannot be used.
#include "data/connection.h"
#include "data/encoding.h"
#include "data/recordset.h"
#include "data/schema.h"
#include "helpers/data_fixture.h"
#include "helpers/support.h"
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace {

using support::Engine;

// The engine is the test parameter, so each test body is written once and asks onServer() only
// where the two engines differ in SQL or wording.
class RecordsetTest : public support::DataTest {};
// The file's own cases: bytes that are no UTF-8.
class FileRecordsetTest : public support::DataTest {};

INSTANTIATE_TEST_SUITE_P(SQLite, RecordsetTest, ::testing::Values(Engine::SQLite));
INSTANTIATE_TEST_SUITE_P(PostgreSQL, RecordsetTest, ::testing::Values(Engine::PostgreSQL));
// SQLite keeps whatever bytes a cast to TEXT gives it, while a PostgreSQL database in UTF-8
// refuses invalid ones, so these cases could not even set up their rows on the server.
INSTANTIATE_TEST_SUITE_P(SQLite, FileRecordsetTest, ::testing::Values(Engine::SQLite));

TEST_P(RecordsetTest, EmptyTableIsBofAndEof) {
    Recordset rs;
    rs.Open(QString::fromLatin1(schema::kSelectDetailed), connection);
    EXPECT_TRUE(rs.BOF());
    EXPECT_TRUE(rs.IsEOF());
    // With no row to be current, reading a field raises instead of giving a null value, which
    // would look like a NULL in the table.
    EXPECT_THROW(rs.GetCollect(QStringLiteral("project_name")), ComError);
}

TEST_P(RecordsetTest, AddedRowIsStoredCurrentAndVisitedByLaterScans) {
    // This row takes key 1, so the row added through the recordset must come back with key 2.
    db.exec("INSERT INTO Detailed_list (project_name, user_name) VALUES ('A1', 'u')");
    Recordset rs;
    rs.Open(QString::fromLatin1(schema::kSelectDetailed), connection);
    rs.AddNew();
    rs.PutCollect(QStringLiteral("project_name"), QStringLiteral("张三"));
    rs.PutCollect(QStringLiteral("user_name"), QStringLiteral("u"));
    rs.Update();
    // Current after the update, with the key the database gave it.
    EXPECT_EQ(rs.GetCollect(QStringLiteral("project_name")), QStringLiteral("张三"));
    EXPECT_EQ(rs.GetCollect(QStringLiteral("serial_number")), QStringLiteral("2"));
    // The scan runs on the same recordset without reopening it, so the added row has to have
    // joined the rows already there, at the end.
    EXPECT_EQ(scan(rs, "project_name"), QStringLiteral("A1,张三"));
    // In the file at once, as UTF-8.
    EXPECT_EQ(db.query("SELECT project_name FROM Detailed_list ORDER BY serial_number"),
              QStringLiteral("A1|张三"));
}

TEST_P(RecordsetTest, ALeadingZeroWidthNoBreakSpaceIsKept) {
    // U+FEFF at the start of UTF-8 bytes can be taken for a byte-order mark and dropped in
    // decoding. The text must survive both ways back: as a value read from the row, and as a value
    // searched for among the stored rows.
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

TEST_P(RecordsetTest, NullIsReadAsNullAndIntegersAsDecimalText) {
    db.exec("INSERT INTO Score_table (Character_Content, Character_Score, Good_or_bad) "
            "VALUES (NULL, -7, 1)");
    Recordset rs;
    rs.Open(QString::fromLatin1(schema::kSelectScore), connection);
    EXPECT_FALSE(rs.GetCollect(QStringLiteral("Character_Content")).has_value());
    // The name is in lower case here and in mixed case in the statement: fields are found without
    // regard to case.
    EXPECT_EQ(rs.GetCollect(QStringLiteral("character_score")), QStringLiteral("-7"));
    // The second argument stands in for a NULL, so callers that only want text need not test for a
    // missing value.
    EXPECT_EQ(rs.GetCollectText(QStringLiteral("Character_Content"), QStringLiteral("x")),
              QStringLiteral("x"));
}

TEST_P(RecordsetTest, IntegerPutIsStoredAsInteger) {
    Recordset rs;
    rs.Open(QString::fromLatin1(schema::kSelectScore), connection);
    rs.AddNew();
    // The greatest 32-bit value shows that nothing is narrowed on the way to the table.
    rs.PutCollect(QStringLiteral("Character_Score"), qint32(2147483647));
    rs.PutCollect(QStringLiteral("Good_or_bad"), qint32(0));
    rs.Update();
    // Type name, score and flag are joined into one text: "integer", "2147483647" and "0" give the
    // expected value. A number bound as text and kept so would show another type name in front.
    // The engines name their type function differently, hence the two statements.
    EXPECT_EQ(db.query(onServer() ? "SELECT pg_typeof(Character_Score)::text || Character_Score || "
                                    "Good_or_bad FROM Score_table"
                                  : "SELECT typeof(Character_Score) || Character_Score || "
                                    "Good_or_bad FROM Score_table"),
              QStringLiteral("integer21474836470"));
}

TEST_P(RecordsetTest, MoveCountsFromTheCurrentRow) {
    db.exec("INSERT INTO Content_list (auto_title) VALUES ('a'),('b'),('c'),('d'),('e')");
    Recordset rs;
    rs.Open(QString::fromLatin1(schema::kSelectContent), connection);
    rs.MoveFirst();
    // From position 0, Move(2) reaches c at 2, not the second row. Move(1) then goes on to d at 3,
    // and Move(0) stays there.
    rs.Move(2);
    EXPECT_EQ(rs.GetCollect(QStringLiteral("auto_title")), QStringLiteral("c"));
    rs.Move(1);
    EXPECT_EQ(rs.GetCollect(QStringLiteral("auto_title")), QStringLiteral("d"));
    rs.Move(0);
    EXPECT_EQ(rs.GetCollect(QStringLiteral("auto_title")), QStringLiteral("d"));
    // This reaches e, the last row. One step past it is allowed and sets EOF; a further step has
    // nowhere to go and raises.
    rs.Move(1);
    rs.MoveNext();
    EXPECT_TRUE(rs.IsEOF());
    EXPECT_THROW(rs.MoveNext(), ComError);
}

TEST_P(RecordsetTest, DeletedRowIsGoneAndPositionsFollow) {
    db.exec("INSERT INTO Content_list (auto_title) VALUES ('a'),('b'),('c'),('d')");
    Recordset rs;
    rs.Open(QString::fromLatin1(schema::kSelectContent), connection);
    rs.MoveFirst();
    rs.Move(1);
    // Deleting leaves the recordset on the gap where b was: no field can be read there until a
    // move, and the next MoveNext must land on c rather than skip it.
    rs.Delete();
    rs.Update(); // nothing pending
    EXPECT_THROW(rs.GetCollect(QStringLiteral("auto_title")), ComError);
    rs.MoveNext(); // the row after the deleted one
    EXPECT_EQ(rs.GetCollect(QStringLiteral("auto_title")), QStringLiteral("c"));
    EXPECT_EQ(scan(rs, "auto_title"), QStringLiteral("a,c,d"));
    // Positions count the remaining rows.
    rs.MoveFirst();
    // Position 2 was c before the delete and is d now, since the rows left are a, c, d.
    rs.Move(2);
    EXPECT_EQ(rs.GetCollect(QStringLiteral("auto_title")), QStringLiteral("d"));
    EXPECT_EQ(db.query("SELECT auto_title FROM Content_list"), QStringLiteral("a|c|d"));
    // Deleting every row leaves an empty recordset.
    for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext())
        rs.Delete();
    // The loop above relies on MoveNext after Delete going to the following row. If it skipped
    // one, rows would be left and BOF would be false here.
    EXPECT_TRUE(rs.BOF());
}

TEST_P(RecordsetTest, ModifyWritesOnlyThePutColumns) {
    // Each column gets a different value, so a column overwritten or cleared by the update would
    // show in the joined text.
    db.exec("INSERT INTO Content_list (auto_title, auto_content, user_name) VALUES ('t','c','u')");
    Recordset rs;
    rs.Open(QString::fromLatin1(schema::kSelectContent), connection);
    rs.MoveFirst();
    rs.PutCollect(QStringLiteral("auto_content"), QStringLiteral("new"));
    rs.Update();
    EXPECT_EQ(db.query("SELECT auto_title || auto_content || user_name FROM Content_list"),
              QStringLiteral("tnewu"));
    // The recordset's own copy of the row must carry the new value too, not only the table.
    EXPECT_EQ(rs.GetCollect(QStringLiteral("auto_content")), QStringLiteral("new"));
}

TEST_P(FileRecordsetTest, ATextMatchesTheRowsThatReadAsItByAWalkAndByPosition) {
    // Rows: NULL, empty, plain, Chinese, and bytes that are no UTF-8 ("a" then 0xFF).
    db.exec("INSERT INTO Content_list (auto_title) VALUES (NULL), (''), ('x'), ('张三'), "
            "(CAST(X'61FF' AS TEXT))");
    Recordset rs;
    rs.Open(QString::fromLatin1(schema::kSelectContent), connection);
    // The index is looked up once, here in upper case, and serves all the reads below. An unknown
    // name raises rather than giving an index that later calls would have to check.
    const int title = rs.FieldIndex(QStringLiteral("AUTO_TITLE"));
    EXPECT_THROW(rs.FieldIndex(QStringLiteral("nope")), ComError);
    // The bytes 61 FF read as "a" followed by U+FFFD, so that text matches row 4 and plain "a"
    // matches nothing. The empty text matches the empty row 1 but not the NULL in row 0.
    struct Case {
        const char* text;
        const char* matches; // rows that read as the text, by position
    } cases[] = {{"", "1"}, {"x", "2"}, {"张三", "3"}, {"a\uFFFD", "4"}, {"a", ""}};
    for (const Case& c : cases) {
        const Utf8Text wanted(QString::fromUtf8(c.text));
        QStringList byWalk;
        long position = 0;
        // The walk compares the raw bytes of each row, while PositionsOf finds the rows by value.
        // Both must give the same positions, or a caller's result would depend on which way it
        // searched.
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
    // NULL and the empty string must stay apart: row 0 gives no value at all, row 1 gives a value
    // of length zero. Comparing an empty optional with QString() is false, so the last check
    // cannot pass on a NULL.
    EXPECT_FALSE(rs.GetBytes(title).has_value());
    EXPECT_FALSE(rs.GetCollect(title).has_value());
    rs.MoveNext();
    EXPECT_EQ(rs.GetBytes(title), std::string_view(""));
    EXPECT_EQ(rs.GetCollect(title), QString());
}

TEST_P(RecordsetTest, PositionsFollowAddsAndDeletes) {
    db.exec("INSERT INTO Content_list (user_name) VALUES ('u'), ('v'), ('u')");
    Recordset rs;
    rs.Open(QString::fromLatin1(schema::kSelectContent), connection);
    const int user = rs.FieldIndex(QStringLiteral("user_name"));
    const Utf8Text u(QStringLiteral("u"));
    // Asking before any change matters: positions worked out now must be brought up to date by
    // each later change, not just found afresh at the end.
    EXPECT_EQ(rs.PositionsOf(user, u), (std::vector<long>{0, 2}));
    rs.AddNew();
    rs.PutCollect(QStringLiteral("user_name"), QStringLiteral("u"));
    rs.Update();
    EXPECT_EQ(rs.PositionsOf(user, u), (std::vector<long>{0, 2, 3}));
    rs.MoveFirst();
    rs.Delete();
    // Rows are now v, u, u: the deleted row 0 drops out and those behind it move up by one, so 2
    // and 3 become 1 and 2.
    EXPECT_EQ(rs.PositionsOf(user, u), (std::vector<long>{1, 2}));
    rs.MoveFirst();
    rs.Move(1);
    // The update takes row 1 out of the group of u without moving any row, so only position 2
    // remains.
    rs.PutCollect(QStringLiteral("user_name"), QStringLiteral("w"));
    rs.Update();
    EXPECT_EQ(rs.PositionsOf(user, u), (std::vector<long>{2}));
}

TEST_P(RecordsetTest, AWalkOverPositionsMayAddRows) {
    db.exec("INSERT INTO Content_list (user_name, project_name) VALUES ('u', 'P1'), "
            "('u', 'P1'), ('v', 'P1')");
    Recordset rs;
    rs.Open(QString::fromLatin1(schema::kSelectContent), connection);
    const int user = rs.FieldIndex(QStringLiteral("user_name"));
    const int person = rs.FieldIndex(QStringLiteral("project_name"));
    const Utf8Text u(QStringLiteral("u")), p1(QStringLiteral("P1"));
    // Adding rows while going through positions is what this must withstand. A range-for over a
    // vector that grows beneath it would go on with dead iterators, so the positions handed to the
    // loop must not change while rows are added.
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
    EXPECT_EQ(copyEach(rs.PositionsOf(user, u)), (std::vector<long>{0, 1}));
    // The walk visits the rows there were when it began: 2, then 6 added.
    EXPECT_EQ(copyEach(rs.PositionsOf(user, u, person, p1)),
              (std::vector<long>{0, 1, 3, 4, 5, 6, 7, 8}));
    // The second walk had 8 positions and added 3 rows for each, 24 in all. With the 3 first rows
    // and the 6 added before, that makes 33, of which one belongs to v.
    EXPECT_EQ(rs.PositionsOf(user, u, person, p1).size(), 32u);

    // The error is caught by hand because the message matters too: a closed recordset must say
    // that it is closed, not complain about a column.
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
    // Walking moves the current row and leaves the recordset past its last row, so a caller that
    // goes on reading must move first. Positions count from 0, as PositionsOf gives them.
    std::vector<long> found;
    long position = 0;
    for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext(), ++position) {
        if (u.matches(rs.GetBytes(user)) && p.matches(rs.GetBytes(person)))
            found.push_back(position);
    }
    return found;
}

TEST_P(FileRecordsetTest, GroupedPositionsAgreeWithAWalk) {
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
    // An unpaired surrogate has no UTF-8 form, so this text can only be compared after some
    // substitution. Whatever that gives, the grouped search and the walk must agree on it.
    const QString lone = QString(QChar(0xD800)) + QStringLiteral("a");
    // User w has no rows, which checks a search for a user that does not occur. The row whose user
    // is NULL must not turn up for anyone.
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
    // Agreement alone would also hold if both ways found nothing, so one answer is fixed: rows 6
    // and 8 hold the same invalid bytes and belong to one group.
    EXPECT_EQ(rs.PositionsOf(user, Utf8Text(QStringLiteral("u")), person,
                             Utf8Text(QStringLiteral("a\uFFFD"))),
              (std::vector<long>{6, 8}));
    // A column index beyond the fields of the statement raises instead of giving an empty list,
    // which would look like a value that does not occur.
    EXPECT_THROW(rs.PositionsOf(user, Utf8Text(QStringLiteral("u")), 99, Utf8Text(QString())),
                 ComError);
}

TEST_P(RecordsetTest, GroupedPositionsFollowAddsUpdatesAndDeletes) {
    db.exec("INSERT INTO Content_list (user_name, project_name) VALUES ('u', 'P1'), "
            "('u', 'P2'), ('v', 'P1'), ('u', 'P1')");
    Recordset rs;
    rs.Open(QString::fromLatin1(schema::kSelectContent), connection);
    const int user = rs.FieldIndex(QStringLiteral("user_name"));
    const int person = rs.FieldIndex(QStringLiteral("project_name"));
    const Utf8Text u(QStringLiteral("u")), p1(QStringLiteral("P1")), p2(QStringLiteral("P2"));
    // The groups are asked for before anything changes, so every list below has to follow the
    // adds, the update and the delete made in between.
    EXPECT_EQ(rs.PositionsOf(user, u, person, p1), (std::vector<long>{0, 3}));
    const auto add = [&](const char* userName, const char* personName) {
        rs.AddNew();
        rs.PutCollect(QStringLiteral("user_name"), QString::fromLatin1(userName));
        rs.PutCollect(QStringLiteral("project_name"), QString::fromLatin1(personName));
        rs.Update();
    };
    // The new rows take positions 4, 5 and 6. Only the first belongs to u and P1; the others check
    // that neither the user nor the person alone is enough to join a group.
    add("u", "P1");
    add("v", "P1");
    add("u", "P3");
    EXPECT_EQ(rs.PositionsOf(user, u, person, p1), (std::vector<long>{0, 3, 4}));
    EXPECT_EQ(rs.PositionsOf(user, u, person, Utf8Text(QStringLiteral("P3"))),
              std::vector<long>{6});
    // Another user's groups after these, then back: each as a walk finds them.
    EXPECT_EQ(rs.PositionsOf(user, Utf8Text(QStringLiteral("v")), person, p1),
              (std::vector<long>{2, 5}));
    // This row for u comes after the groups of v were asked for, so changing from one user to
    // another must not leave the groups of u behind.
    add("u", "P2");
    EXPECT_EQ(rs.PositionsOf(user, u, person, p2), (std::vector<long>{1, 7}));
    // A row moved to another person by an update.
    rs.MoveFirst();
    rs.PutCollect(QStringLiteral("project_name"), QStringLiteral("P2"));
    rs.Update();
    // Row 0 has left P1 and entered P2, where it must stand in front of 1 and 7: positions stay in
    // row order, not in the order in which rows joined the group.
    EXPECT_EQ(rs.PositionsOf(user, u, person, p1), (std::vector<long>{3, 4}));
    EXPECT_EQ(rs.PositionsOf(user, u, person, p2), (std::vector<long>{0, 1, 7}));
    // A deleted row; the rows after it move up.
    rs.MoveFirst();
    rs.Move(1);
    rs.Delete();
    // With row 1 gone, 7 becomes 6 in P2 and 3 and 4 become 2 and 3 in P1. Row 0 lies before the
    // gap and keeps its place.
    EXPECT_EQ(rs.PositionsOf(user, u, person, p2), (std::vector<long>{0, 6}));
    EXPECT_EQ(rs.PositionsOf(user, u, person, p1), (std::vector<long>{2, 3}));
    // Reopened on the file, the same groups.
    Recordset again;
    // A fresh recordset works its groups out from the table alone, so equal answers show that
    // those kept up through the changes match what was stored.
    again.Open(QString::fromLatin1(schema::kSelectContent), connection);
    EXPECT_EQ(again.PositionsOf(user, u, person, p1), (std::vector<long>{2, 3}));
    EXPECT_EQ(again.PositionsOf(user, u, person, p2), (std::vector<long>{0, 6}));
}

TEST_P(RecordsetTest, ReadOnlyStatementRefusesWrites) {
    Recordset rs;
    // The statement names no table, so there is nowhere to put a new row. Reading works straight
    // after Open, with the first row current.
    rs.Open(QStringLiteral("SELECT 1 AS one"), connection);
    EXPECT_EQ(rs.GetCollect(QStringLiteral("one")), QStringLiteral("1"));
    EXPECT_THROW(rs.AddNew(), ComError);
}

TEST_P(RecordsetTest, UnusedObjectsRaiseInsteadOfCrashing) {
    RecordsetPtr never;
    // The call goes through the pointer's own operator, which raises when it holds no recordset,
    // so the caller gets an error it can catch instead of a null dereference.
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

TEST_P(RecordsetTest, AMissingTableIsNamedInTheEnginesOwnWords) {
    db.exec("DROP TABLE Score_table");
    Recordset rs;
    try {
        rs.Open(QString::fromLatin1(schema::kSelectScore), connection);
        FAIL() << "opened a missing table";
    } catch (const ComError& e) {
        // PostgreSQL folds an unquoted name to lower case and reports it so; SQLite repeats it as
        // the statement wrote it.
        EXPECT_EQ(e.message(), onServer()
                                   ? QStringLiteral("relation \"score_table\" does not exist")
                                   : QStringLiteral("no such table: Score_table"));
    }
}

// Recordsets opened together open as each would alone; one that cannot open fails on its own, in
// the engine's words, and leaves the others open with their rows.
TEST_P(RecordsetTest, RecordsetsOpenedTogetherFailEachOnTheirOwn) {
    db.exec("INSERT INTO Detailed_list (project_name, user_name) VALUES ('A1', 'u'), ('B2', 'u');"
            "INSERT INTO Score_table (Character_Content) VALUES ('勤奋');"
            "DROP TABLE Content_list");
    // The table of content is dropped and alreadyOpen is open before the call, so two of the four
    // requests must fail for different reasons. A good one follows them: on the server an error
    // inside a transaction makes the statements after it fail too, and score shows that this does
    // not carry over.
    Recordset detailed, content, score, alreadyOpen;
    alreadyOpen.Open(QString::fromLatin1(schema::kSelectUsers), connection);
    const std::vector<std::optional<ComError>> failures =
        Recordset::OpenTogether({{&detailed, QString::fromLatin1(schema::kSelectDetailed)},
                                 {&content, QString::fromLatin1(schema::kSelectContent)},
                                 {&alreadyOpen, QString::fromLatin1(schema::kSelectUsers)},
                                 {&score, QString::fromLatin1(schema::kSelectScore)}},
                                connection);
    // The results stand in the order of the requests. The checks that follow index them and read
    // through the second one, so a wrong count or a missing error has to stop the test here.
    ASSERT_EQ(failures.size(), 4u);
    EXPECT_FALSE(failures[0]);
    ASSERT_TRUE(failures[1]);
    EXPECT_EQ(failures[1]->message(),
              onServer() ? QStringLiteral("relation \"content_list\" does not exist")
                         : QStringLiteral("no such table: Content_list"));
    EXPECT_TRUE(failures[2]); // an open recordset is not opened again
    EXPECT_FALSE(failures[3]);
    EXPECT_FALSE(content.IsOpen());
    EXPECT_EQ(scan(detailed, "project_name"), QStringLiteral("A1,B2"));
    EXPECT_EQ(scan(score, "Character_Content"), QStringLiteral("勤奋"));
    // Opened together, written alone.
    detailed.AddNew();
    detailed.PutCollect(QStringLiteral("project_name"), QStringLiteral("C3"));
    detailed.Update();
    // The new row must go to the table of its own recordset, although several were opened by one
    // call.
    EXPECT_EQ(db.query("SELECT project_name FROM Detailed_list ORDER BY serial_number"),
              QStringLiteral("A1|B2|C3"));
}

// Rows read ahead for several recordsets are those their walks then find, without reading again;
// a read ahead that fails is left to the walk, which raises.
TEST_P(RecordsetTest, RowsReadAheadTogetherAreThoseTheWalksFind) {
    db.exec("INSERT INTO Content_list (auto_title, user_name, project_name) VALUES "
            "('a', 'u', 'P'), ('b', 'v', 'P'), ('c', 'u', 'Q'), ('d', 'u', 'P');"
            "INSERT INTO Score_table (Character_Content, user_name, project_name) VALUES "
            "('x', 'u', 'P'), ('y', 'u', 'Q')");
    Recordset content, score;
    // The block has to be set before Open, since opening already reads. With more rows held from
    // the start, the walks below would pass without any read ahead.
    for (Recordset* rs : {&content, &score})
        rs->SetReadBlock(1); // only the first row is held after the open
    content.Open(QString::fromLatin1(schema::kSelectContent), connection);
    score.Open(QString::fromLatin1(schema::kSelectScore), connection);
    // The same request serves the read ahead and the walk, so both ask for the same columns and
    // values, and the walk finds exactly the rows that were fetched for it.
    const auto rowsOf = [](Recordset& rs) {
        return Recordset::RowsOf{
            &rs, rs.FieldIndex(QStringLiteral("user_name")), Utf8Text(QStringLiteral("u")),
            rs.FieldIndex(QStringLiteral("project_name")), Utf8Text(QStringLiteral("P"))};
    };
    Recordset::ReadRowsTogether({rowsOf(content), rowsOf(score)}, connection);
    // What the walks find is there already: the table can go.
    db.exec("DELETE FROM Content_list; DELETE FROM Score_table");
    const auto walk = [&](Recordset& rs, const char* field) {
        QStringList texts;
        const Recordset::RowsOf r = rowsOf(rs);
        for (long position : rs.PositionsOf(r.column, r.value, r.groupColumn, r.groupValue)) {
            // Move counts from the current row, while a position counts from the first, so each
            // step goes back to the start.
            rs.MoveFirst();
            rs.Move(position);
            texts << rs.GetCollectText(QString::fromLatin1(field));
        }
        return texts.join(QLatin1Char(','));
    };
    // Rows a and d, at positions 0 and 3, match both user and person; b has another user and c
    // another person. The tables are empty by now, so these texts can only come from the rows read
    // ahead.
    EXPECT_EQ(walk(content, "auto_title"), QStringLiteral("a,d"));
    EXPECT_EQ(walk(score, "Character_Content"), QStringLiteral("x"));

    // A table gone before the read ahead: nothing raised there, the walk raises.
    Recordset gone;
    gone.SetReadBlock(1);
    // Row e comes first and does not match. It is the one row held after Open, so the wanted row f
    // has yet to be read when the table is gone.
    db.exec("INSERT INTO Content_list (auto_title, user_name, project_name) VALUES "
            "('e', 'u', 'Q'), ('f', 'u', 'P')");
    gone.Open(QString::fromLatin1(schema::kSelectContent), connection);
    db.exec("DROP TABLE Content_list");
    EXPECT_NO_THROW(Recordset::ReadRowsTogether({rowsOf(gone)}, connection));
    EXPECT_THROW(walk(gone, "auto_title"), ComError);
}

// Two connections add rows to every table in turn: every recordset, whichever connection it
// reads through and however it reads, shows them in the order they were added, NULLs as NULLs.
TEST_P(RecordsetTest, EveryTableKeepsTheOrderOfEntryOfRowsAddedByTwoConnections) {
    // A second connection to the same notebook stands for another writer, so the order cannot come
    // from what one connection remembers of its own rows.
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
        Recordset mine, theirs;
        mine.Open(select, connection);
        theirs.Open(select, second);
        QStringList added;
        for (int i = 0; i < 7; ++i) {
            // Rows 1 and 4 go through the second connection, the other five through the first, so
            // the writers change several times and the row without values comes from the second.
            Recordset& rs = i % 3 == 1 ? theirs : mine;
            rs.AddNew();
            if (i == 4) {
                // Update must insert the row even though no field was put. It counts in the order
                // like the others, and its column reads as NULL.
                added << QStringLiteral("NULL"); // a row with no value at all
            } else {
                rs.PutCollect(column, QString::number(i));
                added << QString::number(i);
            }
            rs.Update();
        }
        for (Connection* through : {&connection, &second}) {
            // Seven rows read one at a time, by threes with a short last block, and with the
            // default size: the order must hold across the joins between blocks.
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

// A recordset that outlives its connection's open raises at its next read; it never reads
// through a connection that is gone.
TEST_P(RecordsetTest, ARecordsetReadingOnAfterItsConnectionClosedRaises) {
    db.exec("INSERT INTO Content_list (auto_title) VALUES ('a'), ('b'), ('c')");
    Recordset rs;
    // Only row a is held after Open. With a larger block the later rows could already be in
    // memory, and moving on would need no connection.
    rs.SetReadBlock(1);
    rs.Open(QString::fromLatin1(schema::kSelectContent), connection);
    connection.Close();
    // Going back to the row already held needs no reading, so it still works after the close. The
    // step to b does need it and must raise.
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
TEST_P(RecordsetTest, KeysOnlyGrowPastEveryKeyGiven) {
    // These rows take keys 1 and 2, and 2 is then freed by the delete. After 5 is given by hand
    // the next key must be 6: not 2, which was used before, nor 3, which a plain PostgreSQL
    // sequence would give, since it does not notice keys written by hand.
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

} // namespace
