// The workspace's frame: its start, the keyboard rules, the colours, the clock, the double-click
// that opens the maker's page, the help cursor and the ways the dialog ends.
#include "helpers/workspace_fixture.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QSignalSpy>
#include <QUrl>
#include <QWindow>

#include <functional>
#include <tuple>
#include <vector>

using namespace support;

namespace {

// What DoModal returns when the test itself had to end a run that nothing else ended.
constexpr int kNotEnded = -1;

bool waitUntil(const std::function<bool()>& condition) {
    QDeadlineTimer deadline(10000);
    while (!condition() && !deadline.hasExpired())
        QTest::qWait(20);
    return condition();
}

// "heading width" of every column, joined by "|"; a hidden column counts as width 0.
QString columnLayout(ui::ListView* list) {
    QStringList columns;
    for (int i = 0; i < list->ColumnCount(); ++i)
        columns << QStringLiteral("%1 %2").arg(list->ColumnHeading(i),
                                               QString::number(list->ColumnWidth(i)));
    return columns.join(QLatin1Char('|'));
}

void addPersonRow(const TempDatabase& db, const QString& number, const QString& user) {
    db.exec(QStringLiteral("INSERT INTO Detailed_list (project_name, project_content, "
                           "project_pinyin, user_name) VALUES ('%1', '张三', 'ZS', '%2')")
                .arg(number, user));
}

class FrameTest : public WorkspaceTest {
protected:
    QString text(int id) const { return dlg->GetDlgItemText(id); }

    // The centre of control `id`, in the dialog's client area.
    QPoint pointOf(int id) const { return dlg->ItemRect(id).center(); }

    // Mouse actions through the window, so that Qt finds the widget under the pointer as it does
    // for the user (statics, group boxes and the icon let the pointer through to the dialog).
    void doubleClickAt(QPoint clientPos) {
        QTest::mouseDClick(dlg->windowHandle(), Qt::LeftButton, {}, clientPos);
    }
    void moveTo(QPoint clientPos) { QTest::mouseMove(dlg->windowHandle(), clientPos); }

    // Runs the workspace modally for the user "tester"; `drive` acts inside the run. Returns what
    // DoModal returns, or kNotEnded when the run was still going after `drive`.
    int runModal(const std::function<void()>& drive) {
        session.strUserName = QStringLiteral("tester");
        dlg = std::make_unique<CDetailDlg>(session);
        ui::testing::onNextModal([this, drive](ui::Dialog&) {
            drive();
            if (dlg->isVisible())
                dlg->EndDialog(kNotEnded);
        });
        return dlg->DoModal();
    }

    // Gives the keyboard focus to a control by clicking it, as the user does.
    void clickInto(int id) { QTest::mouseClick(dlg->GetDlgItem(id), Qt::LeftButton); }

    void pressKey(int id, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(dlg->GetDlgItem(id), key, modifiers);
    }
};

INSTANTIATE_TEST_SUITE_P(SQLite, FrameTest, ::testing::Values(support::Engine::SQLite));
INSTANTIATE_TEST_SUITE_P(PostgreSQL, FrameTest, ::testing::Values(support::Engine::PostgreSQL));

TEST_P(FrameTest, StartPreparesTheWorkspaceInOrder) {
    session.parameters.strProgramName = QStringLiteral("评估本");
    addPersonRow(db, QStringLiteral("P1"), QStringLiteral("tester"));
    addPersonRow(db, QStringLiteral("Q1"), QStringLiteral("other"));
    // Entries of the listed person, entries whose person is gone, and another user's entries
    // whose person is gone too: only the logged-in user's orphans go.
    db.exec("INSERT INTO Score_table (Character_Content, Character_Score, user_name, project_name, "
            "Good_or_bad) VALUES ('a', 5, 'tester', 'P1', 1), ('b', 3, 'tester', 'GONE', 1), "
            "('c', 2, 'other', 'GONE', 0)");
    db.exec(
        "INSERT INTO Content_list (auto_title, auto_content, user_name, project_name) VALUES "
        "('t', 'a', 'tester', 'P1'), ('t', 'b', 'tester', 'GONE'), ('t', 'c', 'other', 'GONE')");

    openWorkspace();

    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("评估本"));
    EXPECT_TRUE(dlg->IsTopmost());
    EXPECT_EQ(db.query("SELECT Character_Content FROM Score_table ORDER BY Auto_Snumber"), "a|c");
    EXPECT_EQ(db.query("SELECT auto_content FROM Content_list ORDER BY Automatic_numbering"),
              "a|c");
    // The recordsets were opened after the clean-up: they never saw the orphans.
    const RecordsetPtr& score = DetailDlgAccess::score(*dlg);
    const RecordsetPtr& content = DetailDlgAccess::content(*dlg);
    const RecordsetPtr& detailed = DetailDlgAccess::detailed(*dlg);
    const RecordsetPtr& parameter = DetailDlgAccess::parameter(*dlg);
    ASSERT_TRUE(score && content && detailed && parameter);
    EXPECT_EQ(score->RecordCount(), 2);
    EXPECT_EQ(content->RecordCount(), 2);
    EXPECT_TRUE(detailed->IsOpen());
    EXPECT_TRUE(parameter->IsOpen());
    EXPECT_FALSE(DetailDlgAccess::compute(*dlg));

