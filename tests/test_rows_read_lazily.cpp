// A recordset reads a large table's rows as its walks reach them: whatever it has read, the rows
// a walk visits must be those a recordset holding the whole table visits, in the same order, with
// the same cells, after changes made through it and by another program.
#include "data/connection.h"
#include "data/recordset.h"
#include "data/schema.h"
#include "helpers/support.h"
#include "helpers/workspace_fixture.h"
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>

namespace {

// A table, the columns the walks select by (a user and a group), and a third one that changes.
struct TableCase {
    const char* name;
    const char* select;
    const char* table;
    const char* user;
    const char* group;
    const char* other;
};

void PrintTo(const TableCase& t, std::ostream* os) {
    *os << t.name;
}

const TableCase kTables[] = {
    {"Detailed_list", schema::kSelectDetailed, "Detailed_list", "user_name", "project_name",
     "project_content"},
    {"Content_list", schema::kSelectContent, "Content_list", "user_name", "project_name",
     "auto_title"},
    {"Score_table", schema::kSelectScore, "Score_table", "user_name", "project_name",
     "Character_Content"},
    {"Users_table", schema::kSelectUsers, "Users_table", "user_name", "user_pwd", "user_pwd"},
    {"parameter_talbe", schema::kSelectParameters, "parameter_talbe", "Display_parameter",
     "Display_formula", "Program_name"},
};

// The read blocks: a row at a time, a few, and the default (which holds these tables whole).
const int kBlocks[] = {1, 2, 5, Recordset::kReadBlock};

const QString kLone = QString(QChar(0xD800));

// The texts the walks look for: plain, upper case, NULL-free, bytes that are no UTF-8 (read as
// "a" and U+FFFD), none, a lone surrogate and the empty text.
const QStringList kUsers = {QStringLiteral("u"),
                            QStringLiteral("v"),
                            QStringLiteral("U"),
                            QStringLiteral("a\uFFFD"),
                            QStringLiteral("x"),
                            kLone,
                            QString()};
const QStringList kGroups = {QStringLiteral("P1"), QStringLiteral("P2"), QStringLiteral("a\uFFFD"),
                             QString(), kLone};

using support::Engine;

class RowsReadLazily : public ::testing::TestWithParam<std::tuple<Engine, TableCase>> {
protected:
    support::TempDatabase db{std::get<0>(GetParam())};
    Connection connection;

    const TableCase& param() const { return std::get<1>(GetParam()); }
    bool onServer() const { return std::get<0>(GetParam()) == Engine::PostgreSQL; }
    // A value as the SQL that stores it: the server holds only UTF-8, so where the file holds
    // bytes that are no UTF-8 (or a blob) the server holds the text they read as.
    QString stored(const char* value) const {
        if (!onServer())
            return QString::fromLatin1(value);
        return QString::fromLatin1(value)
            .replace(QLatin1String("CAST(X'61FF' AS TEXT)"), QStringLiteral("'a\uFFFD'"))
            .replace(QLatin1String("X'75'"), QLatin1String("'u'"));
    }
    // The SQL naming the rows with these places in the order of entry.
    QString rowsAt(const char* places) const {
        return db.rowKey(QString::fromLatin1(param().table)) + QLatin1Char(' ') +
               QLatin1String(places);
    }

    void SetUp() override {
        connection.Open(db.notebook());
        // Users and groups: NULLs, bytes that are no UTF-8, a blob that reads as "u", case.
        const char* const rows[] = {"'u', 'P1'",
                                    "'v', 'P1'",
                                    "'u', 'P2'",
                                    "NULL, 'P1'",
                                    "'u', NULL",
                                    "'u', 'P1'",
                                    "CAST(X'61FF' AS TEXT), 'P1'",
                                    "'u', CAST(X'61FF' AS TEXT)",
                                    "X'75', 'P1'",
                                    "'v', 'P2'",
                                    "'u', 'P1'",
                                    "'', ''",
                                    "'u', 'P2'",
                                    "'U', 'P1'"};
        const TableCase& t = param();
        int n = 0;
        for (const char* row : rows) {
            db.exec(
                QStringLiteral("INSERT INTO %1 (%2, %3%4) VALUES (%5%6)")
                    .arg(QLatin1String(t.table), QLatin1String(t.user), QLatin1String(t.group),
                         sameColumn() ? QString() : QStringLiteral(", ") + QLatin1String(t.other),
                         stored(row),
                         sameColumn() ? QString() : QStringLiteral(", 'o%1'").arg(++n)));
        }
    }
    bool sameColumn() const { return qstrcmp(param().group, param().other) == 0; }

