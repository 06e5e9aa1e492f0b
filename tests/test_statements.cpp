// The statements the program runs: values are bound, never spliced, a statement text is one
// statement, the text for the server differs only in its parameter marks, and the formula
// statement computes one number per parameter row, the same on the file and on the server.
#include "data/connection.h"
#include "data/encoding.h"
#include "data/pg_engine.h"
#include "data/pg_session.h"
#include "data/recordset.h"
#include "data/schema.h"
#include "helpers/data_fixture.h"
#include "helpers/support.h"
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using support::Engine;

// A case written on this fixture runs once per engine and has to hold on both alike; where results
// may differ, GetParam() tells which engine is running.
class StatementTest : public support::DataTest {};
// The file's own cases: its number texts.
class FileStatementTest : public support::DataTest {};

INSTANTIATE_TEST_SUITE_P(SQLite, StatementTest, ::testing::Values(Engine::SQLite));
INSTANTIATE_TEST_SUITE_P(PostgreSQL, StatementTest, ::testing::Values(Engine::PostgreSQL));
// No PostgreSQL line for this fixture: its cases expect NULL for 1/0, which the server answers
// with an error. PostgreSQLFormula below covers the server's side.
INSTANTIATE_TEST_SUITE_P(SQLite, FileStatementTest, ::testing::Values(Engine::SQLite));

using support::TempDatabase;

// Values are bound, never spliced: quote marks, parameter marks of either engine, backslashes and
// comment signs are stored, compared and found as the texts they are.
TEST_P(StatementTest, ValuesThatLookLikeStatementTextRoundTripUnchanged) {
    // None of the values holds a '|' or a ',' because the checks below join cells with these two
    // signs, and a value with one of them would blur where a cell ends. The last value ends in a
    // backslash and the letter n, not in a line break.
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
    // The table has to be empty here: the later checks compare all its rows with the ten values
    // and nothing more.
    rs.Open(QString::fromLatin1(schema::kSelectContent), connection);
    for (const QString& value : values) {
        rs.AddNew();
        rs.PutCollect(QStringLiteral("auto_title"), value);
        rs.PutCollect(QStringLiteral("user_name"), value);
        rs.Update();
    }
    // Each row written again, which finds it by the cells read.
    for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) {
        // The new content is the title with both engines' marks added, for instance o'brien?1$1,
        // so the update writes a text that differs from the title and again looks like parameters.
        rs.PutCollect(QStringLiteral("auto_content"),
                      rs.GetCollectText(QStringLiteral("auto_title")) + QStringLiteral("?1$1"));
        rs.Update();
    }
    // Ordering by the row key gives back the order of insertion. Without it the server may return
    // updated rows in another order, and the joined text would no longer match.
    const QString stored = QStringLiteral("SELECT auto_content FROM Content_list ORDER BY %1")
                               .arg(db.rowKey(QStringLiteral("Content_list")));
    QStringList expected;
    for (const QString& value : values)
        expected << value + QStringLiteral("?1$1");
    // db.query joins the rows with '|', so one comparison covers the number of rows, their order
    // and their texts.
    EXPECT_EQ(db.query(stored), expected.join(QLatin1Char('|')));
    Recordset again;
    // A second recordset reads the table afresh, so the names compared are those stored and not
    // cells still held by rs.
    again.Open(QString::fromLatin1(schema::kSelectContent), connection);
    EXPECT_EQ(scan(again, "user_name"), values.join(QLatin1Char(',')));
    // A user's rows by the statements that take the name as a value: just that user's.
    for (const QString& name : {QStringLiteral("?1"), QStringLiteral("$1"),
                                QStringLiteral("back\\slash"), QStringLiteral("o'brien")})
        EXPECT_EQ(connection.Execute(QString::fromLatin1(schema::kDeleteUserContents), {name}), 1)
            << name.toStdString();
    // The rows found by value, then deleted by the cells held.
    const int user = again.FieldIndex(QStringLiteral("user_name"));
    // These two names are not among the four deleted above, so their rows are in the table as well
    // as in the recordset, which was opened before the deletes.
    for (const QString& name : {QStringLiteral("\\'"), QStringLiteral("$1 ?2 '?3' $$")}) {
        // PositionsOf compares the whole cell as UTF-8 text. Exactly one hit is required, since
        // rows.front() is read next and would be invalid on an empty vector.
        const std::vector<long> rows = again.PositionsOf(user, Utf8Text(name));
        ASSERT_EQ(rows.size(), 1u) << name.toStdString();
        // Move counts from the current row, so the cursor goes to the first row before each move;
        // otherwise the second name would be sought from where the first one was found.
        again.MoveFirst();
        again.Move(rows.front());
        EXPECT_EQ(again.GetCollect(user), name);
    }
    // Ten rows were added and the four Execute calls took one each, which leaves six.
    EXPECT_EQ(db.query(QStringLiteral("SELECT count(*) FROM Content_list")), QStringLiteral("6"));
}