    EXPECT_EQ(columnLayout(dlg->personList()), "序号 42|编号 105|姓名/名称 210|拼音 105|隐藏1 0");
    EXPECT_EQ(columnLayout(dlg->basicInfoList()),
              "序号 40|标题 70|内容 350|隐藏1 0|隐藏2 0|隐藏3 0");
    for (ui::ListView* list : {dlg->strengthList(), dlg->weaknessList()})
        EXPECT_EQ(columnLayout(list), "序号 40|内容 70|评分 70|隐藏1 0|隐藏2 0|隐藏3 0");
    for (ui::ListView* list :
         {dlg->personList(), dlg->basicInfoList(), dlg->strengthList(), dlg->weaknessList()})
        EXPECT_TRUE(list->IsFullRowSelect());

    // The person read came after the count lines were set, so its count stands.
    EXPECT_EQ(columnTexts(dlg->personList(), 1), "P1");
    EXPECT_EQ(text(idc::PersonCount), "总行数：1");
    EXPECT_EQ(text(idc::BasicInfoCount), "总行数：0");
    EXPECT_EQ(text(idc::StrengthCount), "总行数：0    总评分：0");
    EXPECT_EQ(text(idc::WeaknessCount), "总行数：0    总评分：0");
    EXPECT_TRUE(dlg->variables().strProjectName.isEmpty());

    for (int id : {idc::ReadPersons, idc::ReadBasicInfo, idc::ReadStrengths, idc::ReadWeaknesses,
                   idc::ReadParameters, idc::Cancel, idc::PlainFormula, idc::ReplacePlaceholders,
                   idc::DeleteOrphanScores, idc::DeleteOrphanContents})
        EXPECT_FALSE(dlg->IsItemShown(id)) << id;
    for (int id : {idc::Exit, idc::Compute, idc::Export, idc::RunQuery, idc::HideInput})
        EXPECT_TRUE(dlg->IsItemShown(id)) << id;

    // The parameters are applied: captions, formula, no result yet, nothing to compute on.
    EXPECT_EQ(text(idc::BasicInfoGroup), "基本信息");
    EXPECT_EQ(text(idc::Formula), "无");
    EXPECT_EQ(text(idc::FinalScore), "最终得分：无");
    EXPECT_EQ(text(idc::Percentage), "百分比：无");
    EXPECT_EQ(text(idc::FormulaDisplay), "");
    EXPECT_EQ(text(idc::PlainFormula), "Static");
    for (int id : {idc::Formula, idc::Compute, idc::Export, idc::Title, idc::StrengthScore})
        EXPECT_FALSE(dlg->IsItemEnabled(id)) << id;

    EXPECT_TRUE(dlg->HasTimer(1));
    EXPECT_EQ(dlg->FocusId(), idc::Query);
    EXPECT_EQ(text(idc::Clock), ""); // until the first tick
    EXPECT_EQ(takeBoxes(), "");
}

// The workspace's recordset of one table, as the tests reach it.
using RecordsetOf = const RecordsetPtr& (*)(const CDetailDlg&);

struct FailingTable {
    const char* table;
    RecordsetOf recordset;
};

