// What assistive technology reads of the real dialogs, through Qt's accessibility interface: every
// focusable control has a name of its own, taken from the label or group beside it; hidden list
// columns are not exposed; results that change are told. And the keys that do what the mouse
// does on the lists: Space selects as a click does, Delete deletes as a double-click does.
#include "helpers/support.h"
#include "helpers/workspace_fixture.h"
#include "login/about_dialog.h"
#include "login/login_dialog.h"
#include "login/password.h"
#include "overview/overview_dialog.h"
#include "overview/score_chart.h"
#include "roster/roster_dialog.h"
#include "ui/accessibility.h"
#include "ui/message_box.h"
#include "ui/testing.h"
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>
#include <map>
#include <vector>

namespace {

using support::Engine;
using support::takeBoxes;
using support::typeInto;

QString nameOf(QWidget* w) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    return iface ? iface->text(QAccessible::Name) : QStringLiteral("<no interface>");
}

QString descriptionOf(QWidget* w) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    return iface ? iface->text(QAccessible::Description) : QString();
}

// The focusable controls below `iface` in the accessibility tree (a button box's buttons too), in
// child order, with their names. A list's rows and cells are its own, not controls.
void collectFocusable(QAccessibleInterface* iface, std::vector<std::pair<QWidget*, QString>>& found,
                      int depth = 0) {
    for (int i = 0; depth < 3 && i < iface->childCount(); ++i) {
        QAccessibleInterface* child = iface->child(i);
        auto* w = child ? qobject_cast<QWidget*>(child->object()) : nullptr;
        if (!w)
            continue;
        if (child->state().focusable)
            found.emplace_back(w, child->text(QAccessible::Name));
        if (!child->tableInterface())
            collectFocusable(child, found, depth + 1);
    }
}

std::vector<std::pair<QWidget*, QString>> focusableControls(QWidget* dialog) {
    std::vector<std::pair<QWidget*, QString>> found;
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(dialog);
    EXPECT_NE(root, nullptr);
    if (root)
        collectFocusable(root, found);
    return found;
}

// The names of a window made without a template: every focusable control of its own (not a combo
// box's list, a window of its own) named, no name twice, joined by "|". A combo box is named by
// its label (a relation on Linux, where its name is its value): "label=value".
QString windowControlNames(QWidget* window) {
    QStringList names;
    std::map<QString, int> uses;
    for (auto [widget, name] : focusableControls(window)) {
        if (widget->window() != window)
            continue;
        if (qobject_cast<QComboBox*>(widget)) {
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
            const auto labels = iface->relations(QAccessible::Label);
            EXPECT_EQ(labels.size(), 1) << name.toStdString();
            if (labels.size() == 1)
                name = labels.front().first->text(QAccessible::Name) + QLatin1Char('=') + name;
        }
        EXPECT_FALSE(name.trimmed().isEmpty()) << widget->metaObject()->className();
        EXPECT_EQ(++uses[name], 1) << "name used twice: " << name.toStdString();
        names << name;
    }
    return names.join(QLatin1Char('|'));
}

// Every focusable control named, no name twice; returns "id name" of each, joined by "|".
QString checkedNames(ui::Dialog& dialog) {
    QStringList out;
    std::map<QString, int> uses;
    for (const auto& [widget, name] : focusableControls(&dialog)) {
        EXPECT_FALSE(name.trimmed().isEmpty()) << "control " << dialog.idOf(widget) << " unnamed";
        EXPECT_EQ(++uses[name], 1) << "name used twice: " << name.toStdString();
        out << QStringLiteral("%1 %2").arg(dialog.idOf(widget)).arg(name);
    }
    return out.join(QLatin1Char('|'));
}

// The texts a list's table interface shows: the column headings, then each row's cells.
QString tableTexts(ui::ListView* list) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(list);
    QAccessibleTableInterface* table = iface ? iface->tableInterface() : nullptr;
    EXPECT_NE(table, nullptr);
    if (!table)
        return QString();
    QStringList rows;
    QStringList headings;
    for (int c = 0; c < table->columnCount(); ++c)
        headings << table->columnDescription(c);
    rows << headings.join(QLatin1Char(','));
    for (int r = 0; r < table->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < table->columnCount(); ++c) {
            QAccessibleInterface* cell = table->cellAt(r, c);
            cells << (cell ? cell->text(QAccessible::Name) : QStringLiteral("?"));
        }
        rows << cells.join(QLatin1Char(','));
    }
    return rows.join(QLatin1Char('|'));
}