    void open(Recordset& rs, int block) {
        rs.SetReadBlock(block);
        rs.Open(QString::fromLatin1(param().select), connection);
    }
    int column(const Recordset& rs, const char* name) const {
        return rs.FieldIndex(QString::fromLatin1(name));
    }

    // The current row, every cell, NULL marked.
    static QString row(const Recordset& rs) {
        QStringList cells;
        for (int c = 0; c < static_cast<int>(rs.fieldNames().size()); ++c)
            cells << rs.GetCollect(c).value_or(QStringLiteral("<NULL>"));
        return cells.join(QLatin1Char('|'));
    }
    // A walk as the lists make it: to each position in turn, then after the last row.
    static QStringList visit(Recordset& rs, const std::vector<long>& positions) {
        QStringList rows;
        rs.MoveFirst();
        if (rs.IsEOF())
            return rows;
        long at = 0;
        for (const long position : positions) {
            rs.Move(position - at);
            at = position;
            rows << row(rs);
        }
        rs.Move(rs.RecordCount() - at);
        EXPECT_TRUE(rs.IsEOF());
        return rows;
    }
    static QStringList walk(Recordset& rs) {
        QStringList rows;
        if (rs.BOF())
            return rows;
        for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext())
            rows << row(rs);
        return rows;
    }

    // Every walk of `lazy` against the same walk of a recordset reading the table now.
    void expectSameAsAWholeRead(Recordset& lazy, const std::string& what) {
        Recordset whole;
        open(whole, Recordset::kReadBlock);
        const int user = column(whole, param().user);
        const int group = column(whole, param().group);
        for (const QString& u : kUsers) {
            const Utf8Text userText(u);
            for (const QString& g : kGroups) {
                const Utf8Text groupText(g);
                EXPECT_EQ(visit(lazy, lazy.PositionsOf(user, userText, group, groupText)),
                          visit(whole, whole.PositionsOf(user, userText, group, groupText)))
                    << what << ": user " << u.toStdString() << ", group " << g.toStdString();
            }
            EXPECT_EQ(visit(lazy, lazy.PositionsOf(user, userText)),
                      visit(whole, whole.PositionsOf(user, userText)))
                << what << ": user " << u.toStdString();
        }
        EXPECT_EQ(walk(lazy), walk(whole)) << what;
        // After a walk over every row, every place is the row's place in the table.
        for (const QString& u : kUsers) {
            EXPECT_EQ(lazy.PositionsOf(user, Utf8Text(u)), whole.PositionsOf(user, Utf8Text(u)))
                << what << ": user " << u.toStdString();
        }
        EXPECT_EQ(lazy.RecordCount(), whole.RecordCount()) << what;
    }
};

TEST_P(RowsReadLazily, WalksAgreeWithAWholeRead) {
    for (const int block : kBlocks) {
        Recordset lazy;
        open(lazy, block);
        expectSameAsAWholeRead(lazy, "block " + std::to_string(block));
    }
}

TEST_P(RowsReadLazily, WalksAgreeAfterChangesThroughTheRecordset) {
    for (const int block : {1, 3}) {
        Recordset lazy;
        open(lazy, block);
        const int user = column(lazy, param().user);
        const int group = column(lazy, param().group);
        const Utf8Text u(QStringLiteral("u")), p1(QStringLiteral("P1"));
        // A row reached through the positions changed, another deleted, one added.
        const std::vector<long> rows = lazy.PositionsOf(user, u, group, p1);
        ASSERT_GE(rows.size(), 3u);
        lazy.MoveFirst();
        lazy.Move(rows[1]);
        lazy.PutCollect(QString::fromLatin1(param().other), QStringLiteral("changed"));
        lazy.Update();
        lazy.MoveFirst();
        lazy.Move(rows[2]);
        lazy.Delete();
        lazy.AddNew();
        lazy.PutCollect(QString::fromLatin1(param().user), QStringLiteral("u"));
        lazy.PutCollect(QString::fromLatin1(param().group), QStringLiteral("P1"));
        lazy.Update();
        // Another person's rows, read after the changes.
        lazy.PositionsOf(user, u, group, Utf8Text(QStringLiteral("P2")));
        lazy.MoveFirst();
        lazy.Move(lazy.PositionsOf(user, u, group, Utf8Text(QStringLiteral("P2"))).back());
        lazy.Delete();
        expectSameAsAWholeRead(lazy,
                               "changed through the recordset, block " + std::to_string(block));
    }
}

