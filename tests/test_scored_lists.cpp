// What only the strengths and the weaknesses lists do: scores and their totals, the score filter,
// add and modify of a score, modify keeping a content the table holds, and a table larger than
// the rows read at the open. Every test runs for both lists, driven through the workspace's real
// widgets. What they share with the basic information (the fill, the pick, the refusals, the
// delete by a double-click) runs in test_detail_lists.cpp.
#include "helpers/detail_list_fixture.h"
#include "ui/message_box.h"
#include <QApplication>
#include <QByteArray>
#include <QClipboard>
#include <utility>

namespace {

using support::DetailList;
using support::kStrengths;
using support::kWeaknesses;
using support::listName;
using support::takeBoxes;
using support::typeInto;

const QString kTooLarge = QStringLiteral("注意：评分数值过大，请输入不超过2147483647的评分！");

// Each scored list on each engine.
class ScoredListTest : public support::DetailListFixture {
protected:
    // The scored list that shares this one's table.
    const DetailList& other() const {
        return QLatin1String(ids().name) == QLatin1String(kStrengths.name) ? kWeaknesses
                                                                           : kStrengths;
    }
    int marker() const { return QByteArray(ids().marker).toInt(); }
    int otherMarker() const { return QByteArray(other().marker).toInt(); }

    // Puts rows into Score_table as another program would. `values` is the VALUES list of
    // (key, content, score, user, person, marker) with %1 for this list's marker and %2 for the
    // other list's.
    void seedScores(const char* values) {
        db.exec(QStringLiteral("INSERT INTO Score_table (Auto_Snumber, Character_Content, "
                               "Character_Score, user_name, project_name, Good_or_bad) VALUES ") +
                row(values));
    }
    QString contents() const { return firsts(); }
    QString scores() const { return seconds(); }
    // Every row as "user/person/content=score/marker", in key order.
    QString stored() const {
        return db.query(QStringLiteral(
            "SELECT coalesce(user_name,'NULL')||'/'||coalesce(project_name,'NULL')||'/'||"
            "coalesce(Character_Content,'NULL')||'='||coalesce(CAST(Character_Score AS "
            "TEXT),'NULL')||'/'||"
            "coalesce(CAST(Good_or_bad AS TEXT),'NULL') FROM Score_table ORDER BY Auto_Snumber"));
    }
    // The stored form of a row of this list (%1) or the other (%2).
    QString row(const char* form) const {
        return QString::fromUtf8(form)
            .replace(QLatin1String("%1"), QString::number(marker()))
            .replace(QLatin1String("%2"), QString::number(otherMarker()));
    }
};

INSTANTIATE_TEST_SUITE_P(SQLite, ScoredListTest,
                         ::testing::Combine(::testing::Values(support::Engine::SQLite),
                                            ::testing::Values(kStrengths, kWeaknesses)),
                         listName);
INSTANTIATE_TEST_SUITE_P(PostgreSQL, ScoredListTest,
                         ::testing::Combine(::testing::Values(support::Engine::PostgreSQL),
                                            ::testing::Values(kStrengths, kWeaknesses)),
                         listName);

TEST_P(ScoredListTest, RowsWithANullMarkerAreNotListed) {
    seedPersons();
    seedScores("(3,'X',1,'tester','001',NULL),(6,'C',4,'tester','001',%1)");
    openFor();
    EXPECT_EQ(contents(), QStringLiteral("C"));
    EXPECT_EQ(countLine(), QStringLiteral("总行数：1    总评分：4"));
}

TEST_P(ScoredListTest, TotalsStayExactBeyondThe32BitRange) {
    seedPersons();
    seedScores("(1,'A',2147483647,'tester','001',%1),(2,'B',2147483647,'tester','001',%1),"
               "(3,'C',2147483647,'tester','001',%1)");
    openWorkspace();
    setFormulaQuietly(QString::fromLatin1(ids().formula));
    selectPerson(QStringLiteral("001"));
    EXPECT_EQ(countLine(), QStringLiteral("总行数：3    总评分：6442450941"));
    EXPECT_EQ(dlg->variables().*ids().total, 6442450941);
    EXPECT_EQ(text(idc::FormulaDisplay), QStringLiteral("3+6442450941"));
}

TEST_P(ScoredListTest, AddStoresTheLeadingDigitsOfTheScoreAndTotalsThem) {
    seedPersons();
    openFor();
    setFormulaQuietly(QString::fromLatin1(ids().formula));
    const std::pair<const char*, const char*> entries[] = {{"a", "12.5"}, {"b", "."}, {"c", "30"}};
    for (const auto& [content, score] : entries) {
        add(QString::fromLatin1(content), QString::fromLatin1(score));
        EXPECT_EQ(takeBoxes(), QStringLiteral("添加成功!"));
        EXPECT_EQ(text(ids().firstEdit), QString());
        EXPECT_EQ(text(ids().secondEdit), QString());
    }
    EXPECT_EQ(stored(), row("tester/001/a=12/%1|tester/001/b=0/%1|tester/001/c=30/%1"));
    EXPECT_EQ(contents(), QStringLiteral("a,b,c"));
    EXPECT_EQ(scores(), QStringLiteral("12,0,30"));
    EXPECT_EQ(countLine(), QStringLiteral("总行数：3    总评分：42"));
    EXPECT_EQ(dlg->variables().*ids().count, 3);
    EXPECT_EQ(dlg->variables().*ids().total, 42);
    EXPECT_EQ(text(idc::FormulaDisplay), QStringLiteral("3+42"));
    EXPECT_EQ(listOf(other())->GetItemCount(), 0);
}

TEST_P(ScoredListTest, AScoreBeyond32BitsIsRefusedAndNothingStored) {
    struct Case {
        const char* score;
        bool stored;
    };
    const Case cases[] = {
        {"2147483648", false},
        {"99999999999999999999999", false},
        {"2147483647", true},
        {"0002147483647", true},
    };
    seedPersons();
    seedScores("(1,'old',1,'tester','001',%1)");
    openFor();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.score);
        const QString score = QString::fromLatin1(c.score);
        add(QStringLiteral("new ") + score, score);
        EXPECT_EQ(takeBoxes(), c.stored ? QStringLiteral("添加成功!") : kTooLarge);
        clickEntry(QStringLiteral("old"));
        modify(QStringLiteral("old"), score);
        EXPECT_EQ(takeBoxes(), c.stored ? QString() : kTooLarge);
        EXPECT_EQ(db.query("SELECT Character_Score FROM Score_table WHERE Auto_Snumber = 1"),
                  c.stored ? QStringLiteral("2147483647") : QStringLiteral("1"));
    }
    EXPECT_EQ(db.query("SELECT Character_Content FROM Score_table WHERE Auto_Snumber > 1"),
              QStringLiteral("new 2147483647|new 0002147483647"));
}

