// The strengths and the weaknesses lists of the selected person: read with count and total, the
// score filter, add, pick by a click, modify and delete by a double-click. Every test runs for
// both lists, driven through the workspace's real widgets.
#include "ui/message_box.h"
#include "workspace_fixture.h"
#include <QApplication>
#include <QClipboard>
#include <tuple>
#include <utility>

namespace {

using support::clickButton;
using support::columnTexts;
using support::takeBoxes;
using support::typeInto;

const QString kClickFirst = QStringLiteral("注意：请先单击列表中要修改或删除的行！");
const QString kDuplicate = QStringLiteral("注意：已存在此项名称，请输入新值！谢谢！");
const QString kEmptyField = QStringLiteral("评分和内容信息不能为空!");
const QString kTooLarge = QStringLiteral("注意：评分数值过大，请输入不超过2147483647的评分！");

// What tells one scored list from the other.
struct ScoredIds {
    const char* name;
    ui::ListView* CDetailDlg::*list;
    ui::ListView* CDetailDlg::*otherList;
    int content, score, add, modify, countLine;
    int marker, otherMarker;
    std::int32_t CDetailDlg::*count;
    std::int64_t CDetailDlg::*total;
    const char* formula; // the list's count and total placeholders
};

const ScoredIds kStrengths{"strengths",
                           &CDetailDlg::m_listStrengths,
                           &CDetailDlg::m_listWeaknesses,
                           idc::StrengthContent,
                           idc::StrengthScore,
                           idc::AddStrength,
                           idc::ModifyStrength,
                           idc::StrengthCount,
                           1,
                           0,
                           &CDetailDlg::nH3,
                           &CDetailDlg::nF1,
                           "${H3}+${F1}"};
const ScoredIds kWeaknesses{"weaknesses",
                            &CDetailDlg::m_listWeaknesses,
                            &CDetailDlg::m_listStrengths,
                            idc::WeaknessContent,
                            idc::WeaknessScore,
                            idc::AddWeakness,
                            idc::ModifyWeakness,
                            idc::WeaknessCount,
                            0,
                            1,
                            &CDetailDlg::nH4,
                            &CDetailDlg::nF2,
                            "${H4}+${F2}"};

void PrintTo(const ScoredIds& ids, std::ostream* os) {
    *os << ids.name;
}

// Each list on each engine.
class ScoredListTest
    : public support::WorkspaceFixture,
      public ::testing::WithParamInterface<std::tuple<support::Engine, ScoredIds>> {
protected:
    ScoredListTest() : WorkspaceFixture(std::get<0>(GetParam())) {}
    const ScoredIds& ids() const { return std::get<1>(GetParam()); }
    int marker() const { return ids().marker; }
    int otherMarker() const { return ids().otherMarker; }

    // Persons 001 and 002 of the tester, and 001 of another user.
    void seedPersons() {
        db.exec("INSERT INTO Detailed_list (project_name, project_content, project_pinyin, "
                "user_name) VALUES ('001','A','A','tester'),('002','B','B','tester'),"
                "('001','C','C','other')");
    }
    // Puts rows into Score_table as another program would. `values` is the VALUES list of
    // (key, content, score, user, person, marker) with %1 for this list's marker and %2 for the
    // other list's.
    void seedScores(const char* values) {
        db.exec(QStringLiteral("INSERT INTO Score_table (Auto_Snumber, Character_Content, "
                               "Character_Score, user_name, project_name, Good_or_bad) VALUES ") +
                row(values));
    }
    void openFor(const QString& number = QStringLiteral("001")) {
        openWorkspace();
        selectPerson(number);
        takeBoxes();
    }
    ui::ListView* list() const { return dlg.get()->*ids().list; }
    QString contents() const { return columnTexts(list(), 1); }
    QString scores() const { return columnTexts(list(), 2); }
    QString text(int id) const { return dlg->GetDlgItemText(id); }
    QString countLine() const { return text(ids().countLine); }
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
    void typeEntry(const QString& content, const QString& score) {
        typeInto(*dlg, ids().content, content);
        typeInto(*dlg, ids().score, score);
    }
    void add(const QString& content, const QString& score) {
        typeEntry(content, score);
        clickButton(*dlg, ids().add);
    }
    void modify(const QString& content, const QString& score) {
        typeEntry(content, score);
        clickButton(*dlg, ids().modify);
    }
    void clickContent(const QString& content) {
        const int r = rowOf(list(), 1, content);
        ASSERT_GE(r, 0) << content.toStdString() << " is not listed";
        support::clickVisibleRow(list(), r);
    }
    void doubleClickContent(const QString& content) {
        const int r = rowOf(list(), 1, content);
        ASSERT_GE(r, 0) << content.toStdString() << " is not listed";
        support::doubleClickVisibleRow(list(), r);
    }
    // Writes the formula without running its change handler, so that the formula display shows
    // whether a placeholder refresh ran since.
    void setFormulaQuietly(const QString& formula) { dlg->edit(idc::Formula)->setText(formula); }
};

std::string listName(const ::testing::TestParamInfo<ScoredListTest::ParamType>& info) {
    return std::get<1>(info.param).name;
}
INSTANTIATE_TEST_SUITE_P(SQLite, ScoredListTest,
                         ::testing::Combine(::testing::Values(support::Engine::SQLite),
                                            ::testing::Values(kStrengths, kWeaknesses)),
                         listName);
INSTANTIATE_TEST_SUITE_P(PostgreSQL, ScoredListTest,
                         ::testing::Combine(::testing::Values(support::Engine::PostgreSQL),
                                            ::testing::Values(kStrengths, kWeaknesses)),
                         listName);

TEST_P(ScoredListTest, ReadListsThisListsRowsWithCountAndTotal) {
    seedPersons();
    seedScores("(1,'S1',5,'tester','001',%1),(2,'W',7,'tester','001',%2),"
               "(3,'S2',10,'tester','001',%1),(4,'P',100,'tester','002',%1),"
               "(5,'U',1000,'other','001',%1),(6,'Q',10000,'tester','0010',%1)");
    openFor();
    EXPECT_EQ(columnTexts(list(), 0), QStringLiteral("01,02"));
    EXPECT_EQ(contents(), QStringLiteral("S1,S2"));
    EXPECT_EQ(scores(), QStringLiteral("5,10"));
    EXPECT_EQ(columnTexts(list(), 3), QStringLiteral("tester,tester"));
    EXPECT_EQ(columnTexts(list(), 4), QStringLiteral("1,3"));
    EXPECT_EQ(columnTexts(list(), 5), QStringLiteral("001,001"));
    EXPECT_EQ(countLine(), QStringLiteral("总行数：2    总评分：15"));
    EXPECT_EQ((*dlg).*ids().count, 2);
    EXPECT_EQ((*dlg).*ids().total, 15);
}

TEST_P(ScoredListTest, RowsWithANullOwnerOrMarkerAreNotListedAndNullsShowEmpty) {
    seedPersons();
    seedScores("(1,'X',1,NULL,'001',%1),(2,'X',1,'tester',NULL,%1),(3,'X',1,'tester','001',NULL),"
               "(4,NULL,3,'tester','001',%1),(5,'B',NULL,'tester','001',%1),"
               "(6,'C',4,'tester','001',%1)");
    openFor();
    EXPECT_EQ(contents(), QStringLiteral(",B,C"));
    EXPECT_EQ(scores(), QStringLiteral("3,,4"));
    EXPECT_EQ(countLine(), QStringLiteral("总行数：3    总评分：7"));
}

TEST_P(ScoredListTest, TotalsStayExactBeyondThe32BitRange) {
    seedPersons();
    seedScores("(1,'A',2147483647,'tester','001',%1),(2,'B',2147483647,'tester','001',%1),"
               "(3,'C',2147483647,'tester','001',%1)");
    openWorkspace();
    setFormulaQuietly(QString::fromLatin1(ids().formula));
    selectPerson(QStringLiteral("001"));
    EXPECT_EQ(countLine(), QStringLiteral("总行数：3    总评分：6442450941"));
    EXPECT_EQ((*dlg).*ids().total, 6442450941);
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
        EXPECT_EQ(text(ids().content), QString());
        EXPECT_EQ(text(ids().score), QString());
    }
    EXPECT_EQ(stored(), row("tester/001/a=12/%1|tester/001/b=0/%1|tester/001/c=30/%1"));
    EXPECT_EQ(contents(), QStringLiteral("a,b,c"));
    EXPECT_EQ(scores(), QStringLiteral("12,0,30"));
    EXPECT_EQ(countLine(), QStringLiteral("总行数：3    总评分：42"));
    EXPECT_EQ((*dlg).*ids().count, 3);
    EXPECT_EQ((*dlg).*ids().total, 42);
    EXPECT_EQ(text(idc::FormulaDisplay), QStringLiteral("3+42"));
    EXPECT_EQ((dlg.get()->*ids().otherList)->GetItemCount(), 0);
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
        clickContent(QStringLiteral("old"));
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
    ui::Edit* edit = dlg->edit(ids().score);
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
    dlg->SetDlgItemText(ids().score, QStringLiteral("7b8"));
    EXPECT_EQ(edit->text(), QStringLiteral("78"));