TEST_P(RowsReadLazily, WalksAgreeAfterChangesByAnotherProgram) {
    for (const int block : {1, 2}) {
        Recordset lazy;
        open(lazy, block);
        // Rows past the first ones, which the recordset has not read yet.
        const QString table = QString::fromLatin1(param().table);
        db.exec(QStringLiteral("INSERT INTO %1 (%2, %3) VALUES ('u', 'P1'), ('v', 'P2')")
                    .arg(table, QLatin1String(param().user), QLatin1String(param().group)));
        db.exec(QStringLiteral("UPDATE %1 SET %2 = 'P2' WHERE %3")
                    .arg(table, QLatin1String(param().group), rowsAt("= 6")));
        db.exec(QStringLiteral("DELETE FROM %1 WHERE %2").arg(table, rowsAt("IN (11, 13)")));
        if (lazy.RecordCount() == 14) {
            // Held whole at the open: it goes on showing the rows as it read them.
            EXPECT_EQ(walk(lazy).size(), 14);
            continue;
        }
        expectSameAsAWholeRead(lazy, "changed by another program, block " + std::to_string(block));
    }
}

TEST_P(RowsReadLazily, ARowReadAndThenChangedByAnotherProgramIsNotOverwritten) {
    Recordset lazy;
    open(lazy, 1);
    const int user = column(lazy, param().user);
    const int group = column(lazy, param().group);
    const std::vector<long> rows = lazy.PositionsOf(user, Utf8Text(QStringLiteral("u")), group,
                                                    Utf8Text(QStringLiteral("P2")));
    ASSERT_EQ(rows.size(), 2u);
    const QString table = QString::fromLatin1(param().table);
    const QString other = QString::fromLatin1(param().other);
    db.exec(QStringLiteral("UPDATE %1 SET %2 = 'theirs' WHERE %3")
                .arg(table, other, rowsAt("IN (3, 13)")));
    for (const long position : rows) {
        lazy.MoveFirst();
        lazy.Move(position);
        if (position == rows.front()) {
            lazy.PutCollect(other, QStringLiteral("mine"));
            try {
                lazy.Update();
                ADD_FAILURE() << "the update succeeded";
            } catch (const ComError& e) {
                EXPECT_EQ(
                    e.message(),
                    QStringLiteral("注意：此记录已被其他用户修改，现已重新读取，请重新操作！"));
            }
        } else {
            EXPECT_THROW(lazy.Delete(), ComError);
        }
    }
    EXPECT_EQ(db.query(QStringLiteral("SELECT %1 FROM %2 WHERE %3 ORDER BY %4")
                           .arg(other, table, rowsAt("IN (3, 13)"),
                                db.rowKey(QString::fromLatin1(param().table)))),
              QStringLiteral("theirs|theirs"));
}

std::string tableName(const ::testing::TestParamInfo<std::tuple<Engine, TableCase>>& info) {
    return std::get<1>(info.param).name;
}
INSTANTIATE_TEST_SUITE_P(SQLite, RowsReadLazily,
                         ::testing::Combine(::testing::Values(Engine::SQLite),
                                            ::testing::ValuesIn(kTables)),
                         tableName);
INSTANTIATE_TEST_SUITE_P(PostgreSQL, RowsReadLazily,
                         ::testing::Combine(::testing::Values(Engine::PostgreSQL),
                                            ::testing::ValuesIn(kTables)),
                         tableName);

// What a recordset holds: the first rows, then what its walks visited.
class RowsHeld : public ::testing::TestWithParam<Engine> {};
INSTANTIATE_TEST_SUITE_P(SQLite, RowsHeld, ::testing::Values(Engine::SQLite));
INSTANTIATE_TEST_SUITE_P(PostgreSQL, RowsHeld, ::testing::Values(Engine::PostgreSQL));