// Every text anywhere below `iface` in the tree, joined by "|".
void collectTexts(QAccessibleInterface* iface, QStringList& out, int depth = 0) {
    if (!iface || depth > 4)
        return;
    out << iface->text(QAccessible::Name);
    for (int i = 0; i < iface->childCount(); ++i)
        collectTexts(iface->child(i), out, depth + 1);
}

TEST(AccessibleNames, ALabelGivesItsTextWithoutTheColonAndTheBlanksBetweenChineseCharacters) {
    EXPECT_EQ(ui::NameFromLabel(QStringLiteral("口  令：")), QStringLiteral("口令"));
    EXPECT_EQ(ui::NameFromLabel(QStringLiteral("用户名：")), QStringLiteral("用户名"));
    EXPECT_EQ(ui::NameFromLabel(QStringLiteral("User name: ")), QStringLiteral("User name"));
    EXPECT_EQ(ui::NameFromLabel(QStringLiteral("公式编辑:")), QStringLiteral("公式编辑"));
}

TEST(AccessibleNames, TheAboutBoxsButtonIsNamed) {
    CAboutDlg about;
    EXPECT_EQ(checkedNames(about), QStringLiteral("1 确定"));
}

// ---- the login ---------------------------------------------------------------------------------

class LoginAccess : public ::testing::Test {
protected:
    support::TempDatabase db{Engine::SQLite};
    NotebookSession session;
    std::unique_ptr<CLoginDlg> dlg;

    void SetUp() override {
        ui::testing::reset();
        session.m_pConnection.CreateInstance();
        session.m_pConnection->Open(db.notebook());
        db.exec(
            QStringLiteral("INSERT INTO Users_table VALUES ('alice', '%1'), ('bob', '%2')")
                .arg(EncodePassword(QStringLiteral("pw1")), EncodePassword(QStringLiteral("pw2"))));
        dlg = std::make_unique<CLoginDlg>(session);
        dlg->OnInitDialog();
        dlg->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
        ui::testing::clearBoxes();
    }
    void TearDown() override {
        dlg.reset();
        session.m_pConnection.Release();
        ui::testing::reset();
    }
    QString users() const { return db.query(QStringLiteral("SELECT user_name FROM Users_table")); }
};

TEST_F(LoginAccess, EveryFocusableControlHasANameOfItsOwn) {
    EXPECT_EQ(checkedNames(*dlg), QStringLiteral("1001 用户列表|1004 用户名|1005 口令|1007 确定|"
                                                 "1003 关闭|1002 读取|1006 注册|1041 读取参数"));
    // The labels are the edits' buddies; nothing shown changed.
    EXPECT_EQ(qobject_cast<QLabel*>(dlg->childOrder()[1])->buddy(), dlg->GetDlgItem(idc::UserName));
    EXPECT_EQ(qobject_cast<QLabel*>(dlg->childOrder()[3])->buddy(), dlg->GetDlgItem(idc::Password));
    EXPECT_EQ(qobject_cast<QLabel*>(dlg->childOrder()[3])->text(), QStringLiteral("口  令："));
}

TEST_F(LoginAccess, SpaceOnTheCurrentLineChoosesItAsAClickDoes) {
    dlg->userList()->setFocus();
    QTest::keyClick(dlg->userList(), Qt::Key_Space); // the first line, selected from the start
    EXPECT_EQ(dlg->GetDlgItemText(idc::UserName), QStringLiteral("alice"));
    EXPECT_EQ(dlg->FocusId(), idc::Password);
    dlg->userList()->setFocus();
    QTest::keyClick(dlg->userList(), Qt::Key_Down);
    EXPECT_EQ(dlg->GetDlgItemText(idc::UserName), QStringLiteral("bob"));
    EXPECT_EQ(takeBoxes(), QString());
}

