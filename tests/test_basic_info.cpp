// The basic-information list of the selected person: read, add, pick by a click, modify, and
// delete by a left or right double-click, driven through the workspace's real widgets.
#include "ui/message_box.h"
#include "workspace_fixture.h"
#include <utility>

namespace {

using support::clickButton;
using support::columnTexts;
using support::takeBoxes;
using support::typeInto;

const QString kClickFirst = QStringLiteral("注意：请先单击列表中要修改或删除的行！");
const QString kDuplicate = QStringLiteral("注意：已存在此项名称，请输入新值！谢谢！");
const QString kDeleteQuestion = QStringLiteral("是否确认删除？");

class BasicInfoTest : public support::WorkspaceTest {
protected:
    // Persons 001 (甲) and 002 (乙) of the tester, and 001 of another user.
    void seedPersons() {
        db.exec("INSERT INTO Detailed_list (project_name, project_content, project_pinyin, "
                "user_name) VALUES ('001','甲','J','tester'),('002','乙','Y','tester'),"
                "('001','丙','B','other')");
    }
    // Puts rows into Content_list as another program would: (title, content, user, person).
    void seedEntries(const char* values) {
        db.exec(QStringLiteral("INSERT INTO Content_list (auto_title, auto_content, user_name, "
                               "project_name) VALUES ") +
                QString::fromUtf8(values));
    }
    // The workspace of the tester with person `number` selected.
    void openFor(const QString& number = QStringLiteral("001")) {
        openWorkspace();
        selectPerson(number);
        takeBoxes();
    }
    ui::ListView* list() const { return dlg->m_listBasicInfo; }
    QString titles() const { return columnTexts(list(), 1); }
    QString text(int id) const { return dlg->GetDlgItemText(id); }
    // Every row as "user/person/title=content", in key order.
    QString stored() const {
        return db.query(QStringLiteral(
            "SELECT coalesce(user_name,'NULL')||'/'||coalesce(project_name,'NULL')||'/'||"
            "coalesce(auto_title,'NULL')||'='||coalesce(auto_content,'NULL') FROM Content_list "
            "ORDER BY Automatic_numbering"));
    }
    void typeEntry(const QString& title, const QString& content) {
        typeInto(*dlg, idc::Title, title);
        typeInto(*dlg, idc::Content, content);
    }
    void add(const QString& title, const QString& content) {
        typeEntry(title, content);
        clickButton(*dlg, idc::AddBasicInfo);
    }
    void modify(const QString& title, const QString& content) {
        typeEntry(title, content);
        clickButton(*dlg, idc::ModifyBasicInfo);
    }
    void clickTitle(const QString& title) {
        const int row = rowOf(list(), 1, title);
        ASSERT_GE(row, 0) << title.toStdString() << " is not listed";
        support::clickVisibleRow(list(), row);
    }
    void doubleClickTitle(const QString& title, bool right = false) {
        const int row = rowOf(list(), 1, title);
        ASSERT_GE(row, 0) << title.toStdString() << " is not listed";
        support::doubleClickVisibleRow(list(), row, right ? Qt::RightButton : Qt::LeftButton);
    }
    // Writes the formula without running its change handler, so that the formula display shows
    // whether a placeholder refresh ran since.
    void setFormulaQuietly(const QString& formula) { dlg->edit(idc::Formula)->setText(formula); }
};

INSTANTIATE_TEST_SUITE_P(SQLite, BasicInfoTest, ::testing::Values(support::Engine::SQLite));
INSTANTIATE_TEST_SUITE_P(PostgreSQL, BasicInfoTest, ::testing::Values(support::Engine::PostgreSQL));

TEST_P(BasicInfoTest, ReadListsTheSelectedPersonsRowsNumberedAndCounted) {
    seedPersons();
    seedEntries("('T1','C1','tester','001'),('X','X','tester','002'),('Y','Y','other','001'),"
                "('T2','C2','tester','001'),('Z','Z','tester','0010')");
    openFor();
    EXPECT_EQ(columnTexts(list(), 0), QStringLiteral("01,02"));
    EXPECT_EQ(titles(), QStringLiteral("T1,T2"));
    EXPECT_EQ(columnTexts(list(), 2), QStringLiteral("C1,C2"));
    EXPECT_EQ(columnTexts(list(), 3), QStringLiteral("tester,tester"));
    EXPECT_EQ(columnTexts(list(), 4), QStringLiteral("1,4"));
    EXPECT_EQ(columnTexts(list(), 5), QStringLiteral("001,001"));
    EXPECT_EQ(text(idc::BasicInfoCount), QStringLiteral("总行数：2"));
    EXPECT_EQ(dlg->nH2, 2);
}

TEST_P(BasicInfoTest, RowHundredSortsBetweenTenAndEleven) {
    seedPersons();
    db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100) "
            "INSERT INTO Content_list (auto_title, auto_content, user_name, project_name) "
            "SELECT 'T' || i, 'C', 'tester', '001' FROM n");
    openFor();
    EXPECT_EQ(list()->GetItemText(0, 0), QStringLiteral("01"));
    EXPECT_EQ(list()->GetItemText(9, 0), QStringLiteral("10"));
    EXPECT_EQ(list()->GetItemText(10, 1), QStringLiteral("T100"));
    EXPECT_EQ(list()->GetItemText(11, 1), QStringLiteral("T11"));
    EXPECT_EQ(text(idc::BasicInfoCount), QStringLiteral("总行数：100"));
}