    // Typing in the middle goes on where the caret was.
    typeInto(*dlg, ids().score, QStringLiteral("12"));
    edit->setCursorPosition(1);
    QTest::keyClicks(edit, QStringLiteral("x5"));
    EXPECT_EQ(edit->text(), QStringLiteral("152"));
}

TEST_P(ScoredListTest, AddOrModifyWithAnEmptyFieldIsRefused) {
    const std::pair<const char*, const char*> cases[] = {{"", "1"}, {"c", ""}, {"", ""}};
    seedPersons();
    seedScores("(1,'old',1,'tester','001',%1)");
    openFor();
    clickContent(QStringLiteral("old"));
    for (const auto& [content, score] : cases) {
        SCOPED_TRACE(std::string(content) + "/" + score);
        add(QString::fromLatin1(content), QString::fromLatin1(score));
        EXPECT_EQ(takeBoxes(), kEmptyField);
        EXPECT_EQ(dlg->FocusId(), ids().content);
        modify(QString::fromLatin1(content), QString::fromLatin1(score));
        EXPECT_EQ(takeBoxes(), kEmptyField);
        EXPECT_EQ(stored(), row("tester/001/old=1/%1"));
    }
}

TEST_P(ScoredListTest, WithNoPersonSelectedAddAndModifyDoNothingAndShowNothing) {
    seedPersons();
    seedScores("(1,'old',1,'tester','001',%1)");
    for (const bool pickFirst : {false, true}) {
        SCOPED_TRACE(pickFirst ? "after the selection ended" : "at start");
        openWorkspace();
        if (pickFirst) {
            selectPerson(QStringLiteral("001"));
            clickContent(QStringLiteral("old"));
            addPerson(QStringLiteral("003"), QStringLiteral("D")); // ends the selection
        }
        takeBoxes();
        ASSERT_TRUE(dlg->strProjectName.isEmpty());
        // The entry controls may be disabled: the texts are set and the handlers run directly.
        dlg->SetDlgItemText(ids().content, QStringLiteral("new"));
        dlg->SetDlgItemText(ids().score, QStringLiteral("5"));
        dlg->dispatch(ui::Event::Clicked, ids().add);
        dlg->dispatch(ui::Event::Clicked, ids().modify);
        EXPECT_EQ(takeBoxes(), QString());
        EXPECT_EQ(stored(), row("tester/001/old=1/%1"));
        EXPECT_EQ(list()->GetItemCount(), 0);
    }
}