TEST_P(RowsHeld, AreTheFirstBlockAndTheRowsOfTheValuesVisited) {
    support::TempDatabase db(GetParam());
    // Forty rows of other users first, then three of u's, two of them for P1.
    QStringList values;
    for (int i = 0; i < 40; ++i)
        values << QStringLiteral("('v%1', 'P1')").arg(i % 4);
    values << QStringLiteral("('u', 'P1')") << QStringLiteral("('u', 'P2')")
           << QStringLiteral("('u', 'P1')");
    db.exec(QStringLiteral("INSERT INTO Score_table (user_name, project_name) VALUES ") +
            values.join(QLatin1Char(',')));
    Connection connection;
    connection.Open(db.notebook());
    Recordset rs;
    rs.SetReadBlock(8);
    rs.Open(QString::fromLatin1(schema::kSelectScore), connection);
    EXPECT_FALSE(rs.BOF());
    EXPECT_EQ(rs.RecordCount(), 8);
    const int user = rs.FieldIndex(QStringLiteral("user_name"));
    const int person = rs.FieldIndex(QStringLiteral("project_name"));
    const Utf8Text u(QStringLiteral("u"));
    EXPECT_EQ(rs.PositionsOf(user, u, person, Utf8Text(QStringLiteral("P1"))),
              (std::vector<long>{8, 9}));
    EXPECT_EQ(rs.RecordCount(), 10);
    // The whole user's rows; asked again, nothing more is read.
    EXPECT_EQ(rs.PositionsOf(user, u), (std::vector<long>{8, 9, 10}));
    EXPECT_EQ(rs.RecordCount(), 11);
    EXPECT_EQ(rs.PositionsOf(user, u, person, Utf8Text(QStringLiteral("P2"))),
              (std::vector<long>{9}));
    EXPECT_EQ(rs.RecordCount(), 11);
    // A walk over every row reads the rest, and the places become the table's.
    int rows = 0;
    for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext())
        ++rows;
    EXPECT_EQ(rows, 43);
    EXPECT_EQ(rs.PositionsOf(user, u), (std::vector<long>{40, 41, 42}));
}

// The workspace's actions on a person or an entry find their row among the logged-in user's rows:
// another user's rows past those read at the open stay unread, and the user's own row there is
// still found and changed, never another user's row with the same number or text.
enum class Action {
    AddPerson,
    AddTakenNumber,
    ModifyPerson,
    DeletePerson,
    ModifyBasicInfo,
    DeleteBasicInfo,
    ModifyStrength,
    DeleteWeakness
};

struct ActionCase {
    const char* name;
    Action action;
    const char* boxes; // the message boxes shown
    int personsAdded;  // rows the action adds to (or, negative, takes from) each recordset
    int contentsAdded;
    int scoresAdded;
    const char* persons; // the rows of each table a reader can tell apart afterwards
    const char* contents;
    const char* scores;
};

void PrintTo(const ActionCase& c, std::ostream* os) {
    *os << c.name;
}

const char* const kPersons = "tester/001=A|tester/002=B|other/001=O|other/004=O|tester/004=D";
const char* const kContents = "tester/T1|other/T2|tester/T2";
const char* const kScores = "tester/S1=1|tester/W1=2|other/S2=5|other/W2=6|tester/S2=3|tester/W2=4";
const char* const kDeleteAsked = "是否确认删除？";