TEST_P(BasicInfoTest, RowsWithANullOwnerAreNotListedAndANullTextShowsEmpty) {
    seedPersons();
    seedEntries("('T1','C1','tester','001'),(NULL,NULL,'tester','001'),"
                "('T3','C3',NULL,'001'),('T4','C4','tester',NULL)");
    openFor();
    EXPECT_EQ(titles(), QStringLiteral("T1,"));
    EXPECT_EQ(columnTexts(list(), 2), QStringLiteral("C1,"));
    EXPECT_EQ(dlg->nH2, 2);
}

TEST_P(BasicInfoTest, AddStoresTheRowAsTypedAndRefreshesTheFormula) {
    seedPersons();
    openFor();
    setFormulaQuietly(QStringLiteral("${H2}"));
    add(QStringLiteral(" Height "), QStringLiteral("180 cm "));
    EXPECT_EQ(takeBoxes(), QStringLiteral("添加成功!"));
    EXPECT_EQ(stored(), QStringLiteral("tester/001/ Height =180 cm "));
    EXPECT_EQ(titles(), QStringLiteral(" Height "));
    EXPECT_EQ(text(idc::BasicInfoCount), QStringLiteral("总行数：1"));
    EXPECT_EQ(text(idc::FormulaDisplay), QStringLiteral("1"));
    EXPECT_EQ(text(idc::Title), QString());
    EXPECT_EQ(text(idc::Content), QString());
}

TEST_P(BasicInfoTest, AddOrModifyWithAnEmptyFieldIsRefused) {
    struct Case {
        const char* title;
        const char* content;
    };
    const Case cases[] = {{"", "C"}, {"T", ""}, {"", ""}};
    seedPersons();
    seedEntries("('A','a','tester','001')");
    openFor();
    clickTitle(QStringLiteral("A"));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.title) + "/" + c.content);
        add(QString::fromUtf8(c.title), QString::fromUtf8(c.content));
        EXPECT_EQ(takeBoxes(), QStringLiteral("标题和内容信息不能为空!"));
        EXPECT_EQ(dlg->FocusId(), idc::Title);
        modify(QString::fromUtf8(c.title), QString::fromUtf8(c.content));
        EXPECT_EQ(takeBoxes(), QStringLiteral("标题和内容信息没有设置!"));
        EXPECT_EQ(stored(), QStringLiteral("tester/001/A=a"));
    }
}

TEST_P(BasicInfoTest, WithNoPersonSelectedAddAndModifyDoNothingAndShowNothing) {
    seedPersons();
    seedEntries("('A','a','tester','001')");
    struct Case {
        const char* what;
        bool pickFirst; // select 001 and pick its entry, then end the selection
    };
    for (const Case c : {Case{"at start", false}, Case{"after the selection ended", true}}) {
        SCOPED_TRACE(c.what);
        openWorkspace();
        if (c.pickFirst) {
            selectPerson(QStringLiteral("001"));
            clickTitle(QStringLiteral("A"));
            addPerson(QStringLiteral("003"), QStringLiteral("D")); // ends the selection
        }
        takeBoxes();
        ASSERT_TRUE(dlg->strProjectName.isEmpty());
        // The entry controls may be disabled: the texts are set and the handlers run directly.
        dlg->SetDlgItemText(idc::Title, QStringLiteral("B"));
        dlg->SetDlgItemText(idc::Content, QStringLiteral("b"));
        dlg->OnAddBasicInfo();
        dlg->OnModifyBasicInfo();
        EXPECT_EQ(takeBoxes(), QString());
        EXPECT_EQ(stored(), QStringLiteral("tester/001/A=a"));
        EXPECT_EQ(list()->GetItemCount(), 0);
    }
}