TEST_F(LoginAccess, DeleteOnTheCurrentLineAsksAndDeletesAsADoubleClickDoes) {
    dlg->userList()->setFocus();
    QTest::keyClick(dlg->userList(), Qt::Key_Down);
    ui::testing::setNextAnswer(ui::IDNO);
    QTest::keyClick(dlg->userList(), Qt::Key_Delete);
    EXPECT_EQ(takeBoxes(), QStringLiteral("是否确认删除？"));
    EXPECT_EQ(users(), QStringLiteral("alice|bob"));

    dlg->userList()->setFocus();
    ui::testing::setNextAnswer(ui::IDYES);
    ui::testing::setNextPassword(QStringLiteral("pw2"));
    QTest::keyClick(dlg->userList(), Qt::Key_Delete);
    EXPECT_EQ(takeBoxes(), QStringLiteral("是否确认删除？|请输入该用户的口令："));
    EXPECT_EQ(users(), QStringLiteral("alice"));
}

TEST_F(LoginAccess, ThePasswordBoxsEditIsNamedByItsPrompt) {
    QString name;
    QStringList controls;
    ui::testing::onNextPasswordBox([&](QDialog& box) {
        if (auto* edit = box.findChild<QLineEdit*>())
            name = nameOf(edit);
        for (const auto& [widget, controlName] : focusableControls(&box))
            controls << controlName;
        box.reject();
    });
    dlg->userList()->setFocus();
    ui::testing::setNextAnswer(ui::IDYES);
    QTest::keyClick(dlg->userList(), Qt::Key_Delete);
    EXPECT_EQ(name, QStringLiteral("请输入该用户的口令："));
    EXPECT_EQ(controls.join(QLatin1Char('|')), QStringLiteral("请输入该用户的口令：|确定|取消"));
    EXPECT_EQ(users(), QStringLiteral("alice|bob"));
}

// ---- the workspace -----------------------------------------------------------------------------

class WorkspaceAccess : public support::WorkspaceFixture {
protected:
    WorkspaceAccess() : WorkspaceFixture(Engine::SQLite) {}

    void addEntry(int first, int second, int button, const QString& a, const QString& b) {
        typeInto(*dlg, first, a);
        typeInto(*dlg, second, b);
        support::clickButton(*dlg, button);
        takeBoxes();
    }
    // Focuses `list` and moves to `row` with the arrow keys (selecting it as arrows do).
    void arrowTo(ui::ListView* list, int row) {
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Home);
        for (int i = 0; i < row; ++i)
            QTest::keyClick(list, Qt::Key_Down);
    }
};

TEST_F(WorkspaceAccess, EveryFocusableControlHasANameOfItsOwn) {
    openWorkspace();
    EXPECT_EQ(
        checkedNames(*dlg),
        QStringLiteral("1008 查询区|1009 确定|1039 是否隐藏输入框|1073 删除2|1072 删除|"
                       "1012 编号|1013 名称|1014 添加 人员列表|1016 修改 人员列表|"
                       "1011 人员列表|"
                       "1018 标题|1019 内容 基本信息|1023 添加 基本信息|1024 修改 基本信息|"
                       "1020 基本信息|"
                       "1027 内容 优点|1028 评分 优点|1030 添加 优点|1031 修改 优点|1029 优点|"
                       "1033 内容 缺点|1034 评分 缺点|1035 添加 缺点|1036 修改 缺点|1037 缺点|"
                       "1048 公式编辑|1055 是否显示百分比|1054 开始计算|1066 导出资料|"
                       "1067 退出|1015 读取1|1022 读取2|1032 读取3|1058 替换|1038 读取4|"
                       "1040 读取参数|2 取消|1075 导入名单|1074 人员总览"));
    // The group a control lies in describes it.
    EXPECT_EQ(descriptionOf(dlg->GetDlgItem(idc::RunQuery)), QStringLiteral("查询区"));
    EXPECT_EQ(descriptionOf(dlg->GetDlgItem(idc::Title)), QStringLiteral("基本信息"));
    EXPECT_EQ(descriptionOf(dlg->GetDlgItem(idc::AddBasicInfo)), QString());
}