void PrintTo(const FailingTable& c, std::ostream* os) {
    *os << c.table;
}

// The recordset of each table on the engine of the parameter.
class RecordsetFailureTest
    : public WorkspaceFixture,
      public ::testing::WithParamInterface<std::tuple<Engine, FailingTable>> {
protected:
    RecordsetFailureTest() : WorkspaceFixture(std::get<0>(GetParam())) {}
    QString text(int id) const { return dlg->GetDlgItemText(id); }
};

TEST_P(RecordsetFailureTest, IsReportedAndTheStartGoesOn) {
    const FailingTable& c = std::get<1>(GetParam());
    db.exec(QStringLiteral("DROP TABLE %1").arg(QLatin1String(c.table)));

    openWorkspace();

    EXPECT_TRUE(takeBoxes().contains(db.missingTableError(c.table)));
    for (const RecordsetOf recordset : {&DetailDlgAccess::detailed, &DetailDlgAccess::content,
                                        &DetailDlgAccess::score, &DetailDlgAccess::parameter}) {
        const RecordsetPtr& rs = recordset(*dlg);
        EXPECT_EQ(rs && rs->IsOpen(), recordset != c.recordset);
    }
    // The steps after the recordsets ran.
    EXPECT_EQ(text(idc::PersonCount), "总行数：0");
    EXPECT_FALSE(dlg->IsItemShown(idc::ReadParameters));
    EXPECT_EQ(text(idc::FinalScore), "最终得分：无");
    EXPECT_TRUE(dlg->HasTimer(1));
    EXPECT_EQ(dlg->FocusId(), idc::Query);
}

const auto kFailingTables =
    ::testing::Values(FailingTable{"Detailed_list", &DetailDlgAccess::detailed},
                      FailingTable{"Content_list", &DetailDlgAccess::content},
                      FailingTable{"Score_table", &DetailDlgAccess::score},
                      FailingTable{"parameter_talbe", &DetailDlgAccess::parameter});
std::string tableName(const ::testing::TestParamInfo<RecordsetFailureTest::ParamType>& info) {
    return std::get<1>(info.param).table;
}
INSTANTIATE_TEST_SUITE_P(SQLite, RecordsetFailureTest,
                         ::testing::Combine(::testing::Values(Engine::SQLite), kFailingTables),
                         tableName);
INSTANTIATE_TEST_SUITE_P(PostgreSQL, RecordsetFailureTest,
                         ::testing::Combine(::testing::Values(Engine::PostgreSQL), kFailingTables),
                         tableName);

TEST_P(FrameTest, EnterWalksAlongTheEditsAndFromTheFormulaEndsTheRun) {
    addPersonRow(db, QStringLiteral("P1"), QStringLiteral("tester"));
    std::vector<int> walk;
    const int result = runModal([&] {
        clickRow(dlg->personList(), 0); // a selected person enables every edit
        clickInto(idc::Query);
        walk.push_back(dlg->FocusId());
        for (int step = 0; step < 9; ++step) {
            pressKey(dlg->FocusId(), Qt::Key_Return);
            walk.push_back(dlg->FocusId());
        }
        EXPECT_TRUE(dlg->isVisible()); // no Enter so far left the run
        pressKey(idc::Formula, Qt::Key_Return);
    });
    EXPECT_EQ(walk, (std::vector<int>{idc::Query, idc::Number, idc::Name, idc::Title, idc::Content,
                                      idc::StrengthContent, idc::StrengthScore,
                                      idc::WeaknessContent, idc::WeaknessScore, idc::Formula}));
    EXPECT_EQ(result, ui::IDOK);
    EXPECT_EQ(ui::testing::terminations(), 0);
}