const ActionCase kActions[] = {
    {"AddPerson", Action::AddPerson, "登记成功!", 1, 0, 0,
     "tester/001=A|tester/002=B|other/001=O|other/004=O|tester/004=D|tester/005=E", kContents,
     kScores},
    {"AddTakenNumber", Action::AddTakenNumber, "注意：已存在此项名称，请输入新值！谢谢！", 0, 0, 0,
     kPersons, kContents, kScores},
    {"ModifyPerson", Action::ModifyPerson, "", 0, 0, 0,
     "tester/001=A|tester/002=B|other/001=O|other/004=O|tester/004=E", kContents, kScores},
    {"DeletePerson", Action::DeletePerson, kDeleteAsked, -1, 0, 0,
     "tester/001=A|tester/002=B|other/001=O|other/004=O", kContents, kScores},
    {"ModifyBasicInfo", Action::ModifyBasicInfo, "", 0, 0, 0, kPersons,
     "tester/T1|other/T2|tester/T9", kScores},
    {"DeleteBasicInfo", Action::DeleteBasicInfo, kDeleteAsked, 0, -1, 0, kPersons,
     "tester/T1|other/T2", kScores},
    {"ModifyStrength", Action::ModifyStrength, "", 0, 0, 0, kPersons, kContents,
     "tester/S1=1|tester/W1=2|other/S2=5|other/W2=6|tester/S9=9|tester/W2=4"},
    {"DeleteWeakness", Action::DeleteWeakness, kDeleteAsked, 0, 0, -1, kPersons, kContents,
     "tester/S1=1|tester/W1=2|other/S2=5|other/W2=6|tester/S2=3"},
};

class ActionsReadTheUsersRows
    : public support::WorkspaceFixture,
      public ::testing::WithParamInterface<std::tuple<Engine, ActionCase>> {
protected:
    ActionsReadTheUsersRows() : WorkspaceFixture(std::get<0>(GetParam())) {}

    // More of another user's rows than a recordset reads at the open, between the tester's.
    static constexpr int kOthers = Recordset::kReadBlock + 100;

    void SetUp() override {
        WorkspaceFixture::SetUp();
        const QString others =
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n "
                           "WHERE i < %1) ")
                .arg(kOthers - 1);
        db.exec("INSERT INTO Detailed_list (project_name, project_content, project_pinyin, "
                "user_name) VALUES ('001', 'A', 'A', 'tester'), ('002', 'B', 'B', 'tester')");
        db.exec(others + "INSERT INTO Detailed_list (project_name, project_content, "
                         "project_pinyin, user_name) SELECT 'x' || i, 'X', 'X', 'other' FROM n");
        db.exec("INSERT INTO Detailed_list (project_name, project_content, project_pinyin, "
                "user_name) VALUES ('001', 'O', 'O', 'other'), ('004', 'O', 'O', 'other'), "
                "('004', 'D', 'D', 'tester')");
        db.exec("INSERT INTO Content_list (auto_title, auto_content, user_name, project_name) "
                "VALUES ('T1', 'c', 'tester', '001')");
        db.exec(others + "INSERT INTO Content_list (auto_title, auto_content, user_name, "
                         "project_name) SELECT 'y' || i, 'c', 'other', '001' FROM n");
        db.exec("INSERT INTO Content_list (auto_title, auto_content, user_name, project_name) "
                "VALUES ('T2', 'c', 'other', '001'), ('T2', 'c', 'tester', '001')");
        const char* const scores = "INSERT INTO Score_table (Character_Content, Character_Score, "
                                   "user_name, project_name, Good_or_bad) ";
        db.exec(QString::fromLatin1(scores) +
                "VALUES ('S1', 1, 'tester', '001', 1), ('W1', 2, 'tester', '001', 0)");
        db.exec(others + scores + "SELECT 'y' || i, 1, 'other', '001', i % 2 FROM n");
        db.exec(QString::fromLatin1(scores) +
                "VALUES ('S2', 5, 'other', '001', 1), ('W2', 6, 'other', '001', 0), "
                "('S2', 3, 'tester', '001', 1), ('W2', 4, 'tester', '001', 0)");
    }

    QString persons() const {
        return db.query("SELECT user_name || '/' || project_name || '=' || project_content FROM "
                        "Detailed_list WHERE project_name NOT LIKE 'x%' ORDER BY serial_number");
    }
    QString contents() const {
        return db.query("SELECT user_name || '/' || auto_title FROM Content_list WHERE "
                        "auto_title NOT LIKE 'y%' ORDER BY Automatic_numbering");
    }
    QString scores() const {
        return db.query("SELECT user_name || '/' || Character_Content || '=' || Character_Score "
                        "FROM Score_table WHERE Character_Content NOT LIKE 'y%' ORDER BY "
                        "Auto_Snumber");
    }

    void clickEntry(ui::ListView* list, const QString& text) {
        const int row = rowOf(list, 1, text);
        ASSERT_GE(row, 0) << text.toStdString() << " is not listed";
        support::clickRow(list, row);
    }
    void deleteEntry(ui::ListView* list, const QString& text) {
        const int row = rowOf(list, 1, text);
        ASSERT_GE(row, 0) << text.toStdString() << " is not listed";
        ui::testing::setNextAnswer(ui::IDYES);
        support::doubleClickRow(list, row);
    }

    void act(Action action) {
        using support::clickButton;
        using support::typeInto;
        switch (action) {
        case Action::AddPerson:
            addPerson(QStringLiteral("005"), QStringLiteral("E"));
            break;
        case Action::AddTakenNumber:
            addPerson(QStringLiteral("004"), QStringLiteral("E"));
            break;
        case Action::ModifyPerson:
            selectPerson(QStringLiteral("004"));
            typeInto(*dlg, idc::Name, QStringLiteral("E"));
            clickButton(*dlg, idc::ModifyPerson);
            break;
        case Action::DeletePerson:
            deleteEntry(dlg->personList(), QStringLiteral("004"));
            break;
        case Action::ModifyBasicInfo:
            clickEntry(dlg->basicInfoList(), QStringLiteral("T2"));
            typeInto(*dlg, idc::Title, QStringLiteral("T9"));
            clickButton(*dlg, idc::ModifyBasicInfo);
            break;
        case Action::DeleteBasicInfo:
            deleteEntry(dlg->basicInfoList(), QStringLiteral("T2"));
            break;
        case Action::ModifyStrength:
            clickEntry(dlg->strengthList(), QStringLiteral("S2"));
            typeInto(*dlg, idc::StrengthContent, QStringLiteral("S9"));
            typeInto(*dlg, idc::StrengthScore, QStringLiteral("9"));
            clickButton(*dlg, idc::ModifyStrength);
            break;
        case Action::DeleteWeakness:
            deleteEntry(dlg->weaknessList(), QStringLiteral("W2"));
            break;
        }
    }
};