// The overview window opened from the workspace: its controls named, no name twice, the table's
// columns told by their headings, and the keyboard going through the controls in order.
TEST_F(WorkspaceAccess, TheOverviewsControlsAreNamedAndReachedInOrder) {
    openWorkspace();
    addPerson("001", QStringLiteral("李四"));
    support::clickButton(*dlg, idc::Overview);
    auto* overview = dlg->findChild<COverviewDlg*>();
    ASSERT_NE(overview, nullptr);
    overview->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(overview));
    EXPECT_EQ(windowControlNames(overview),
              QStringLiteral("查询|排序(S)：=名次|方向：=升序|人员总览表|导出Excel|导出CSV|打印|"
                             "保存为PDF|关闭"));
    // The chart is told in words (the first start's formula "无" gives nobody a score).
    EXPECT_EQ(descriptionOf(overview->chart()), QStringLiteral("没有可显示的最终得分；1 人无得分"));
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(overview->table());
    ASSERT_NE(table, nullptr);
    ASSERT_NE(table->tableInterface(), nullptr);
    EXPECT_EQ(table->tableInterface()->columnDescription(1), QStringLiteral("姓名/名称"));
    EXPECT_EQ(table->tableInterface()->cellAt(0, 1)->text(QAccessible::Name),
              QStringLiteral("李四"));

    // Tab goes from the query through every control and back.
    overview->queryEdit()->setFocus();
    QStringList order;
    for (int i = 0; i < 9; ++i) {
        order << nameOf(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_EQ(order.join(QLatin1Char('|')),
              QStringLiteral("查询|名次|升序|人员总览表|导出Excel|导出CSV|打印|保存为PDF|关闭"));
    EXPECT_EQ(nameOf(QApplication::focusWidget()), QStringLiteral("查询"));
}

// The roster's import dialog: its controls named (a box by its label and its value), no name
// twice, and the keyboard going through them in order.
TEST_F(WorkspaceAccess, TheRosterDialogsControlsAreNamedAndReachedInOrder) {
    openWorkspace();
    const QString path = db.folder() + QStringLiteral("/名单.xlsx");
    const support::ToolRun made = support::runTool(QStringLiteral("/usr/bin/python3"),
                                                   {QStringLiteral("-c"), QStringLiteral(R"(
import sys, openpyxl
book = openpyxl.Workbook()
book.active.title = "一班"
book.active.append(["学号", "姓名", "性别"])
book.active.append([1001, "张三", "男"])
book.create_sheet("二班")
book.save(sys.argv[1])
)"),
                                                    path});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    CRosterDlg roster(session, path, roster::inspect(path), dlg.get());
    ASSERT_TRUE(roster.ReadSheet(0));
    roster.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&roster));
    EXPECT_EQ(windowControlNames(&roster),
              QStringLiteral("工作表(W)：=一班|编号列(N)：=学号|名称列(M)：=姓名|作为基本信息的列|"
                             "预览|问题|导入|取消"));

    roster.sheetBox()->setFocus();
    QStringList order;
    for (int i = 0; i < 8; ++i) {
        order << nameOf(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_EQ(order.join(QLatin1Char('|')),
              QStringLiteral("一班|学号|姓名|作为基本信息的列|预览|问题|导入|取消"));
    EXPECT_EQ(nameOf(QApplication::focusWidget()), QStringLiteral("一班"));
}

TEST_F(WorkspaceAccess, NamesFollowTheGroupCaptionsWhenAPersonIsSelected) {
    openWorkspace();
    addPerson("001", QStringLiteral("李四"));
    selectPerson("001");
    EXPECT_EQ(nameOf(dlg->GetDlgItem(idc::AddBasicInfo)), QStringLiteral("添加 李四基本信息"));
    EXPECT_EQ(nameOf(dlg->GetDlgItem(idc::StrengthScore)), QStringLiteral("评分 李四优点"));
    EXPECT_EQ(nameOf(dlg->weaknessList()), QStringLiteral("李四缺点"));
    checkedNames(*dlg);
}

TEST_F(WorkspaceAccess, HiddenColumnsAreNotExposed) {
    openWorkspace(QStringLiteral("alice"));
    addPerson("001", QStringLiteral("张三"));
    selectPerson("001");
    addEntry(idc::Title, idc::Content, idc::AddBasicInfo, QStringLiteral("age"),
             QStringLiteral("30"));
    addEntry(idc::StrengthContent, idc::StrengthScore, idc::AddStrength, QStringLiteral("认真"),
             QStringLiteral("5"));
    EXPECT_EQ(tableTexts(dlg->personList()),
              QStringLiteral("序号,编号,姓名/名称,拼音|01,001,张三,ZS"));
    EXPECT_EQ(tableTexts(dlg->basicInfoList()), QStringLiteral("序号,标题,内容|01,age,30"));
    EXPECT_EQ(tableTexts(dlg->strengthList()), QStringLiteral("序号,内容,评分|01,认真,5"));
    EXPECT_EQ(tableTexts(dlg->weaknessList()), QStringLiteral("序号,内容,评分"));
    // Nowhere in the lists' trees: the user, the hidden headings, the person's number in a row
    // of an entry list.
    for (ui::ListView* list : {dlg->basicInfoList(), dlg->strengthList()}) {
        QStringList texts;
        collectTexts(QAccessible::queryAccessibleInterface(list), texts);
        EXPECT_FALSE(texts.contains(QStringLiteral("alice")));
        EXPECT_FALSE(texts.contains(QStringLiteral("001")));
        EXPECT_FALSE(texts.join(QLatin1Char('|')).contains(QStringLiteral("隐藏")));
    }
    // The program still reads them.
    EXPECT_EQ(dlg->basicInfoList()->GetItemText(0, 3), QStringLiteral("alice"));
    EXPECT_EQ(dlg->basicInfoList()->GetItemText(0, 5), QStringLiteral("001"));
}

// A result's accessible name is its own, set with each change of its text: Qt tells every change
// of a name that is set to assistive technology (QAccessible::NameChanged), once.
TEST_F(WorkspaceAccess, ResultsThatChangeAreToldAsChangesOfTheirNames) {
    openWorkspace();
    addPerson("001", QStringLiteral("张三"));
    selectPerson("001");
    addEntry(idc::StrengthContent, idc::StrengthScore, idc::AddStrength, QStringLiteral("认真"),
             QStringLiteral("5"));
    for (int id : {idc::PersonCount, idc::BasicInfoCount, idc::StrengthCount, idc::WeaknessCount,
                   idc::FormulaDisplay}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(dlg->GetDlgItem(id)->accessibleName(),
                  dlg->staticText(id)->text()); // shown with plain line breaks
        EXPECT_EQ(nameOf(dlg->GetDlgItem(id)), dlg->staticText(id)->text());
    }
    EXPECT_EQ(nameOf(dlg->GetDlgItem(idc::StrengthCount)),
              QStringLiteral("总行数：1    总评分：5"));

    dlg->SetDlgItemText(idc::Formula, QStringLiteral("${F1}/${H3}"));
    dlg->CheckDlgButton(idc::ShowPercentage, true);
    support::clickButton(*dlg, idc::Compute);
    takeBoxes();
    EXPECT_EQ(nameOf(dlg->GetDlgItem(idc::FinalScore)), QStringLiteral("最终得分：5.00"));
    EXPECT_EQ(nameOf(dlg->GetDlgItem(idc::Percentage)), QStringLiteral("百分比：500.00%"));
    EXPECT_EQ(nameOf(dlg->GetDlgItem(idc::FormulaDisplay)), QStringLiteral("5÷1"));
    // The clock, which changes every second, has no name of its own to tell.
    EXPECT_EQ(dlg->GetDlgItem(idc::Clock)->accessibleName(), QString());
}

TEST_F(WorkspaceAccess, SpaceOnAPersonsRowSelectsThePersonAsAClickDoes) {
    openWorkspace();
    addPerson("001", QStringLiteral("张三"));
    addPerson("002", QStringLiteral("李四"));
    takeBoxes();
    arrowTo(dlg->personList(), 1);
    // The arrows move, they select no person.
    EXPECT_TRUE(dlg->variables().strProjectName.isEmpty());
    EXPECT_FALSE(dlg->IsItemEnabled(idc::Export));
    QTest::keyClick(dlg->personList(), Qt::Key_Space);
    EXPECT_EQ(dlg->variables().strProjectName, QStringLiteral("002"));
    EXPECT_EQ(dlg->GetDlgItemText(idc::Name), QStringLiteral("李四"));
    EXPECT_TRUE(dlg->IsItemEnabled(idc::Export));
    EXPECT_TRUE(dlg->IsItemEnabled(idc::Formula));
    EXPECT_EQ(takeBoxes(), QString());
}

TEST_F(WorkspaceAccess, DeleteOnAPersonsRowAsksAndDeletesAsADoubleClickDoes) {
    openWorkspace();
    addPerson("001", QStringLiteral("张三"));
    addPerson("002", QStringLiteral("李四"));
    takeBoxes();
    arrowTo(dlg->personList(), 0);
    ui::testing::setNextAnswer(ui::IDNO);
    QTest::keyClick(dlg->personList(), Qt::Key_Delete);
    EXPECT_EQ(takeBoxes(), QStringLiteral("是否确认删除？"));
    EXPECT_EQ(support::columnTexts(dlg->personList(), 1), QStringLiteral("001,002"));
    arrowTo(dlg->personList(), 0);
    ui::testing::setNextAnswer(ui::IDYES);
    QTest::keyClick(dlg->personList(), Qt::Key_Delete);
    EXPECT_EQ(takeBoxes(), QStringLiteral("是否确认删除？"));
    EXPECT_EQ(support::columnTexts(dlg->personList(), 1), QStringLiteral("002"));
    // Not while the input is hidden, as for the double-click.
    support::clickCheckBox(*dlg, idc::HideInput);
    arrowTo(dlg->personList(), 0);
    QTest::keyClick(dlg->personList(), Qt::Key_Delete);
    EXPECT_EQ(takeBoxes(), QString());
    EXPECT_EQ(support::columnTexts(dlg->personList(), 1), QStringLiteral("002"));
}

TEST_F(WorkspaceAccess, SpaceAndDeleteOnTheEntryListsPickAndDeleteAsTheMouseDoes) {
    openWorkspace();
    addPerson("001", QStringLiteral("张三"));
    selectPerson("001");
    addEntry(idc::Title, idc::Content, idc::AddBasicInfo, QStringLiteral("age"),
             QStringLiteral("30"));
    addEntry(idc::Title, idc::Content, idc::AddBasicInfo, QStringLiteral("city"),
             QStringLiteral("bj"));
    addEntry(idc::StrengthContent, idc::StrengthScore, idc::AddStrength, QStringLiteral("认真"),
             QStringLiteral("5"));
    addEntry(idc::StrengthContent, idc::StrengthScore, idc::AddStrength, QStringLiteral("负责"),
             QStringLiteral("4"));
    addEntry(idc::WeaknessContent, idc::WeaknessScore, idc::AddWeakness, QStringLiteral("急躁"),
             QStringLiteral("2"));

    // Space picks the row for modification.
    arrowTo(dlg->basicInfoList(), 1);
    QTest::keyClick(dlg->basicInfoList(), Qt::Key_Space);
    EXPECT_EQ(dlg->GetDlgItemText(idc::Title), QStringLiteral("city"));
    typeInto(*dlg, idc::Content, QStringLiteral("sh"));
    support::clickButton(*dlg, idc::ModifyBasicInfo);
    EXPECT_EQ(support::columnTexts(dlg->basicInfoList(), 2), QStringLiteral("30,sh"));

    arrowTo(dlg->strengthList(), 1);
    QTest::keyClick(dlg->strengthList(), Qt::Key_Space);
    EXPECT_EQ(dlg->GetDlgItemText(idc::StrengthContent), QStringLiteral("负责"));
    EXPECT_EQ(dlg->GetDlgItemText(idc::StrengthScore), QStringLiteral("4"));
    takeBoxes();

    // Delete deletes the focused row, after the same question, whatever was picked before.
    arrowTo(dlg->strengthList(), 0);
    ui::testing::setNextAnswer(ui::IDYES);
    QTest::keyClick(dlg->strengthList(), Qt::Key_Delete);
    EXPECT_EQ(takeBoxes(), QStringLiteral("是否确认删除？"));
    EXPECT_EQ(support::columnTexts(dlg->strengthList(), 1), QStringLiteral("负责"));
    EXPECT_EQ(dlg->variables().nH3, 1);

    arrowTo(dlg->basicInfoList(), 0);
    ui::testing::setNextAnswer(ui::IDNO);
    QTest::keyClick(dlg->basicInfoList(), Qt::Key_Delete);
    EXPECT_EQ(takeBoxes(), QStringLiteral("是否确认删除？"));
    EXPECT_EQ(support::columnTexts(dlg->basicInfoList(), 1), QStringLiteral("age,city"));

    arrowTo(dlg->weaknessList(), 0);
    ui::testing::setNextAnswer(ui::IDYES);
    QTest::keyClick(dlg->weaknessList(), Qt::Key_Delete);
    EXPECT_EQ(takeBoxes(), QStringLiteral("是否确认删除？"));
    EXPECT_EQ(dlg->weaknessList()->GetItemCount(), 0);
}

} // namespace