TEST_P(FrameTest, EnterOutsideAnEditIssuesOkOrClicksTheFocusedButton) {
    addPersonRow(db, QStringLiteral("P1"), QStringLiteral("tester"));
    struct Case {
        int id;
        Qt::Key key;
        int result;
        int terminations;
    };
    const Case cases[] = {
        {idc::Formula, Qt::Key_Enter, ui::IDOK, 0}, // the keypad's Enter too
        {idc::PersonList, Qt::Key_Return, ui::IDOK, 0},
        {idc::HideInput, Qt::Key_Return, ui::IDOK, 0},
        {idc::ShowPercentage, Qt::Key_Return, ui::IDOK, 0},
        {idc::Exit, Qt::Key_Return, kNotEnded, 1}, // the button is clicked: the process ends
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ui::testing::reset();
        const int result = runModal([&] {
            clickRow(dlg->personList(), 0);
            dlg->SetFocusTo(c.id);
            pressKey(c.id, c.key);
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(ui::testing::terminations(), c.terminations);
    }
}

TEST_P(FrameTest, EscapeIsConsumedWherever) {
    openWorkspace();
    for (int id :
         {idc::Query, idc::Formula, idc::PersonList, idc::RunQuery, idc::HideInput, idc::Exit}) {
        SCOPED_TRACE(id);
        dlg->SetFocusTo(id);
        pressKey(id, Qt::Key_Escape);
        EXPECT_TRUE(dlg->isVisible());
        EXPECT_EQ(dlg->result(), 0);
    }
    EXPECT_EQ(ui::testing::terminations(), 0);
    EXPECT_TRUE(dlg->HasTimer(1));
    EXPECT_EQ(takeBoxes(), "");
}

TEST_P(FrameTest, DoubleClickOnTheQueryButtonRunsTheQueryOnceMore) {
    // With no person at all, every run of the query says so in a box: the boxes count the runs.
    openWorkspace();
    QSignalSpy clicks(dlg->button(idc::RunQuery), &QPushButton::clicked);
    doubleClickAt(pointOf(idc::RunQuery));
    EXPECT_GE(clicks.count(), 1);
    EXPECT_EQ(int(ui::testing::boxes().size()), clicks.count() + 1);
    for (const ui::testing::BoxRecord& box : ui::testing::boxes())
        EXPECT_EQ(box.text, "注意：列表内数据为空！");
    EXPECT_TRUE(ui::testing::openedUrls().isEmpty());
}

TEST_P(FrameTest, StaticTextsHaveTheirColours) {
    openWorkspace();
    const QColor red(255, 0, 0), green(0, 139, 0);
    const QColor normal = dlg->palette().color(QPalette::WindowText);
    const std::pair<int, QColor> cases[] = {
        {idc::PersonHint, red},       {idc::PersonTag, red},     {idc::BasicInfoTag, red},
        {idc::StrengthTag, red},      {idc::WeaknessTag, red},   {idc::PersonCount, green},
        {idc::FormulaDisplay, green}, {idc::FinalScore, normal}, {idc::Clock, normal},
    };
    for (const auto& [id, colour] : cases)
        EXPECT_EQ(dlg->GetDlgItem(id)->palette().color(QPalette::WindowText), colour) << id;
}

TEST_P(FrameTest, ClockTextNamesTheWeekdayAndPadsTheTime) {
    struct Case {
        QDate date;
        QTime time;
        const char* expected;
    };
    const Case cases[] = {
        {{2021, 3, 3}, {9, 5, 3}, "今天是2021年3月3日 星期三  \r\n    现在时间是09:05:03"},
        {{2021, 3, 7}, {0, 0, 0}, "今天是2021年3月7日 星期日  \r\n    现在时间是00:00:00"},
        {{2021, 3, 8}, {23, 59, 59}, "今天是2021年3月8日 星期一  \r\n    现在时间是23:59:59"},
        {{2021, 3, 9}, {10, 1, 50}, "今天是2021年3月9日 星期二  \r\n    现在时间是10:01:50"},
        {{2021, 3, 11}, {12, 30, 9}, "今天是2021年3月11日 星期四  \r\n    现在时间是12:30:09"},
        {{2021, 3, 12}, {7, 7, 7}, "今天是2021年3月12日 星期五  \r\n    现在时间是07:07:07"},
        {{2021, 12, 25}, {19, 45, 0}, "今天是2021年12月25日 星期六  \r\n    现在时间是19:45:00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CDetailDlg::ClockText(QDateTime(c.date, c.time)), QString::fromUtf8(c.expected));
}

TEST_P(FrameTest, EachTickWritesTheClockAndExchangesEveryBoundControl) {
    ui::testing::setFixedTime(QDateTime(QDate(2021, 3, 3), QTime(9, 5, 3)));
    openWorkspace();
    EXPECT_EQ(text(idc::Clock), ""); // the first second

    typeInto(*dlg, idc::Number, QStringLiteral("A7"));
    // A member changed behind its control.
    DetailDlgAccess::variables(*dlg).m_strQuery = QStringLiteral("never written");

    ASSERT_TRUE(waitUntil([&] { return !text(idc::Clock).isEmpty(); }));
    EXPECT_EQ(text(idc::Clock), "今天是2021年3月3日 星期三  \r\n    现在时间是09:05:03");
    EXPECT_EQ(dlg->staticText(idc::Clock)->text(),
              "今天是2021年3月3日 星期三  \n    现在时间是09:05:03"); // shown on two lines
    EXPECT_EQ(dlg->variables().m_strNumber, "A7");
    EXPECT_EQ(dlg->variables().m_strQuery, "");
    EXPECT_EQ(text(idc::Number), "A7");
}

TEST_P(FrameTest, DoubleClickOnTheBackgroundOpensTheMakersPage) {
    addPersonRow(db, QStringLiteral("P1"), QStringLiteral("tester"));
    openWorkspace();
    const QString page = CDetailDlg::MakerWebPage();

    // Not on a list row or an edit (the query button has a test of its own).
    ui::testing::setNextAnswer(ui::IDNO); // a double-click on a person asks before deleting
    ui::ListView* persons = dlg->personList();
    doubleClickAt(persons->viewport()->mapTo(
        dlg.get(), persons->visualItemRect(persons->topLevelItem(0)).center()));
    EXPECT_EQ(takeBoxes(), "是否确认删除？"); // the row got it
    doubleClickAt(pointOf(idc::Query));
    EXPECT_TRUE(ui::testing::openedUrls().isEmpty());
    ui::testing::reset();

    const QPoint background(dlg->width() - 2, 2);
    for (const QPoint at : {background, pointOf(idc::PersonTag), pointOf(idc::HelpIcon)})
        doubleClickAt(at);
    EXPECT_EQ(ui::testing::openedUrls(), QStringList({page, page, page}));
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(db.query("SELECT project_name FROM Detailed_list"), "P1");
}

TEST_P(FrameTest, TheMakersPageIsOpenable) {
    const QUrl page(CDetailDlg::MakerWebPage());
    ASSERT_TRUE(page.isValid());
    ASSERT_FALSE(page.scheme().isEmpty());
    // Without an address configured, the program's own documentation opens.
    if (page.isLocalFile()) {
        EXPECT_TRUE(QFileInfo(page.toLocalFile()).isFile()) << page.toString().toStdString();
    }
}

TEST_P(FrameTest, HelpCursorOverTheIconOnly) {
    openWorkspace();
    const QRect icon = dlg->ItemRect(idc::HelpIcon);
    const QPoint background(dlg->width() - 2, 2);
    moveTo(background);
    EXPECT_EQ(dlg->cursor().shape(), Qt::ArrowCursor);
    moveTo(icon.center());
    EXPECT_EQ(dlg->cursor().shape(), Qt::WhatsThisCursor);
    moveTo(icon.topLeft());
    EXPECT_EQ(dlg->cursor().shape(), Qt::WhatsThisCursor);
    moveTo(icon.topLeft() - QPoint(1, 1));
    EXPECT_EQ(dlg->cursor().shape(), Qt::ArrowCursor);
}

TEST_P(FrameTest, ExitAndCloseEndTheProcessAtOnce) {
    const std::pair<const char*, std::function<void()>> ways[] = {
        {"exit button", [&] { clickButton(*dlg, idc::Exit); }},
        {"close box", [&] { dlg->close(); }},
        {"Alt+F4", [&] { pressKey(idc::Query, Qt::Key_F4, Qt::AltModifier); }},
    };
    for (const auto& [what, end] : ways) {
        SCOPED_TRACE(what);
        ui::testing::reset();
        openWorkspace();
        end();
        EXPECT_EQ(ui::testing::terminations(), 1);
        EXPECT_FALSE(dlg->HasTimer(1));
        EXPECT_EQ(takeBoxes(), ""); // no question asked
    }
}

} // namespace