TEST_P(StatementTest, ValuesWithQuoteMarksAreOnlyData) {
    // The two names differ only in the case of their letters, so a delete that compared without
    // regard to case would take both rows and the check for the other name would fail.
    const QString name = QStringLiteral("o'brien\"; DROP TABLE Users_table; --");
    const QString other = QStringLiteral("O'BRIEN\"; DROP TABLE Users_table; --");
    // db.exec gets a whole statement text, so the quote marks have to be doubled by hand here. The
    // statements under test get the name as it is, as a bound value.
    for (const char* table : {"Content_list", "Detailed_list", "Score_table"})
        db.exec(QStringLiteral("INSERT INTO %1 (user_name, project_name) VALUES ('%2', 'p'), "
                               "('%3', 'p')")
                    .arg(QLatin1String(table), QString(name).replace("'", "''"),
                         QString(other).replace("'", "''")));
    // Each statement clears one of the three tables, and the loop after it expects exactly the
    // other user's row in each.
    for (const char* sql :
         {schema::kDeleteUserContents, schema::kDeleteUserPersons, schema::kDeleteUserScores})
        connection.Execute(QString::fromLatin1(sql), {name});
    for (const char* table : {"Content_list", "Detailed_list", "Score_table"})
        EXPECT_EQ(db.query(QStringLiteral("SELECT user_name FROM %1").arg(QLatin1String(table))),
                  other)
            << table;
    // The DROP TABLE inside the name stayed text, so the table is still there.
    EXPECT_EQ(usersTables(), QStringLiteral("1"));
}

TEST_P(StatementTest, OrphanStatementsKeepPersonsAndOtherUsers) {
    const QString user = QStringLiteral("it's me");
    // The person 'theirs' belongs to the other user. A row of it's me with that project name is
    // therefore an orphan too, and a statement that matched on the project name alone would
    // wrongly keep it.
    db.exec("INSERT INTO Detailed_list (user_name, project_name) VALUES "
            "('it''s me', 'kept'), ('other', 'theirs')");
    // Eight rows per table: doubled rows for 'kept' and 'gone' show that duplicates stay or go
    // together, and the other user's 'gone' and NULL rows, orphans as well, show that only the
    // bound user is touched.
    for (const char* table : {"Content_list", "Score_table"})
        db.exec(QStringLiteral("INSERT INTO %1 (user_name, project_name) VALUES "
                               "('it''s me', 'kept'), ('it''s me', 'gone'), "
                               "('it''s me', 'theirs'), ('other', 'gone'), ('it''s me', 'kept'), "
                               "('it''s me', NULL), ('it''s me', 'gone'), ('other', NULL)")
                    .arg(QLatin1String(table)));
    // coalesce is needed because || with a NULL gives NULL, and the row would lose its user name
    // in the answer. The expected order has other/NULL before other/gone, capitals before small
    // letters, as in byte order.
    const auto left = [this](const char* table) {
        return db.query(
            QStringLiteral("SELECT user_name || '/' || coalesce(project_name, 'NULL') FROM %1 "
                           "ORDER BY 1")
                .arg(QLatin1String(table)));
    };
    // Every row of a gone person goes, and a row naming no person at all; nothing else.
    for (int run = 0; run < 2; ++run) {
        // The second run finds no orphans left and must change nothing, so the statements can be
        // repeated at will.
        connection.Execute(QString::fromLatin1(schema::kDeleteOrphanScores), {user});
        connection.Execute(QString::fromLatin1(schema::kDeleteOrphanContents), {user});
        for (const char* table : {"Content_list", "Score_table"})
            EXPECT_EQ(left(table),
                      QStringLiteral("it's me/kept|it's me/kept|other/NULL|other/gone"))
                << table << " run " << run;
    }
    // A row naming no person goes when it is the user's only orphan, too.
    db.exec("INSERT INTO Score_table (user_name, project_name) VALUES ('it''s me', NULL)");
    // A NULL project name equals nothing, so a plain comparison would pass this row over. In the
    // runs above it stood beside other orphans; here it has to be found by itself.
    connection.Execute(QString::fromLatin1(schema::kDeleteOrphanScores), {user});
    EXPECT_EQ(left("Score_table"),
              QStringLiteral("it's me/kept|it's me/kept|other/NULL|other/gone"));
}