TEST_P(BasicInfoTest, ADuplicateTitleIsRefusedOnlyForTheSamePersonOfTheSameUser) {
    struct Case {
        const char* what;
        const char* person;
        const char* title;
        bool refused;
    };
    const Case cases[] = {
        {"same person, same title", "001", "T", true}, {"another person", "002", "T", false},
        {"another user's title", "001", "U", false},   {"differs in case", "001", "t", false},
        {"differs by a blank", "001", "T ", false},
    };
    seedPersons();
    seedEntries("('T','x','tester','001'),('U','x','other','001')");
    openWorkspace();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        selectPerson(QString::fromUtf8(c.person));
        const int before = list()->GetItemCount();
        takeBoxes();
        add(QString::fromUtf8(c.title), QStringLiteral("new"));
        EXPECT_EQ(takeBoxes(), c.refused ? kDuplicate : QStringLiteral("添加成功!"));
        EXPECT_EQ(list()->GetItemCount(), before + (c.refused ? 0 : 1));
    }
    EXPECT_EQ(db.query("SELECT count(*) FROM Content_list"), QStringLiteral("6"));
}

TEST_P(BasicInfoTest, ClickPutsTheRowIntoTheEditsAndTheEmptyPartChangesNothing) {
    seedPersons();
    seedEntries("('A','a','tester','001'),('B','b','tester','001')");
    openFor();
    clickTitle(QStringLiteral("B"));
    EXPECT_EQ(text(idc::Title), QStringLiteral("B"));
    EXPECT_EQ(text(idc::Content), QStringLiteral("b"));
    EXPECT_EQ(dlg->pickedKey(), 1);
    typeEntry(QStringLiteral("typed"), QStringLiteral("typed"));
    support::clickEmptyPart(list());
    EXPECT_EQ(text(idc::Title), QStringLiteral("typed"));
    EXPECT_EQ(dlg->pickedKey(), 1);
}

TEST_P(BasicInfoTest, ModifyChangesThePickedRowWithoutADuplicateTestOrRefresh) {
    seedPersons();
    seedEntries("('A','a','tester','001'),('B','b','tester','001'),('C','c','other','001')");
    openFor();
    const QString display = text(idc::FormulaDisplay);
    setFormulaQuietly(QStringLiteral("${H2}+0"));
    clickTitle(QStringLiteral("B"));
    modify(QStringLiteral("A"), QStringLiteral("new b"));
    EXPECT_EQ(takeBoxes(), QString());
    EXPECT_EQ(stored(), QStringLiteral("tester/001/A=a|tester/001/A=new b|other/001/C=c"));
    EXPECT_EQ(titles(), QStringLiteral("A,A"));
    EXPECT_EQ(text(idc::Title), QString());
    EXPECT_EQ(text(idc::Content), QString());
    EXPECT_EQ(text(idc::FormulaDisplay), display);
}

TEST_P(BasicInfoTest, ModifyChangesNothingUnlessTheRowWasPickedInThisListForThisPerson) {
    // What happens between the click on A and the modify.
    enum class Since { NoClick, StrengthClick, OtherPerson, OtherPersonAndBack, RowDeleted };
    const std::pair<const char*, Since> cases[] = {
        // The remembered key starts as 1, the key of A.
        {"no click yet", Since::NoClick},
        // The strength has the key of B.
        {"the last click was in the strengths list", Since::StrengthClick},
        {"another person was selected", Since::OtherPerson},
        {"another person was selected and then this one again", Since::OtherPersonAndBack},
        {"the row was deleted", Since::RowDeleted},
    };
    seedPersons();
    for (const auto& [what, since] : cases) {
        SCOPED_TRACE(what);
        db.exec("DELETE FROM Content_list; DELETE FROM Score_table;"
                "INSERT INTO Content_list VALUES (1,'A','a','tester','001'),"
                "(2,'B','b','tester','001'),(3,'X','x','tester','002');"
                "INSERT INTO Score_table VALUES (2,'S',1,'tester','001',1)");
        openFor();
        if (since != Since::NoClick)
            clickTitle(QStringLiteral("A"));
        switch (since) {
        case Since::NoClick:
            break;
        case Since::StrengthClick:
            support::clickVisibleRow(dlg->m_listStrengths, 0);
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
            doubleClickTitle(QStringLiteral("A"));
            break;
        }
        const QString before = stored(); // without A in the last case
        takeBoxes();
        modify(QStringLiteral("changed"), QStringLiteral("changed"));
        EXPECT_EQ(takeBoxes(), kClickFirst);
        EXPECT_EQ(stored(), before);
        dlg.reset();
    }
}

TEST_P(BasicInfoTest, ModifyOnAnEmptyTableSaysTheTableIsEmpty) {
    seedPersons();
    openFor();
    modify(QStringLiteral("T"), QStringLiteral("C"));
    EXPECT_EQ(takeBoxes(), QStringLiteral("表内数据为空"));
    EXPECT_EQ(stored(), QString());
}