TEST_P(ActionsReadTheUsersRows, AndChangeTheUsersRow) {
    const ActionCase& c = std::get<1>(GetParam());
    ASSERT_EQ(persons(), kPersons);
    ASSERT_EQ(contents(), kContents);
    ASSERT_EQ(scores(), kScores);
    openWorkspace();
    selectPerson(QStringLiteral("001"));
    ASSERT_EQ(support::columnTexts(dlg->basicInfoList(), 1), "T1,T2");
    ASSERT_EQ(support::columnTexts(dlg->strengthList(), 1), "S1,S2");
    ASSERT_EQ(support::columnTexts(dlg->weaknessList(), 1), "W1,W2");
    support::takeBoxes();
    Recordset* const recordsets[] = {DetailDlgAccess::detailed(*dlg).operator->(),
                                     DetailDlgAccess::content(*dlg).operator->(),
                                     DetailDlgAccess::score(*dlg).operator->()};
    int held[3];
    for (int i = 0; i < 3; ++i) {
        held[i] = recordsets[i]->RecordCount();
        // The other user's rows past the first ones are not read by the lists.
        ASSERT_LT(held[i], kOthers) << i;
    }

    act(c.action);

    EXPECT_EQ(support::takeBoxes(), QString::fromUtf8(c.boxes));
    EXPECT_EQ(persons(), c.persons);
    EXPECT_EQ(contents(), c.contents);
    EXPECT_EQ(scores(), c.scores);
    const int added[] = {c.personsAdded, c.contentsAdded, c.scoresAdded};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(recordsets[i]->RecordCount(), held[i] + added[i]) << i;
}

std::string actionName(const ::testing::TestParamInfo<std::tuple<Engine, ActionCase>>& info) {
    return std::get<1>(info.param).name;
}
INSTANTIATE_TEST_SUITE_P(SQLite, ActionsReadTheUsersRows,
                         ::testing::Combine(::testing::Values(Engine::SQLite),
                                            ::testing::ValuesIn(kActions)),
                         actionName);
INSTANTIATE_TEST_SUITE_P(PostgreSQL, ActionsReadTheUsersRows,
                         ::testing::Combine(::testing::Values(Engine::PostgreSQL),
                                            ::testing::ValuesIn(kActions)),
                         actionName);

} // namespace