TEST_P(StatementTest, StatementTextsAreOneStatementOnly) {
    // The first part is harmless and valid, so only the presence of a second statement can be the
    // reason for the error. Both ways in, Execute and Open, have to refuse it.
    EXPECT_THROW(connection.Execute(QStringLiteral("SELECT 1; DROP TABLE Users_table")), ComError);
    Recordset rs;
    EXPECT_THROW(rs.Open(QStringLiteral("SELECT 1; DELETE FROM Users_table"), connection),
                 ComError);
    // The error alone would not prove enough, as a part of the text could have run before it was
    // thrown; the table must still be there.
    EXPECT_EQ(usersTables(), QStringLiteral("1"));
}

// serverStatement is a function from text to text, so this runs without a database and outside the
// fixture.
TEST(ServerStatement, ParametersAndTheShownTextCallAreTranslatedAndNothingElse) {
    // Traced cases: ?12 becomes $12, the number being taken whole; marks inside single or double
    // quotes stay, and the doubled quote in 'it''s ?3' does not end the literal. The name
    // shown_text goes in any case of letters, with or without a space after it, and leaves its
    // parentheses, while my_shown_text and shown_text_2 are other names and stay. A ? without a
    // digit is left alone.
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
        EXPECT_EQ(PgEngine::serverStatement(QString::fromLatin1(c.program)),
                  QString::fromLatin1(c.server));
    // Every ?1 is replaced in the expected text and nothing else, so the rest of this longer
    // statement has to come back character for character.
    EXPECT_EQ(PgEngine::serverStatement(QString::fromLatin1(schema::kDeleteOrphanScores)),
              QString::fromLatin1(schema::kDeleteOrphanScores).replace("?1", "$1"));
}

TEST_P(FileStatementTest, TheFormulaIsComputedInFloatingPointAndADivisionByZeroGivesNull) {
    // The statement gives one result per row of this table, so one row is needed to see a value.
    // The stored 'x' is not what gets computed.
    db.exec("INSERT INTO parameter_talbe (Formula) VALUES ('x')");
    // Whole numbers must not divide as integers: 5/2 is 2.5, not 2. In 10--2 the two minus signs
    // would start an SQL comment if they reached the engine side by side; the result has to be
    // 12.0.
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
        // Without a row there is no cell to read, so the case stops here.
        ASSERT_FALSE(rs.BOF()) << c.formula;
        // An empty value stands for SQL's NULL and is turned into the word, so that 1/0 fits the
        // same comparison as the numbers.
        EXPECT_EQ(rs.GetCollect(QString::fromLatin1(schema::kComputedColumn))
                      .value_or(QStringLiteral("NULL")),
                  QString::fromLatin1(c.value))
            << c.formula;
    }
}

TEST_P(StatementTest, AMalformedFormulaFailsAndASemicolonOrQuoteMarkIsNeverSent) {
    db.exec("INSERT INTO parameter_talbe (Formula) VALUES ('x')");
    // formulaStatement lets these texts through and the engine rejects them when the recordset
    // opens. The last one must not pass as a formula with a comment in it.
    for (const char* bad : {"2*/3", "()", "{1}", "1.2.3", "(1", "2/*3*/4"}) {
        Recordset rs;
        EXPECT_THROW(rs.Open(schema::formulaStatement(QString::fromLatin1(bad)), connection),
                     ComError)
            << bad;
    }
    // These are refused while the statement is being built, with another type of exception, so no
    // text with them ever gets to an engine.
    EXPECT_THROW(schema::formulaStatement(u"1;DROP"), std::invalid_argument);
    EXPECT_THROW(schema::formulaStatement(u"1'"), std::invalid_argument);
}