TEST_P(BasicInfoTest, DoubleClicksAskAndDeleteAsTheCheckBoxAllows) {
    struct Case {
        const char* what;
        bool right;
        bool hideInput;
        int answer;
        bool asks;
        bool deletes;
        bool refreshes;
    };
    const Case cases[] = {
        {"left, Yes", false, false, ui::IDYES, true, true, true},
        {"left, No", false, false, ui::IDNO, true, false, true},
        {"left while hiding the inputs", false, true, ui::IDYES, false, false, false},
        {"right, Yes", true, false, ui::IDYES, true, true, false},
        {"right, No", true, false, ui::IDNO, true, false, false},
        {"right while hiding the inputs", true, true, ui::IDYES, true, true, false},
    };
    seedPersons();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        db.exec("DELETE FROM Content_list");
        seedEntries("('A','a','tester','001'),('B','b','tester','001')");
        openWorkspace();
        if (c.hideInput) // the user's click, which empties the lists until a person is selected
            support::clickCheckBox(*dlg, idc::HideInput);
        ASSERT_EQ(dlg->IsDlgButtonChecked(idc::HideInput), c.hideInput);
        selectPerson(QStringLiteral("001"));
        setFormulaQuietly(QStringLiteral("${H2}+0"));
        ui::testing::reset(); // an answer a case did not use must not reach the next one
        ui::testing::setNextAnswer(c.answer);
        doubleClickTitle(QStringLiteral("B"), c.right);
        EXPECT_EQ(takeBoxes(), c.asks ? kDeleteQuestion : QString());
        EXPECT_EQ(stored(), c.deletes ? QStringLiteral("tester/001/A=a")
                                      : QStringLiteral("tester/001/A=a|tester/001/B=b"));
        EXPECT_EQ(titles(), c.deletes ? QStringLiteral("A") : QStringLiteral("A,B"));
        EXPECT_EQ(dlg->nH2, c.deletes ? 1 : 2);
        EXPECT_EQ(text(idc::FormulaDisplay).endsWith(QStringLiteral("+0")), c.refreshes);
        dlg.reset();
    }
}

TEST_P(BasicInfoTest, TheQuestionHasItsCaptionAndNoIcon) {
    seedPersons();
    seedEntries("('A','a','tester','001')");
    openFor();
    doubleClickTitle(QStringLiteral("A"));
    ASSERT_EQ(ui::testing::boxes().size(), 1u);
    const ui::testing::BoxRecord& box = ui::testing::boxes().front();
    EXPECT_EQ(box.text, kDeleteQuestion);
    EXPECT_EQ(box.caption, QStringLiteral("温馨提示!"));
    EXPECT_EQ(box.buttons, int(ui::MB_YESNO));
    EXPECT_EQ(box.icon, int(ui::NoIcon));
}

TEST_P(BasicInfoTest, RightDoubleClickDeletesTheRowItWasMadeOnOrNothing) {
    seedPersons();
    seedEntries("('A','a','tester','001'),('B','b','tester','001'),('C','c','tester','001')");
    openFor();
    // A and C selected, A picked by the left click: the right double-click on C removes C.
    clickTitle(QStringLiteral("A"));
    support::clickVisibleRow(list(), 2, Qt::ControlModifier);
    ASSERT_TRUE(list()->IsItemSelected(0) && list()->IsItemSelected(2));
    ui::testing::setNextAnswer(ui::IDYES);
    doubleClickTitle(QStringLiteral("C"), true);
    EXPECT_EQ(stored(), QStringLiteral("tester/001/A=a|tester/001/B=b"));

    // On the empty part: no question, nothing deleted.
    clickTitle(QStringLiteral("A"));
    takeBoxes();
    ui::testing::setNextAnswer(ui::IDYES);
    support::doubleClickEmptyPart(list(), Qt::RightButton);
    EXPECT_EQ(takeBoxes(), QString());
    EXPECT_EQ(stored(), QStringLiteral("tester/001/A=a|tester/001/B=b"));
}

TEST_P(BasicInfoTest, DeletingTheLastRowOfTheTableLeavesCountsOfZero) {
    seedPersons();
    seedEntries("('A','a','tester','001')");
    openFor();
    ui::testing::setNextAnswer(ui::IDYES);
    doubleClickTitle(QStringLiteral("A"));
    EXPECT_EQ(stored(), QString());
    EXPECT_EQ(list()->GetItemCount(), 0);
    EXPECT_EQ(text(idc::BasicInfoCount), QStringLiteral("总行数：0"));
    EXPECT_EQ(dlg->nH2, 0);
}

} // namespace