TEST_P(ScoredListTest, ADuplicateContentIsRefusedOnlyInTheSameListOfTheSamePerson) {
    struct Case {
        const char* what;
        const char* person;
        const char* content;
        bool refused;
    };
    const Case cases[] = {
        {"same list, same person", "001", "S", true},
        {"another person", "002", "S", false},
        {"another user's content", "001", "U", false},
        {"the other list's content", "001", "W", false},
        {"differs in case", "001", "s", false},
    };
    seedPersons();
    seedScores("(1,'S',1,'tester','001',%1),(2,'U',1,'other','001',%1),"
               "(3,'W',1,'tester','001',%2)");
    openWorkspace();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        selectPerson(QString::fromUtf8(c.person));
        const int before = list()->GetItemCount();
        takeBoxes();
        add(QString::fromUtf8(c.content), QStringLiteral("2"));
        EXPECT_EQ(takeBoxes(), c.refused ? kDuplicate : QStringLiteral("添加成功!"));
        EXPECT_EQ(list()->GetItemCount(), before + (c.refused ? 0 : 1));
    }
    EXPECT_EQ(db.query("SELECT count(*) FROM Score_table"), QStringLiteral("7"));
}

TEST_P(ScoredListTest, ClickPutsTheRowIntoTheEditsAndTheEmptyPartChangesNothing) {
    seedPersons();
    seedScores("(1,'A',1,'tester','001',%1),(2,'B',22,'tester','001',%1)");
    openFor();
    clickContent(QStringLiteral("B"));
    EXPECT_EQ(text(ids().content), QStringLiteral("B"));
    EXPECT_EQ(text(ids().score), QStringLiteral("22"));
    EXPECT_EQ(dlg->pickedKey(), 1);
    typeEntry(QStringLiteral("typed"), QStringLiteral("3"));
    support::clickEmptyPart(list());
    EXPECT_EQ(text(ids().content), QStringLiteral("typed"));
    EXPECT_EQ(dlg->pickedKey(), 1);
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
        clickContent(QStringLiteral("A"));
        modify(QString::fromLatin1(c.content), QStringLiteral("9"));
        EXPECT_EQ(takeBoxes(), QString());
        EXPECT_EQ(stored(), row(c.expected) + row("|tester/001/B=2/%1|tester/001/W=3/%2|"
                                                  "tester/002/P=4/%1|other/001/U=5/%1"));
        EXPECT_EQ(scores(), QStringLiteral("9,2"));
        EXPECT_EQ(countLine(), QStringLiteral("总行数：2    总评分：11"));
        EXPECT_EQ(text(idc::FormulaDisplay), QStringLiteral("2+11"));
        EXPECT_EQ(text(ids().content), QString());
        EXPECT_EQ(text(ids().score), QString());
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
    clickContent(QStringLiteral("C"));
    modify(QStringLiteral("x1400"), QStringLiteral("9"));
    clickContent(QStringLiteral("A"));
    modify(QStringLiteral("E"), QStringLiteral("2"));
    EXPECT_EQ(contents(), QStringLiteral("E,C,D"));
    EXPECT_EQ(scores(), QStringLiteral("2,9,1"));
    ui::testing::setNextAnswer(ui::IDYES);
    doubleClickContent(QStringLiteral("C"));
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

TEST_P(ScoredListTest, ModifyChangesNothingUnlessTheRowWasPickedInThisListForThisPerson) {
    // What happens between the click on A and the modify.
    enum class Since {
        NoClick,
        BasicInfoClick,
        OtherListClick,
        OtherPerson,
        OtherPersonAndBack,
        RowDeleted
    };
    const std::pair<const char*, Since> cases[] = {
        // The remembered key starts as 1, the key of A.
        {"no click yet", Since::NoClick},
        // The basic information entry has the key of B.
        {"the last click was in the basic information list", Since::BasicInfoClick},
        {"the last click was in the other scored list", Since::OtherListClick},
        {"another person was selected", Since::OtherPerson},
        {"another person was selected and then this one again", Since::OtherPersonAndBack},
        {"the row was deleted", Since::RowDeleted},
    };
    seedPersons();
    for (const auto& [what, since] : cases) {
        SCOPED_TRACE(what);
        db.exec("DELETE FROM Score_table; DELETE FROM Content_list;"
                "INSERT INTO Content_list VALUES (2,'T','t','tester','001')");
        seedScores("(1,'A',1,'tester','001',%1),(2,'B',2,'tester','001',%1),"
                   "(3,'W',3,'tester','001',%2),(4,'X',4,'tester','002',%1)");
        openFor();
        if (since != Since::NoClick)
            clickContent(QStringLiteral("A"));
        switch (since) {
        case Since::NoClick:
            break;
        case Since::BasicInfoClick:
            support::clickVisibleRow(dlg->m_listBasicInfo, 0);
            break;
        case Since::OtherListClick:
            support::clickVisibleRow(dlg.get()->*ids().otherList, 0);
            break;
        case Since::OtherPerson:
            selectPerson(QStringLiteral("002"));
            break;
        case Since::OtherPersonAndBack:
            selectPerson(QStringLiteral("002"));
            selectPerson(QStringLiteral("001"));
            break;
        case Since::RowDeleted:
            ui::testing::setNextAnswer(ui::IDYES);
            doubleClickContent(QStringLiteral("A"));
            break;
        }
        const QString before = stored(); // without A in the last case
        takeBoxes();
        modify(QStringLiteral("changed"), QStringLiteral("99"));
        EXPECT_EQ(takeBoxes(), kClickFirst);
        EXPECT_EQ(stored(), before);
        dlg.reset();
    }
}

TEST_P(ScoredListTest, ModifyOnAnEmptyTableSaysTheTableIsEmpty) {
    seedPersons();
    openFor();
    modify(QStringLiteral("c"), QStringLiteral("1"));
    EXPECT_EQ(takeBoxes(), QStringLiteral("表内数据为空"));
    EXPECT_EQ(stored(), QString());
}

TEST_P(ScoredListTest, DoubleClickAsksAndDeletesAsTheCheckBoxAllows) {
    struct Case {
        const char* what;
        bool hideInput;
        int answer;
        bool asks;
        bool deletes; // and refreshes
    };
    const Case cases[] = {
        {"Yes", false, ui::IDYES, true, true},
        {"No", false, ui::IDNO, true, false},
        {"while hiding the inputs", true, ui::IDYES, false, false},
    };
    seedPersons();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        db.exec("DELETE FROM Score_table");
        seedScores("(1,'A',1,'tester','001',%1),(2,'B',2,'tester','001',%1)");
        openWorkspace();
        if (c.hideInput) // the user's click, which empties the lists until a person is selected
            support::clickCheckBox(*dlg, idc::HideInput);
        ASSERT_EQ(dlg->IsDlgButtonChecked(idc::HideInput), c.hideInput);
        selectPerson(QStringLiteral("001"));
        const QString display = text(idc::FormulaDisplay);
        setFormulaQuietly(QString::fromLatin1(ids().formula) + QStringLiteral("+0"));
        ui::testing::reset(); // an answer a case did not use must not reach the next one
        ui::testing::setNextAnswer(c.answer);
        doubleClickContent(QStringLiteral("B"));
        EXPECT_EQ(takeBoxes(), c.asks ? QStringLiteral("是否确认删除？") : QString());
        EXPECT_EQ(stored(), c.deletes ? row("tester/001/A=1/%1")
                                      : row("tester/001/A=1/%1|tester/001/B=2/%1"));
        EXPECT_EQ(contents(), c.deletes ? QStringLiteral("A") : QStringLiteral("A,B"));
        EXPECT_EQ(countLine(), c.deletes ? QStringLiteral("总行数：1    总评分：1")
                                         : QStringLiteral("总行数：2    总评分：3"));
        EXPECT_EQ(text(idc::FormulaDisplay), c.deletes ? QStringLiteral("1+1+0") : display);
        dlg.reset();
    }
}

TEST_P(ScoredListTest, DeletingTheLastRowOfTheTableLeavesCountAndTotalOfZero) {
    seedPersons();
    seedScores("(1,'A',5,'tester','001',%1)");
    openFor();
    ui::testing::setNextAnswer(ui::IDYES);
    doubleClickContent(QStringLiteral("A"));
    EXPECT_EQ(stored(), QString());
    EXPECT_EQ(list()->GetItemCount(), 0);
    EXPECT_EQ(countLine(), QStringLiteral("总行数：0    总评分：0"));
    EXPECT_EQ((*dlg).*ids().count, 0);
    EXPECT_EQ((*dlg).*ids().total, 0);
}

} // namespace