TEST_P(StatementTest, FormulaOneResultRowPerParameterRow) {
    Recordset empty;
    empty.Open(schema::formulaStatement(u"1+1"), connection);
    // With no parameter row the result is empty, even though the formula itself needs no data.
    EXPECT_TRUE(empty.BOF());
    db.exec("INSERT INTO parameter_talbe (Formula) VALUES ('a'), ('b')");
    Recordset two;
    two.Open(schema::formulaStatement(u"1+1"), connection);
    EXPECT_EQ(two.RecordCount(), 2);
}

// The formula gives the same number on the server as on the file, bit for bit; a division by
// zero or an overflow, which the file gives as no number, is the server's error.
TEST(PostgreSQLFormula, ResultsEqualTheFilesAndADivisionByZeroIsAnError) {
    // Both engines are needed in one test to compare their results, hence plain TEST with its own
    // databases and connections in place of the fixture.
    TempDatabase file(Engine::SQLite), server(Engine::PostgreSQL);
    Connection onFile, onServer;
    for (const TempDatabase* db : {&file, &server})
        db->exec("INSERT INTO parameter_talbe (Formula) VALUES ('x')");
    onFile.Open(file.notebook());
    onServer.Open(server.notebook());
    // Each call opens a fresh recordset and returns the computed cell of its first row, or no
    // value for NULL. Errors pass through to the caller, which the fault cases rely on.
    const auto result = [](Connection& connection, const QString& formula) {
        Recordset rs;
        rs.Open(schema::formulaStatement(formula), connection);
        return rs.GetCollect(QString::fromLatin1(schema::kComputedColumn));
    };
    // 300 nines are about 1e300 and still fit a double, whose limit is near 1.8e308; the product
    // of two such numbers, about 1e600, does not.
    const QString big = QString(300, QLatin1Char('9'));
    for (const char* formula :
         {"5/2",         "1/3*3",      "10--2",   "2-(-3)",    "(12-3)/4",
          "0.1+0.2",     "1/3",        "2/3*100", "45/60*100", "100/7",
          "1.5*2",       " 7 ",        "8/2/2",   "2+3*4",     "123456789*987654321",
          "1/3+1/3+1/3", "0.7*100",    "3.3/1.1", "-5/3",      "(1+2)*(3+4)/(5-6)",
          "1-1",         "0.000001/3", "17--3*-2"}) {
        const QString f = QString::fromLatin1(formula);
        const FieldValue a = result(onFile, f), b = result(onServer, f);
        // Both results must exist before they are dereferenced below.
        ASSERT_TRUE(a && b) << formula;
        bool aNumber = false, bNumber = false;
        // The texts may differ in form, as 2.0 on the file and 2 on the server, so they are read
        // back as doubles. What is compared is thus the number as delivered: the file gives
        // 0.1+0.2 as 0.3, and the server's text must read as the same double.
        const double x = a->toDouble(&aNumber), y = b->toDouble(&bNumber);
        EXPECT_TRUE(aNumber && bNumber)
            << formula << ": " << a->toStdString() << " " << b->toStdString();
        // Comparing the bytes is stricter than ==, which takes 0.0 and -0.0 for equal; 1-1 is a
        // case where the sign of zero could differ.
        EXPECT_EQ(std::memcmp(&x, &y, sizeof x), 0)
            << formula << ": " << a->toStdString() << " on the file, " << b->toStdString()
            << " on the server";
    }
    // The states are PostgreSQL's codes for a division by zero, 22012, and for a number out of
    // range, 22003.
    const struct Fault {
        QString formula;
        const char* sqlState;
    } faults[] = {{QStringLiteral("1/0"), "22012"},
                  {QStringLiteral("5/(2-2)"), "22012"},
                  {big + QStringLiteral("*") + big, "22003"}};
    for (const Fault& fault : faults) {
        // The overflow formula is 601 characters long, so only its start goes into the trace.
        SCOPED_TRACE(fault.formula.left(20).toStdString());
        const FieldValue onTheFile = result(onFile, fault.formula);
        // On the file a fault shows either as no value or as a text that reads as infinity; a
        // finite number would mean the fault went unnoticed.
        EXPECT_TRUE(!onTheFile || !std::isfinite(onTheFile->toDouble()));
        // try and catch in place of EXPECT_THROW, because the state and message of the error are
        // checked too. ADD_FAILURE is reached only if nothing was thrown.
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

} // namespace

// A query's cells as whole numbers where the engine holds them so, each the number its text in
// Query's answer reads as; every other cell the same text, or nothing for NULL.
TEST_P(StatementTest, QueryCellsAreQuerysTextsOrTheWholeNumbersTheyRead) {
    // For P1 the sum is 7 - 2147483647 = -2147483640 over two rows; for P2 it is 0 over one row, a
    // zero that must still be told from NULL.
    db.exec("INSERT INTO Score_table (Character_Content, Character_Score, user_name, project_name, "
            "Good_or_bad) VALUES ('甲', 7, 'u', 'P1', 1), ('乙', -2147483647, 'u', 'P1', "
            "0), ('丙', 0, 'u', 'P2', 1)");
    // The columns mix kinds on purpose: a text, a count, a sum, another text, a NULL and a
    // fraction. ORDER BY fixes the row order, since the two calls are compared row by row.
    const QString sql =
        QStringLiteral("SELECT project_name, COUNT(*), SUM(CAST(Character_Score AS INTEGER)), "
                       "MIN(Character_Content), NULL, 2.5 FROM Score_table WHERE user_name = ?1 "
                       "GROUP BY project_name ORDER BY project_name");
    // The cells are copied into strings of the test's own, so that they are still there when the
    // second call runs.
    std::vector<std::vector<std::optional<std::string>>> texts;
    connection.Query(sql, {QStringLiteral("u")}, [&](std::span<const FieldBytes> cells) {
        auto& row = texts.emplace_back();
        for (const FieldBytes& cell : cells)
            row.push_back(cell ? std::optional<std::string>(*cell) : std::nullopt);
    });
    ASSERT_EQ(texts.size(), 2u);
    size_t at = 0;
    int wholes = 0;
    connection.QueryCells(sql, {QStringLiteral("u")},
                          [&](std::span<const DatabaseEngine::Cell> cells) {
                              // An ASSERT inside the lambda leaves only this call of it, not the
                              // test. The counter then stays where it is, and the check after the
                              // query fails as well. It also keeps a surplus row from reading past
                              // the end of texts.
                              ASSERT_LT(at, texts.size());
                              ASSERT_EQ(cells.size(), texts[at].size());
                              for (size_t c = 0; c < cells.size(); ++c) {
                                  const std::optional<std::string>& text = texts[at][c];
                                  // A cell is either a whole number or a text, never both. Its
                                  // presence is tested, not its value, so P2's sum of 0 takes this
                                  // branch when the engine holds it as a whole number.
                                  if (cells[c].whole) {
                                      ++wholes;
                                      EXPECT_FALSE(cells[c].text);
                                      ASSERT_TRUE(text);
                                      // to_string writes no plus sign and no leading zeros, so
                                      // Query's text must have exactly this plain form.
                                      EXPECT_EQ(std::to_string(*cells[c].whole), *text);
                                  } else {
                                      // Both calls have to agree on NULL before the texts are
                                      // compared.
                                      EXPECT_EQ(cells[c].text.has_value(), text.has_value());
                                      if (cells[c].text && text) {
                                          EXPECT_EQ(std::string(*cells[c].text), *text);
                                      }
                                  }
                              }
                              ++at;
                          });
    // Catches a second answer with fewer rows, for which the lambda would simply not have been
    // called.
    EXPECT_EQ(at, texts.size());
    // The file holds the two counts and the two sums as whole numbers.
    EXPECT_EQ(texts[0][2], std::optional<std::string>("-2147483640"));
    // Two rows with a count and a sum each make four. For the server the number is left open, and
    // only the agreement of the two answers is required.
    if (GetParam() == Engine::SQLite) {
        EXPECT_EQ(wholes, 4);
    }
}