TEST_P(ScoredListTest, TheScoreEditKeepsOnlyDigitsAndDots) {
    struct Case {
        const char* what;
        const char* typed;
        const char* kept;
    };
    const Case cases[] = {
        {"a letter", "12a", "12"}, {"a blank", "1 2", "12"},   {"a minus", "-5", "5"},
        {"a plus", "+5", "5"},     {"dots", "1.2.3", "1.2.3"}, {"nothing left", "x-", ""},
    };
    seedPersons();
    openFor();
    ui::Edit* edit = dlg->edit(ids().secondEdit);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        edit->clear();
        QTest::keyClicks(edit, QString::fromLatin1(c.typed)); // whatever the edit keeps
        EXPECT_EQ(edit->text(), QString::fromLatin1(c.kept));
    }

    // Pasted text keeps its digits and dots in their order.
    QApplication::clipboard()->setText(QStringLiteral("a1 -2.x3"));
    edit->clear();
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), QStringLiteral("12.3"));

    // Text the program writes is cleaned as well.
    dlg->SetDlgItemText(ids().secondEdit, QStringLiteral("7b8"));
    EXPECT_EQ(edit->text(), QStringLiteral("78"));

    // Typing in the middle goes on where the caret was.
    typeInto(*dlg, ids().secondEdit, QStringLiteral("12"));
    edit->setCursorPosition(1);
    QTest::keyClicks(edit, QStringLiteral("x5"));
    EXPECT_EQ(edit->text(), QStringLiteral("152"));
}

