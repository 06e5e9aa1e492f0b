// Bringing a roster in: the columns proposed from its headings, every row's problem found before
// anything is written, and the import dialog driven from the workspace's button to the listed
// persons, on both engines.
#include "evaluation/pinyin.h"
#include "helpers/workspace_fixture.h"
#include "roster/roster_dialog.h"
#include "roster/roster_plan.h"
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

using namespace support;
using roster::ColumnChoice;
using roster::RowProblem;

namespace {

roster::Sheet sheetOf(std::initializer_list<QStringList> rows) {
    roster::Sheet sheet;
    sheet.rows.assign(rows.begin(), rows.end());
    return sheet;
}

QStringList problemTexts(const roster::Plan& plan) {
    QStringList texts;
    for (const RowProblem& problem : plan.problems)
        texts << roster::ProblemText(problem);
    return texts;
}

struct ProposalCase {
    const char* name;
    QStringList header;
    int number, nameColumn;
    std::vector<int> kept;
};

TEST(RosterColumns, AreProposedFromTheHeadings) {
    const ProposalCase cases[] = {
        {"school roster", {"学号", "姓名", "性别", "班级"}, 0, 1, {2, 3}},
        {"a staff number before a running one",
         {"序号", "工号", "姓  名", "部门", ""},
         1,
         2,
         {0, 3}},
        {"name before number", {"姓名", "编号"}, 1, 0, {}},
        {"marks and colons", {"学号*", "姓名：", "备注"}, 0, 1, {2}},
        {"English headings", {"Name", "ID", "Dept"}, 1, 0, {2}},
        {"no telling heading", {"甲", "乙", "丙"}, 0, 1, {2}},
        {"only a running number", {"序号", "名称", "岗位"}, 0, 1, {2}},
        {"a name and nothing else", {"名称"}, -1, 0, {}},
    };
    for (const ProposalCase& c : cases) {
        const ColumnChoice choice = roster::ProposeColumns(c.header);
        EXPECT_EQ(choice.number, c.number) << c.name;
        EXPECT_EQ(choice.name, c.nameColumn) << c.name;
        EXPECT_EQ(choice.kept, c.kept) << c.name;
    }
}

TEST(RosterColumns, AChoiceThatCannotBeStoredIsNamed) {
    const QStringList header{"学号", "姓名", "班级", "", " 班级 "};
    const struct {
        ColumnChoice choice;
        QString problem;
    } cases[] = {
        {{0, 1, {2}}, {}},
        {{-1, 1, {}}, QStringLiteral("请选择编号所在的列。")},
        {{0, -1, {}}, QStringLiteral("请选择名称所在的列。")},
        {{1, 1, {}}, QStringLiteral("编号与名称不能取自同一列。")},
        {{0, 1, {3}}, QStringLiteral("第4列没有标题，不能作为基本信息的标题。")},
        {{0, 1, {2, 4}}, QStringLiteral("基本信息的标题“班级”重复，请只保留其中一列。")},
        {{0, 1, {0}}, QStringLiteral("“学号”已作为编号或名称，不能再作为基本信息。")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(roster::ChoiceProblem(header, c.choice), c.problem) << c.problem.toStdString();
}

// Every kind of problem in one sheet, with the header below an empty row and a blank row among
// the persons: the rows without a problem are planned as they will be stored.
TEST(RosterPlan, FindsEveryRowsProblemBeforeAnythingIsWritten) {
    const QString tooLong(roster::kMaxTextChars + 1, QChar(u'长'));
    const roster::Sheet sheet = sheetOf({
        {},
        {"学号", "姓名", "性别", "班级"},
        {"1001", "张三", "男", "一班"},          // line 3: the user has it
        {" 1002 ", " 王 五 ", "女"},             // line 4: trimmed; no class, so one entry
        {"1003", "", "男", "二班"},              // line 5: no name
        {"   ", "", ""},                         // line 6: nothing, passed over
        {"1004", "赵六", "男", "二班"},          // line 7: the number twice
        {"1004", "钱七", "女", "三班"},          // line 8
        {"", "孙八", "男", "一班"},              // line 9: no number
        {"1005", "周九", "女\n", "一\t班"},      // line 10: control characters become blanks
        {"1006", tooLong, "女", "一班"},         // line 11
        {"1007", "吴十", "男", "一班", "extra"}, // line 12: a cell past the header
    });
    const roster::Plan plan = roster::MakePlan(sheet, {0, 1, {2, 3}}, {QStringLiteral("1001")});
    EXPECT_EQ(plan.titles, (QStringList{"性别", "班级"}));
    ASSERT_EQ(plan.persons.size(), 3u);
    EXPECT_EQ(plan.lines, (std::vector<int>{4, 10, 12}));
    EXPECT_EQ(plan.persons[0].number, QStringLiteral("1002"));
    EXPECT_EQ(plan.persons[0].name, QStringLiteral("王 五"));
    EXPECT_EQ(plan.persons[0].details, (QStringList{"女", ""}));
    EXPECT_EQ(plan.persons[1].details, (QStringList{"女", "一 班"}));
    EXPECT_EQ(plan.entries, 5);
    EXPECT_EQ(plan.skippedRows, 6);
    EXPECT_EQ(problemTexts(plan),
              (QStringList{
                  QStringLiteral("第 3 行：编号“1001”已存在于您的人员中"),
                  QStringLiteral("第 5 行：名称为空"),
                  QStringLiteral("第 7 行：编号“1004”在文件中重复（另见第 8 行）"),
                  QStringLiteral("第 8 行：编号“1004”在文件中重复（另见第 7 行）"),
                  QStringLiteral("第 9 行：编号为空"),
                  QStringLiteral("第 11 行：“姓名”的内容超过 32767 个字符"),
              }));
}

TEST(RosterPlan, AnEmptySheetPlansNothing) {
    for (const roster::Sheet& sheet : {sheetOf({}), sheetOf({{}, {" "}})}) {
        EXPECT_EQ(roster::HeaderRow(sheet), -1);
        const roster::Plan plan = roster::MakePlan(sheet, {0, 1, {}}, {});
        EXPECT_TRUE(plan.persons.empty());
        EXPECT_TRUE(plan.problems.empty());
    }
}

// ---- the dialog, from the workspace's button ------------------------------------------------

// Runs `act` on the roster dialog once its modal run has begun, so that the test drives it as a
// user does: polled every 10 ms, at most 500 times, and never after `owner` is gone.
void whenRosterShown(QObject* owner, std::function<void(CRosterDlg&)> act, int triesLeft = 500) {
    QTimer::singleShot(
        triesLeft == 500 ? 0 : 10, owner, [owner, act = std::move(act), triesLeft]() mutable {
            if (auto* roster = dynamic_cast<CRosterDlg*>(QApplication::activeModalWidget()))
                act(*roster);
            else if (triesLeft > 1)
                whenRosterShown(owner, std::move(act), triesLeft - 1);
            else
                ADD_FAILURE() << "the roster dialog was not shown";
        });
}

QStringList itemTexts(const QListWidget* list) {
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

QStringList previewColumn(const QTableWidget* table, int column) {
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row)
        texts << table->item(row, column)->text();
    return texts;
}

void chooseInBox(QComboBox* box, const QString& text) {
    const int index = box->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    box->setCurrentIndex(index);
    emit box->activated(index);
}

QPushButton* buttonNamed(CRosterDlg& roster, const QString& name) {
    for (QPushButton* button : roster.findChildren<QPushButton*>())
        if (button->accessibleName() == name)
            return button;
    ADD_FAILURE() << "no button " << name.toStdString();
    return nullptr;
}

QPushButton* importButton(CRosterDlg& roster) {
    return buttonNamed(roster, QStringLiteral("导入"));
}

class RosterDialogTest : public WorkspaceTest {
protected:
    // A roster file written byte for byte as another program would write it.
    QString writeRoster(const QString& name, const QByteArray& bytes) {
        const QString path = db.folder() + QLatin1Char('/') + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    QString listedNumbers() { return columnTexts(dlg->personList(), 1); }
};

// A class list as Excel writes a UTF-8 CSV: a byte order mark and CR LF.
const QByteArray kClassList =
    QByteArray("\xEF\xBB\xBF") + QStringLiteral("学号,姓名,性别,班级\r\n"
                                                "1001,张三,男,一班\r\n"
                                                "1002, 王五 ,女,\r\n"
                                                "1003,,男,二班\r\n"
                                                "1004,赵六,男,二班\r\n"
                                                "1004,钱七,女,三班\r\n"
                                                ",孙八,男,一班\r\n"
                                                "1005,周九,\"女\",一班\r\n")
                                     .toUtf8();

TEST_P(RosterDialogTest, ImportsTheRowsWithoutProblemsAsIfTyped) {
    openWorkspace();
    addPerson("1001", QStringLiteral("张三"));
    addPerson("2001", QStringLiteral("李四"));
    // A query hides 1001: the roster's 1001 is the user's all the same.
    typeInto(*dlg, idc::Query, QStringLiteral("李"));
    clickButton(*dlg, idc::RunQuery);
    ASSERT_EQ(listedNumbers(), QStringLiteral("2001"));
    takeBoxes();

    ui::testing::setNextFileName(writeRoster(QStringLiteral("一班名单.csv"), kClassList));
    bool shown = false;
    whenRosterShown(dlg.get(), [&](CRosterDlg& roster) {
        shown = true;
        EXPECT_EQ(roster.numberBox()->currentText(), QStringLiteral("学号"));
        EXPECT_EQ(roster.nameBox()->currentText(), QStringLiteral("姓名"));
        EXPECT_EQ(itemTexts(roster.columnList()), (QStringList{"性别", "班级"}));
        EXPECT_EQ(previewColumn(roster.previewTable(), 1), (QStringList{"1002", "1005"}));
        EXPECT_EQ(previewColumn(roster.previewTable(), 2), (QStringList{"王五", "周九"}));
        EXPECT_EQ(previewColumn(roster.previewTable(), 3), (QStringList{"WW", "ZJ"}));
        EXPECT_EQ(itemTexts(roster.problemList()),
                  (QStringList{
                      QStringLiteral("第 2 行：编号“1001”已存在于您的人员中"),
                      QStringLiteral("第 4 行：名称为空"),
                      QStringLiteral("第 5 行：编号“1004”在文件中重复（另见第 6 行）"),
                      QStringLiteral("第 6 行：编号“1004”在文件中重复（另见第 5 行）"),
                      QStringLiteral("第 7 行：编号为空"),
                  }));
        EXPECT_EQ(roster.summary()->text(),
                  QStringLiteral("将导入 2 人、3 条基本信息；5 行有问题，将跳过。"));
        ui::testing::setNextAnswer(ui::IDYES); // skip those rows
        importButton(roster)->click();
    });
    clickButton(*dlg, idc::ImportRoster);
    EXPECT_TRUE(shown);
    EXPECT_EQ(takeBoxes(),
              QStringLiteral("名单中有 5 行存在问题（见“问题”列表），这些行不会导入。\n"
                             "是否跳过这些行，导入其余 2 人？|"
                             "导入完成：新增人员 2 人、基本信息 3 条；跳过 5 行。"));
    // Every person is listed, the new ones after those before, none selected.
    EXPECT_EQ(listedNumbers(), QStringLiteral("1001,2001,1002,1005"));
    EXPECT_EQ(dlg->personList()->GetFirstSelectedItem(), -1);

    // Each new person reads as one typed by hand: its entries, its initials found by a query.
    selectPerson("1005");
    EXPECT_EQ(columnTexts(dlg->basicInfoList(), 1), QStringLiteral("性别,班级"));
    EXPECT_EQ(columnTexts(dlg->basicInfoList(), 2), QStringLiteral("女,一班"));
    selectPerson("1002");
    EXPECT_EQ(columnTexts(dlg->basicInfoList(), 1), QStringLiteral("性别"));
    typeInto(*dlg, idc::Query, QStringLiteral("ww"));
    clickButton(*dlg, idc::RunQuery);
    EXPECT_EQ(listedNumbers(), QStringLiteral("1002"));
}

TEST_P(RosterDialogTest, DecliningToSkipTheProblemsWritesNothing) {
    openWorkspace();
    addPerson("1001", QStringLiteral("张三"));
    takeBoxes();
    ui::testing::setNextFileName(writeRoster(QStringLiteral("名单.csv"), kClassList));
    whenRosterShown(dlg.get(), [&](CRosterDlg& roster) {
        ui::testing::setNextAnswer(ui::IDNO);
        importButton(roster)->click();
        // The dialog stays for another choice; the user then leaves it.
        EXPECT_TRUE(roster.isVisible());
        buttonNamed(roster, QStringLiteral("取消"))->click();
    });
    clickButton(*dlg, idc::ImportRoster);
    EXPECT_TRUE(takeBoxes().startsWith(QStringLiteral("名单中有 5 行存在问题")));
    clickButton(*dlg, idc::ReadPersons);
    EXPECT_EQ(listedNumbers(), QStringLiteral("1001"));
}

TEST_P(RosterDialogTest, TheColumnsChosenMakeThePlan) {
    openWorkspace();
    takeBoxes();
    ui::testing::setNextFileName(writeRoster(
        QStringLiteral("名单.txt"),
        QStringLiteral("姓名\t工号\t部门\t岗位\n张三\tA01\t教务处\t主任\n李四\tA02\t\t干事\n")
            .toUtf8()));
    whenRosterShown(dlg.get(), [&](CRosterDlg& roster) {
        EXPECT_EQ(roster.numberBox()->currentText(), QStringLiteral("工号"));
        EXPECT_EQ(roster.nameBox()->currentText(), QStringLiteral("姓名"));
        EXPECT_EQ(roster.summary()->text(), QStringLiteral("将导入 2 人、3 条基本信息。"));
        // No number column: nothing can be imported, and the list says why.
        chooseInBox(roster.numberBox(), QStringLiteral("（无）"));
        EXPECT_FALSE(importButton(roster)->isEnabled());
        EXPECT_EQ(itemTexts(roster.problemList()), QStringList{"请选择编号所在的列。"});
        // The column given back is kept again; 岗位 is then left out by the user.
        chooseInBox(roster.numberBox(), QStringLiteral("工号"));
        EXPECT_TRUE(importButton(roster)->isEnabled());
        EXPECT_EQ(itemTexts(roster.columnList()), (QStringList{"部门", "岗位"}));
        roster.columnList()->item(1)->setCheckState(Qt::Unchecked);
        EXPECT_EQ(roster.summary()->text(), QStringLiteral("将导入 2 人、1 条基本信息。"));
        EXPECT_EQ(roster.previewTable()->columnCount(), 5);
        importButton(roster)->click();
    });
    clickButton(*dlg, idc::ImportRoster);
    EXPECT_EQ(takeBoxes(), QStringLiteral("导入完成：新增人员 2 人、基本信息 1 条；跳过 0 行。"));
    EXPECT_EQ(listedNumbers(), QStringLiteral("A01,A02"));
    selectPerson("A01");
    EXPECT_EQ(columnTexts(dlg->basicInfoList(), 1), QStringLiteral("部门"));
}

// A workbook's second sheet, chosen in the dialog (the workbook made by openpyxl).
TEST_P(RosterDialogTest, ASheetIsChosenFromTheWorkbook) {
    openWorkspace();
    takeBoxes();
    const QString path = db.folder() + QStringLiteral("/名单.xlsx");
    const ToolRun made =
        runTool(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral(R"(
import sys, openpyxl
book = openpyxl.Workbook()
first = book.active
first.title = "说明"
first.append(["本表为说明"])
second = book.create_sheet("二班")
second.append(["编号", "姓名", "入职日期"])
second.append([20240001, "郑一", None])
book.save(sys.argv[1])
)"),
                                                     path});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    ui::testing::setNextFileName(path);
    whenRosterShown(dlg.get(), [&](CRosterDlg& roster) {
        EXPECT_EQ(roster.sheetBox()->currentText(), QStringLiteral("说明"));
        EXPECT_FALSE(importButton(roster)->isEnabled());
        chooseInBox(roster.sheetBox(), QStringLiteral("二班"));
        EXPECT_EQ(roster.numberBox()->currentText(), QStringLiteral("编号"));
        EXPECT_EQ(previewColumn(roster.previewTable(), 1), QStringList{"20240001"});
        importButton(roster)->click();
    });
    clickButton(*dlg, idc::ImportRoster);
    EXPECT_EQ(takeBoxes(), QStringLiteral("导入完成：新增人员 1 人、基本信息 0 条；跳过 0 行。"));
    EXPECT_EQ(listedNumbers(), QStringLiteral("20240001"));
}

// A text file's cell may be longer than a person's field takes: its row is a problem of its own,
// and the other rows are imported.
TEST_P(RosterDialogTest, ACellLongerThanAFieldTakesIsARowsProblem) {
    openWorkspace();
    takeBoxes();
    const QByteArray longName(roster::kMaxTextChars + 1, 'x');
    ui::testing::setNextFileName(
        writeRoster(QStringLiteral("名单.csv"),
                    QStringLiteral("编号,姓名\n1,张三\n2,").toUtf8() + longName + "\n"));
    whenRosterShown(dlg.get(), [&](CRosterDlg& roster) {
        EXPECT_EQ(itemTexts(roster.problemList()),
                  QStringList{"第 3 行：“姓名”的内容超过 32767 个字符"});
        ui::testing::setNextAnswer(ui::IDYES);
        importButton(roster)->click();
    });
    clickButton(*dlg, idc::ImportRoster);
    EXPECT_TRUE(takeBoxes().endsWith(
        QStringLiteral("导入完成：新增人员 1 人、基本信息 0 条；跳过 1 行。")));
    EXPECT_EQ(listedNumbers(), QStringLiteral("1"));
}

TEST_P(RosterDialogTest, AFileThatCannotBeReadIsRefusedBeforeAnyDialog) {
    openWorkspace();
    takeBoxes();
    // A byte that is neither UTF-8 nor GB18030.
    const QString path = writeRoster(QStringLiteral("名单.csv"),
                                     QStringLiteral("学号,姓名\r\n1001,").toUtf8() + "\x80\r\n");
    ui::testing::setNextFileName(path);
    clickButton(*dlg, idc::ImportRoster);
    EXPECT_TRUE(takeBoxes().startsWith(QStringLiteral("无法读取名单文件“%1”。\n").arg(path)));
    EXPECT_EQ(listedNumbers(), QString());
}

TEST_P(RosterDialogTest, CancellingTheFileDialogDoesNothing) {
    openWorkspace();
    takeBoxes();
    ui::testing::setNextFileName(QString());
    clickButton(*dlg, idc::ImportRoster);
    EXPECT_EQ(takeBoxes(), QString());
    ASSERT_FALSE(ui::testing::saveDialogs().empty());
    EXPECT_TRUE(ui::testing::saveDialogs().back().filter.startsWith(QStringLiteral("名单文件")));
}

INSTANTIATE_TEST_SUITE_P(SQLite, RosterDialogTest, ::testing::Values(Engine::SQLite));
INSTANTIATE_TEST_SUITE_P(PostgreSQL, RosterDialogTest, ::testing::Values(Engine::PostgreSQL));

} // namespace
