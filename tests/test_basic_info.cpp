// What only the basic-information list does, driven through the workspace's real widgets: add
// and modify keep the texts as typed and test no duplicate on modify, and a right double-click
// deletes the row it was made on. What it shares with the scored lists (the fill, the pick, the
// refusals, the left double-click) runs in test_detail_lists.cpp.
#include "helpers/workspace_fixture.h"
#include "ui/message_box.h"

namespace {

using support::clickButton;
using support::columnTexts;
using support::takeBoxes;
using support::typeInto;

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
    ui::ListView* list() const { return dlg->basicInfoList(); }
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

// The left double-click is tested with the other lists' in test_detail_lists.cpp; the right one
// is this list's own: it deletes even while the inputs are hidden, and refreshes no formula.
TEST_P(BasicInfoTest, RightDoubleClicksAskAndDeleteEvenWhileHidingTheInputs) {
    struct Case {
        const char* what;
        bool hideInput;
        int answer;
        bool asks;
        bool deletes;
    };
    const Case cases[] = {
        {"right, Yes", false, ui::IDYES, true, true},
        {"right, No", false, ui::IDNO, true, false},
        {"right while hiding the inputs", true, ui::IDYES, true, true},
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
        doubleClickTitle(QStringLiteral("B"), true);
        EXPECT_EQ(takeBoxes(), c.asks ? kDeleteQuestion : QString());
        EXPECT_EQ(stored(), c.deletes ? QStringLiteral("tester/001/A=a")
                                      : QStringLiteral("tester/001/A=a|tester/001/B=b"));
        EXPECT_EQ(titles(), c.deletes ? QStringLiteral("A") : QStringLiteral("A,B"));
        EXPECT_EQ(dlg->variables().nH2, c.deletes ? 1 : 2);
        EXPECT_FALSE(text(idc::FormulaDisplay).endsWith(QStringLiteral("+0")));
        dlg.reset();
    }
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

} // namespace