TEST_P(ScoredListTest, ModifyKeepsTheStoredContentWhenAnyRowHoldsTheNewOne) {
    struct Case {
        const char* what;
        const char* content;
        const char* expected; // the picked row afterwards
    };
    const Case cases[] = {
        {"unchanged content", "A", "tester/001/A=9/%1"},
        {"a new content", "N", "tester/001/N=9/%1"},
        {"another row of this list", "B", "tester/001/A=9/%1"},
        {"a row of the other list", "W", "tester/001/A=9/%1"},
        {"another person's row", "P", "tester/001/A=9/%1"},
        {"another user's row", "U", "tester/001/A=9/%1"},
    };
    seedPersons();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        db.exec("DELETE FROM Score_table");
        seedScores("(1,'A',1,'tester','001',%1),(2,'B',2,'tester','001',%1),"
                   "(3,'W',3,'tester','001',%2),(4,'P',4,'tester','002',%1),"
                   "(5,'U',5,'other','001',%1)");
        openFor();
        setFormulaQuietly(QString::fromLatin1(ids().formula));
        clickEntry(QStringLiteral("A"));
        modify(QString::fromLatin1(c.content), QStringLiteral("9"));
        EXPECT_EQ(takeBoxes(), QString());
        EXPECT_EQ(stored(), row(c.expected) + row("|tester/001/B=2/%1|tester/001/W=3/%2|"
                                                  "tester/002/P=4/%1|other/001/U=5/%1"));
        EXPECT_EQ(scores(), QStringLiteral("9,2"));
        EXPECT_EQ(countLine(), QStringLiteral("总行数：2    总评分：11"));
        EXPECT_EQ(text(idc::FormulaDisplay), QStringLiteral("2+11"));
        EXPECT_EQ(text(ids().firstEdit), QString());
        EXPECT_EQ(text(ids().secondEdit), QString());
        dlg.reset();
    }
}

TEST_P(ScoredListTest, ATableLargerThanTheRowsReadAtTheOpenListsAndChangesTheSame) {
    seedPersons();
    // Other users' rows before, between and after the tester's: more than the recordset reads
    // when it opens, so that the tester's rows are read as the list visits them.
    QStringList others;
    for (int i = 0; i < 1500; ++i)
        others << QStringLiteral("('x%1', 1, 'other', '001', %2)").arg(i).arg(marker());
    const QString insert = QStringLiteral("INSERT INTO Score_table (Character_Content, "
                                          "Character_Score, user_name, project_name, "
                                          "Good_or_bad) VALUES ");
    db.exec(insert + others.join(QLatin1Char(',')));
    db.exec(insert + row("('A', 5, 'tester', '001', %1), ('B', 6, 'tester', '002', %1), "
                         "('W', 7, 'tester', '001', %2)"));
    db.exec(insert + others.join(QLatin1Char(',')));
    db.exec(insert + row("('C', 8, 'tester', '001', %1)"));
    const auto testerRows = [this] {
        return db.query(QStringLiteral(
            "SELECT Character_Content||'='||Character_Score||'/'||project_name FROM Score_table "
            "WHERE user_name = 'tester' ORDER BY Auto_Snumber"));
    };
    openFor();
    EXPECT_EQ(contents(), QStringLiteral("A,C"));
    EXPECT_EQ(countLine(), QStringLiteral("总行数：2    总评分：13"));
    add(QStringLiteral("D"), QStringLiteral("1"));
    EXPECT_EQ(takeBoxes(), QStringLiteral("添加成功!"));
    EXPECT_EQ(contents(), QStringLiteral("A,C,D"));
    // A content that any row of the table holds is kept out, one past the rows read too.
    clickEntry(QStringLiteral("C"));
    modify(QStringLiteral("x1400"), QStringLiteral("9"));
    clickEntry(QStringLiteral("A"));
    modify(QStringLiteral("E"), QStringLiteral("2"));
    EXPECT_EQ(contents(), QStringLiteral("E,C,D"));
    EXPECT_EQ(scores(), QStringLiteral("2,9,1"));
    ui::testing::setNextAnswer(ui::IDYES);
    doubleClickEntry(QStringLiteral("C"));
    EXPECT_EQ(takeBoxes(), QStringLiteral("是否确认删除？"));
    EXPECT_EQ(contents(), QStringLiteral("E,D"));
    EXPECT_EQ(countLine(), QStringLiteral("总行数：2    总评分：3"));
    selectPerson(QStringLiteral("002"));
    EXPECT_EQ(contents(), QStringLiteral("B"));
    EXPECT_EQ(testerRows(), QStringLiteral("E=2/001|B=6/002|W=7/001|D=1/001"));
    EXPECT_EQ(db.query(QStringLiteral("SELECT count(*) FROM Score_table WHERE user_name = "
                                      "'other' AND Good_or_bad = ") +
                       QString::number(marker())),
              QStringLiteral("3000"));
}

} // namespace
