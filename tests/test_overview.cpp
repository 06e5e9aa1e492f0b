// The overview of all persons: its figures against the workspace's, the rows without a score,
// sorting, the query, the selection in the workspace, and the exported files read back by
// programs other than ours.
#include "data/pg_engine.h"
#include "evaluation/detail_variables.h"
#include "helpers/workspace_fixture.h"
#include "overview/cell_delegate.h"
#include "overview/overview_dialog.h"
#include "overview/score_chart.h"
#include <QAreaSeries>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QLineSeries>
#include <QPrinter>
#include <QStyleFactory>
#include <QStyledItemDelegate>
#include <QTableView>
#include <functional>
#include <random>

using namespace support;

namespace {

// The overview window the workspace's button opened.
COverviewDlg* openedOverview(CDetailDlg& dlg) {
    const auto windows = dlg.findChildren<COverviewDlg*>();
    return windows.isEmpty() ? nullptr : windows.front();
}

// The texts of one column of the overview's table, top down, joined by ",".
QString shownColumn(const COverviewDlg& overview, int column) {
    QStringList texts;
    const QAbstractItemModel* model = overview.table()->model();
    for (int row = 0; row < model->rowCount(); ++row)
        texts << model->index(row, column).data().toString();
    return texts.join(QLatin1Char(','));
}

void clickHeader(const COverviewDlg& overview, int column) {
    QHeaderView* header = overview.table()->horizontalHeader();
    const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
}

void doubleClickShownRow(const COverviewDlg& overview, int row) {
    QTableView* table = overview.table();
    table->scrollTo(table->model()->index(row, OverviewModel::Name));
    const QRect cell = table->visualRect(table->model()->index(row, OverviewModel::Name));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell.center());
}

class OverviewTest : public WorkspaceTest {
protected:
    // Opens the overview with the workspace's button.
    COverviewDlg* openOverview() {
        clickButton(*dlg, idc::Overview);
        COverviewDlg* overview = openedOverview(*dlg);
        EXPECT_NE(overview, nullptr);
        if (overview)
            QApplication::processEvents(); // the chart is drawn once the events of a sort pass
        return overview;
    }

    void setFormula(const QString& formula) {
        dlg->SetDlgItemText(idc::Formula, formula);
        takeBoxes();
    }

    // A notebook of `persons` persons of "tester" with entries drawn from a fixed seed, persons
    // of another user sharing their numbers, and rows that belong to no list.
    void makeNotebook(int persons) {
        std::mt19937 random(20261218);
        const auto pick = [&random](int low, int high) {
            return std::uniform_int_distribution<int>(low, high)(random);
        };
        const QStringList names = {QStringLiteral("张三"), QStringLiteral("李四"),
                                   QStringLiteral("王五"), QStringLiteral("赵六"),
                                   QStringLiteral("钱七"), QStringLiteral("孙八")};
        QStringList sql;
        for (int i = 1; i <= persons; ++i) {
            const QString number = QStringLiteral("N%1").arg(i, 3, 10, QLatin1Char('0'));
            const QString name = names[i % names.size()] + QString::number(i);
            sql << QStringLiteral("INSERT INTO Detailed_list (project_name, project_content, "
                                  "project_pinyin, user_name) VALUES ('%1', '%2', 'X%3', "
                                  "'tester')")
                       .arg(number, name)
                       .arg(i);
            for (int k = pick(0, 4); k > 0; --k)
                sql << QStringLiteral("INSERT INTO Content_list (auto_title, auto_content, "
                                      "user_name, project_name) VALUES ('t', 'c', 'tester', "
                                      "'%1')")
                           .arg(number);
            for (int k = pick(0, 3); k > 0; --k)
                sql << QStringLiteral("INSERT INTO Score_table (Character_Content, "
                                      "Character_Score, user_name, project_name, Good_or_bad) "
                                      "VALUES ('s', %1, 'tester', '%2', 1)")
                           .arg(pick(0, 100))
                           .arg(number);
            for (int k = pick(0, 3); k > 0; --k)
                sql << QStringLiteral("INSERT INTO Score_table (Character_Content, "
                                      "Character_Score, user_name, project_name, Good_or_bad) "
                                      "VALUES ('w', %1, 'tester', '%2', 0)")
                           .arg(pick(-20, 60))
                           .arg(number);
            // Another user's rows under the same number, and a row of neither list.
            if (i % 4 == 0)
                sql << QStringLiteral("INSERT INTO Score_table (Character_Content, "
                                      "Character_Score, user_name, project_name, Good_or_bad) "
                                      "VALUES ('x', 50, 'other', '%1', 1), ('y', 70, 'tester', "
                                      "'%1', 2)")
                           .arg(number);
        }
        sql << QStringLiteral("INSERT INTO Detailed_list (project_name, project_content, "
                              "project_pinyin, user_name) VALUES ('N001', '别人', 'BR', 'other')");
        db.exec(sql.join(QLatin1Char(';')));
    }
};

// Every figure of every row is the one the workspace shows for that person when all persons are
// listed and that person is selected and computed: the substituted formula (all six values), the
// final score and the percentage, or no score where the workspace gives none.
TEST_P(OverviewTest, FiguresAreTheWorkspacesForEveryPerson) {
    makeNotebook(24);
    openWorkspace();
    const QString formulas[] = {
        QStringLiteral("(${F1}-${F2})/${H3}"),
        QStringLiteral("${F1}*0.6+${F2}*0.4-${H2}/${H1}"),
        QStringLiteral("((${H2}+${H3})*2.5-${H4})/(${H1}+1)+${F1}-${F2}"),
        QStringLiteral("-${F2}"),
        QStringLiteral("${F1}/3-${H4}*.125"),
        // Halfway between two 15-digit texts: each engine rounds it its own way.
        QStringLiteral("1803801803800505+${H2}*0"),
    };
    for (const bool percentage : {false, true}) {
        if (percentage)
            clickCheckBox(*dlg, idc::ShowPercentage);
        for (const QString& formula : formulas) {
            SCOPED_TRACE(formula.toStdString());
            setFormula(formula);
            COverviewDlg* overview = openOverview();
            ASSERT_NE(overview, nullptr);
            const OverviewModel& model = *overview->model();
            ASSERT_EQ(model.rowCount(), 24);
            ASSERT_EQ(model.overview().nH1, 24);
            for (int row = 0; row < model.rowCount(); ++row) {
                const OverviewRow& r = model.personRow(row);
                selectPerson(r.person.number);
                takeBoxes();
                DetailVariables values;
                values.nH1 = model.overview().nH1;
                values.nH2 = r.person.nH2;
                values.nH3 = r.person.nH3;
                values.nF1 = r.person.nF1;
                values.nH4 = r.person.nH4;
                values.nF2 = r.person.nF2;
                ASSERT_EQ(dlg->GetDlgItemText(idc::PlainFormula),
                          SubstitutePlaceholders(formula, values))
                    << r.person.number.toStdString();
                // The labels as they were, so that a computation that shows nothing is told apart.
                dlg->SetDlgItemText(idc::FinalScore, QStringLiteral("-"));
                dlg->SetDlgItemText(idc::Percentage, QStringLiteral("-"));
                clickButton(*dlg, idc::Compute);
                const QString boxes = takeBoxes();
                if (r.result.score) {
                    EXPECT_EQ(boxes, QString()) << r.person.number.toStdString();
                    EXPECT_EQ(dlg->GetDlgItemText(idc::FinalScore),
                              QStringLiteral("最终得分：") +
                                  model.text(row, OverviewModel::FinalScore));
                    EXPECT_EQ(dlg->GetDlgItemText(idc::Percentage),
                              percentage ? QStringLiteral("百分比：") +
                                               model.text(row, OverviewModel::Percentage)
                                         : QStringLiteral("百分比：0"));
                } else {
                    EXPECT_EQ(boxes,
                              QStringLiteral("注意：此计算公式除数为零或计算结果溢出,无法得出得"
                                             "分,请重新输入!"))
                        << r.person.number.toStdString();
                    EXPECT_EQ(dlg->GetDlgItemText(idc::FinalScore), QStringLiteral("-"));
                    EXPECT_FALSE(model.text(row, OverviewModel::Reason).isEmpty());
                }
            }
            overview->close();
        }
    }
}

// A person whose formula gives no number shows no score and says why; every other row is scored
// and ranked.
TEST_P(OverviewTest, RowsWithoutANumberSayWhy) {
    db.exec("INSERT INTO Detailed_list (project_name, project_content, project_pinyin, user_name) "
            "VALUES ('A', '甲', 'J', 'tester'), ('B', '乙', 'Y', 'tester'), "
            "('C', '丙', 'B', 'tester');"
            "INSERT INTO Score_table (Character_Content, Character_Score, user_name, "
            "project_name, Good_or_bad) VALUES ('s', 10, 'tester', 'A', 1), "
            "('s', 30, 'tester', 'B', 1), ('s', 20, 'tester', 'B', 1)");
    openWorkspace();
    struct Case {
        std::string formula;
        QString scores;  // column FinalScore, in the person list's order (A, B, C)
        QString reasons; // column Reason
        QString ranks;
    };
    // 10^307 times A's 10 is the largest double's neighbour; times B's 50 it overflows.
    const std::string huge = "1" + std::string(307, '0');
    const QString refused[] = {QStringLiteral("公式含有中文字符"),
                               QStringLiteral("公式含有英文字母或特殊字符"),
                               QStringLiteral("公式的小括号有误"), QStringLiteral("公式无法计算")};
    const auto thrice = [](const QString& reason) { return QStringList(3, reason).join(','); };
    const Case cases[] = {
        {"${F1}/${H3}", "10.00,25.00,", ",,除数为零", "2,1,"},
        {"${F1}*" + huge, ScoreText(1e308) + ",,0.00", ",计算结果溢出,", "1,,2"},
        {"无", ",,", thrice(refused[0]), ",,"},
        {"${H3}+x", ",,", thrice(refused[1]), ",,"},
        {"(${H3}", ",,", thrice(refused[2]), ",,"},
        {"${H3}*/2", ",,", thrice(refused[3]), ",,"},
        // Inside the statement's own brackets, as the database reads it: (1)+(${H3}).
        {"1)+(${H3}", "2.00,3.00,1.00", ",,", "2,1,3"},
        // Read whole before computed: a division by zero in a formula that cannot be read.
        {"${F1}/0+", ",,", thrice(refused[3]), ",,"},
        {"{${H3}}", ",,", thrice(refused[3]), ",,"},
        {"${H3}-${H3}", "0.00,0.00,0.00", ",,", "1,1,1"},
        // Ranked on the scores as shown: 1.001, 1.002 and 1 all show 1.00; 1.005 shows as 1.00
        // beside 1.01.
        {"1+${H3}/1000", "1.00,1.00,1.00", ",,", "1,1,1"},
        {"1+${H3}/200", "1.00,1.01,1.00", ",,", "2,1,2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formula.substr(0, 40));
        setFormula(QString::fromStdString(c.formula));
        COverviewDlg* overview = openOverview();
        ASSERT_NE(overview, nullptr);
        // The person list's order: by number as added.
        overview->table()->sortByColumn(OverviewModel::Number, Qt::AscendingOrder);
        EXPECT_EQ(shownColumn(*overview, OverviewModel::FinalScore), c.scores);
        EXPECT_EQ(shownColumn(*overview, OverviewModel::Reason), c.reasons);
        EXPECT_EQ(shownColumn(*overview, OverviewModel::Rank), c.ranks);
    }
}

// A click on a header sorts by that column: numbers as numbers, names in pinyin order, persons
// without a number last both ways, equal values in the person list's order.
TEST_P(OverviewTest, HeadersSortNumbersAsNumbersAndNamesByPinyin) {
    db.exec("INSERT INTO Detailed_list (project_name, project_content, project_pinyin, user_name) "
            "VALUES ('1', '张伟', 'ZW', 'tester'), ('2', '李娜', 'LN', 'tester'), "
            "('10', '王芳', 'WF', 'tester'), ('3', '阿明', 'AM', 'tester');"
            "INSERT INTO Score_table (Character_Content, Character_Score, user_name, "
            "project_name, Good_or_bad) VALUES ('s', 9, 'tester', '1', 1), "
            "('s', 10, 'tester', '2', 1), ('s', 100, 'tester', '10', 1)");
    openWorkspace();
    setFormula(QStringLiteral("${F1}/${H3}"));
    COverviewDlg* overview = openOverview();
    ASSERT_NE(overview, nullptr);
    // Opened in rank order, the person without a score last.
    EXPECT_EQ(shownColumn(*overview, OverviewModel::Number), QStringLiteral("10,2,1,3"));
    EXPECT_TRUE(overview->table()->horizontalHeader()->isSortIndicatorShown());

    clickHeader(*overview, OverviewModel::FinalScore);
    const Qt::SortOrder first = overview->table()->horizontalHeader()->sortIndicatorOrder();
    const QString ascending = QStringLiteral("9.00,10.00,100.00,");
    const QString descending = QStringLiteral("100.00,10.00,9.00,");
    EXPECT_EQ(shownColumn(*overview, OverviewModel::FinalScore),
              first == Qt::AscendingOrder ? ascending : descending);
    clickHeader(*overview, OverviewModel::FinalScore);
    EXPECT_EQ(shownColumn(*overview, OverviewModel::FinalScore),
              first == Qt::AscendingOrder ? descending : ascending);

    overview->table()->sortByColumn(OverviewModel::Name, Qt::AscendingOrder);
    EXPECT_EQ(shownColumn(*overview, OverviewModel::Name), QStringLiteral("阿明,李娜,王芳,张伟"));
    overview->table()->sortByColumn(OverviewModel::StrengthRows, Qt::AscendingOrder);
    // Three persons with one strength keep the person list's order.
    EXPECT_EQ(shownColumn(*overview, OverviewModel::Number), QStringLiteral("3,1,2,10"));
    overview->table()->sortByColumn(OverviewModel::StrengthRows, Qt::DescendingOrder);
    EXPECT_EQ(shownColumn(*overview, OverviewModel::Number), QStringLiteral("1,2,10,3"));
    overview->table()->sortByColumn(OverviewModel::StrengthTotal, Qt::DescendingOrder);
    EXPECT_EQ(shownColumn(*overview, OverviewModel::StrengthTotal), QStringLiteral("100,10,9,0"));
}

// The sort boxes sort as a header's click does, from the keyboard, and show the header's sort.
TEST_P(OverviewTest, SortBoxesSortFromTheKeyboard) {
    db.exec("INSERT INTO Detailed_list (project_name, project_content, project_pinyin, user_name) "
            "VALUES ('1', '张伟', 'ZW', 'tester'), ('2', '李娜', 'LN', 'tester')");
    openWorkspace();
    setFormula(QStringLiteral("${H1}"));
    COverviewDlg* overview = openOverview();
    ASSERT_NE(overview, nullptr);
    QComboBox* column = overview->sortColumnBox();
    QComboBox* order = overview->sortOrderBox();
    EXPECT_EQ(column->currentText(), QStringLiteral("名次"));
    EXPECT_EQ(order->currentText(), QStringLiteral("升序"));
    // The percentage is not shown, so it cannot be chosen either.
    EXPECT_EQ(column->findText(QStringLiteral("百分比")), -1);

    column->setFocus();
    QTest::keyClick(column, Qt::Key_Home);
    QTest::keyClick(column, Qt::Key_Down); // 姓名/名称
    EXPECT_EQ(shownColumn(*overview, OverviewModel::Name), QStringLiteral("李娜,张伟"));
    QTest::keyClick(order, Qt::Key_Down); // 降序
    EXPECT_EQ(shownColumn(*overview, OverviewModel::Name), QStringLiteral("张伟,李娜"));

    clickHeader(*overview, OverviewModel::Number);
    EXPECT_EQ(column->currentText(), QStringLiteral("编号"));
}

// The workspace's query narrows the rows the overview opens with; the overview's own query
// edit narrows them further, with the workspace's rule (number, name or initials, the initials
// in either case).
TEST_P(OverviewTest, QueryNarrowsTheRows) {
    db.exec("INSERT INTO Detailed_list (project_name, project_content, project_pinyin, user_name) "
            "VALUES ('101', '张伟', 'ZW', 'tester'), ('102', '李娜', 'LN', 'tester'), "
            "('201', '王芳', 'WF', 'tester')");
    openWorkspace();
    setFormula(QStringLiteral("${H1}"));
    typeInto(*dlg, idc::Query, QStringLiteral("10"));
    clickButton(*dlg, idc::RunQuery);
    takeBoxes();
    COverviewDlg* overview = openOverview();
    ASSERT_NE(overview, nullptr);
    EXPECT_EQ(overview->queryEdit()->text(), QStringLiteral("10"));
    EXPECT_EQ(shownColumn(*overview, OverviewModel::Number), QStringLiteral("101,102"));
    // ${H1} is every person of the user, whatever the query shows.
    EXPECT_EQ(shownColumn(*overview, OverviewModel::FinalScore), QStringLiteral("3.00,3.00"));

    const struct {
        const char* query;
        const char* numbers;
    } cases[] = {{"wf", "201"},  {"WF", "201"},       {"李", "102"},
                 {"1张", "101"}, {"", "101,102,201"}, {"无此人", ""}};
    for (const auto& c : cases) {
        overview->queryEdit()->setText(QString::fromUtf8(c.query));
        overview->table()->sortByColumn(OverviewModel::Number, Qt::AscendingOrder);
        EXPECT_EQ(shownColumn(*overview, OverviewModel::Number), QString::fromUtf8(c.numbers))
            << c.query;
    }
}

// A double-click on a row closes nothing and shows that person in the workspace, as a click on
// its row there does; a person the workspace's query hides is listed with all the others first.
TEST_P(OverviewTest, DoubleClickSelectsThePersonInTheWorkspace) {
    db.exec("INSERT INTO Detailed_list (project_name, project_content, project_pinyin, user_name) "
            "VALUES ('A1', '张伟', 'ZW', 'tester'), ('B2', '李娜', 'LN', 'tester');"
            "INSERT INTO Content_list (auto_title, auto_content, user_name, project_name) "
            "VALUES ('籍贯', '北京', 'tester', 'B2')");
    openWorkspace();
    setFormula(QStringLiteral("${H2}"));
    COverviewDlg* overview = openOverview();
    ASSERT_NE(overview, nullptr);
    overview->show();
    overview->queryEdit()->setText(QStringLiteral("B2"));
    doubleClickShownRow(*overview, 0);
    EXPECT_TRUE(overview->isVisible());
    EXPECT_EQ(dlg->GetDlgItemText(idc::Number), QStringLiteral("B2"));
    EXPECT_EQ(dlg->GetDlgItemText(idc::Name), QStringLiteral("李娜"));
    EXPECT_EQ(columnTexts(dlg->basicInfoList(), 1), QStringLiteral("籍贯"));
    const int selected = dlg->personList()->GetFirstSelectedItem();
    ASSERT_GE(selected, 0);
    EXPECT_EQ(dlg->personList()->GetItemText(selected, 1), QStringLiteral("B2"));

    // The workspace's query hides A1: the workspace lists every person, then selects it.
    typeInto(*dlg, idc::Query, QStringLiteral("李"));
    clickButton(*dlg, idc::RunQuery);
    takeBoxes();
    ASSERT_EQ(columnTexts(dlg->personList(), 1), QStringLiteral("B2"));
    overview->queryEdit()->setText(QStringLiteral("A1"));
    doubleClickShownRow(*overview, 0);
    EXPECT_EQ(columnTexts(dlg->personList(), 1), QStringLiteral("A1,B2"));
    EXPECT_EQ(dlg->GetDlgItemText(idc::Number), QStringLiteral("A1"));
    EXPECT_EQ(takeBoxes(), QString());
}

// The exports hold the table as shown: its columns, its rows in their order.
class OverviewExportTest : public OverviewTest {
protected:
    void SetUp() override {
        OverviewTest::SetUp();
        db.exec("INSERT INTO Detailed_list (project_name, project_content, project_pinyin, "
                "user_name) VALUES ('P1', '张伟', 'ZW', 'tester'), ('=1+2', '李娜,\"娜娜\"', "
                "'LN', 'tester'), ('P3', '王芳', 'WF', 'tester');"
                "INSERT INTO Score_table (Character_Content, Character_Score, user_name, "
                "project_name, Good_or_bad) VALUES ('s', 9, 'tester', 'P1', 1), "
                "('s', 10, 'tester', '=1+2', 1)");
        openWorkspace();
        clickCheckBox(*dlg, idc::ShowPercentage);
        setFormula(QStringLiteral("${F1}/${H3}/8"));
        overview = openOverview();
        ASSERT_NE(overview, nullptr);
    }

    QString exportTo(const QString& name, void (COverviewDlg::*exporter)()) {
        const QString path = db.folder() + QLatin1Char('/') + name;
        ui::testing::setNextFileName(path);
        (overview->*exporter)();
        return path;
    }

    COverviewDlg* overview = nullptr;
};

TEST_P(OverviewExportTest, CsvIsUtf8WithAByteOrderMarkAndTheShownRows) {
    const QString path = exportTo(QStringLiteral("总览.csv"), &COverviewDlg::OnExportCsv);
    EXPECT_EQ(takeBoxes(), QStringLiteral("已导出到文件“%1”。").arg(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray expected =
        QStringLiteral("\uFEFF编号,姓名/名称,拼音首字母,基本信息总行数,优点总行数,优点总评分,"
                       "缺点总行数,缺点总评分,最终得分,百分比,名次,说明\r\n"
                       "'=1+2,\"李娜,\"\"娜娜\"\"\",LN,0,1,10,0,0,1.25,125.00%,1,\r\n"
                       "P1,张伟,ZW,0,1,9,0,0,1.13,112.50%,2,\r\n"
                       "P3,王芳,WF,0,0,0,0,0,,,,除数为零\r\n")
            .toUtf8();
    EXPECT_EQ(file.readAll(), expected);

    // A query and a sort: the file follows them.
    overview->queryEdit()->setText(QStringLiteral("P"));
    overview->table()->sortByColumn(OverviewModel::Number, Qt::DescendingOrder);
    exportTo(QStringLiteral("总览.csv"), &COverviewDlg::OnExportCsv);
    EXPECT_EQ(ui::testing::saveDialogs().back().initialName, QStringLiteral("人员总览.csv"));
    takeBoxes();
    QFile again(path);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = again.readAll().split('\n');
    ASSERT_EQ(lines.size(), 4); // headings, two rows, and the end after the last CR LF
    EXPECT_TRUE(lines[1].startsWith("P3,"));
    EXPECT_TRUE(lines[2].startsWith("P1,"));
}

// The workbook read back by openpyxl (Debian's, beside Debian's python3): Chinese headings, numbers
// stored as numbers, the columns fitted to their texts.
TEST_P(OverviewExportTest, WorkbookHoldsNumbersAsNumbers) {
    const QString path = exportTo(QStringLiteral("总览.xlsx"), &COverviewDlg::OnExportXlsx);
    EXPECT_EQ(takeBoxes(), QStringLiteral("已导出到文件“%1”。").arg(path));
    const QString reader = QStringLiteral(R"(
import json, sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1])
sheet = book.worksheets[0]
rows = [[{"v": c.value, "t": type(c.value).__name__, "f": c.number_format} for c in r]
        for r in sheet.iter_rows()]
widths = {k: v.width for k, v in sheet.column_dimensions.items()}
print(json.dumps({"title": sheet.title, "rows": rows, "widths": widths}, ensure_ascii=False))
)");
    const ToolRun run =
        runTool(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), reader, path});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QJsonObject book = QJsonDocument::fromJson(run.out.toUtf8()).object();
    EXPECT_EQ(book[QStringLiteral("title")].toString(), QStringLiteral("人员总览"));
    const QJsonArray rows = book[QStringLiteral("rows")].toArray();
    ASSERT_EQ(rows.size(), 4);
    const auto cell = [&rows](int row, int column) {
        return rows[row].toArray()[column].toObject();
    };
    EXPECT_EQ(cell(0, 0)[QStringLiteral("v")].toString(), QStringLiteral("编号"));
    EXPECT_EQ(cell(0, 8)[QStringLiteral("v")].toString(), QStringLiteral("最终得分"));
    // The first row: "=1+2" stays a text, the figures are numbers.
    EXPECT_EQ(cell(1, 0)[QStringLiteral("v")].toString(), QStringLiteral("=1+2"));
    EXPECT_EQ(cell(1, 0)[QStringLiteral("t")].toString(), QStringLiteral("str"));
    EXPECT_EQ(cell(1, 1)[QStringLiteral("v")].toString(), QStringLiteral("李娜,\"娜娜\""));
    EXPECT_EQ(cell(1, 5)[QStringLiteral("v")].toDouble(), 10.0);
    EXPECT_EQ(cell(1, 5)[QStringLiteral("t")].toString(), QStringLiteral("int"));
    EXPECT_DOUBLE_EQ(cell(1, 8)[QStringLiteral("v")].toDouble(), 1.25);
    EXPECT_EQ(cell(1, 8)[QStringLiteral("f")].toString(), QStringLiteral("0.00"));
    EXPECT_DOUBLE_EQ(cell(1, 9)[QStringLiteral("v")].toDouble(), 0.0125 * 100);
    EXPECT_EQ(cell(1, 9)[QStringLiteral("f")].toString(), QStringLiteral("0.00%"));
    EXPECT_EQ(cell(1, 10)[QStringLiteral("v")].toDouble(), 1.0);
    // The person without a score: empty figures, the reason as text.
    EXPECT_TRUE(cell(3, 8)[QStringLiteral("v")].isNull());
    EXPECT_EQ(cell(3, 11)[QStringLiteral("v")].toString(), QStringLiteral("除数为零"));
    // Each column as wide as its widest text: a Chinese character counts two.
    const QJsonObject widths = book[QStringLiteral("widths")].toObject();
    EXPECT_NEAR(widths[QStringLiteral("B")].toDouble(), 13 + 0.71, 1.0); // 李娜,"娜娜": 11 + 2
    EXPECT_NEAR(widths[QStringLiteral("D")].toDouble(), 16 + 0.71, 1.0); // 基本信息总行数: 14 + 2
}

// The PDF on A4 holds the title, the user, the formula and the rows, in a font with the Chinese
// characters: pdftotext reads them back.
TEST_P(OverviewExportTest, PdfReadsBackWithTheChinese) {
    const QString path = exportTo(QStringLiteral("总览.pdf"), &COverviewDlg::OnSavePdf);
    EXPECT_EQ(takeBoxes(), QStringLiteral("已导出到文件“%1”。").arg(path));
    const ToolRun size = runTool(QStringLiteral("pdfinfo"), {path});
    ASSERT_EQ(size.exitCode, 0) << size.err.toStdString();
    EXPECT_TRUE(size.out.contains(QStringLiteral("(A4)"))) << size.out.toStdString();
    const ToolRun text = runTool(QStringLiteral("pdftotext"),
                                 {QStringLiteral("-layout"), path, QStringLiteral("-")});
    ASSERT_EQ(text.exitCode, 0) << text.err.toStdString();
    for (const QString& expected :
         {QStringLiteral("人员总览"), QStringLiteral("用户：tester"),
          QStringLiteral("公式：${F1}/${H3}/8"), QStringLiteral("张伟"), QStringLiteral("王芳"),
          QStringLiteral("除数为零"), QStringLiteral("112.50%"), QStringLiteral("最终得分")})
        EXPECT_TRUE(text.out.contains(expected)) << expected.toStdString() << "\n"
                                                 << text.out.toStdString();
}

// An existing file is replaced only after the save dialog's question; a cancelled save writes
// nothing.
TEST_P(OverviewExportTest, CancelledSaveWritesNothing) {
    ui::testing::setNextFileName(QString());
    overview->OnExportXlsx();
    EXPECT_EQ(takeBoxes(), QString());
    EXPECT_EQ(QDir(db.folder()).entryList({QStringLiteral("*.xlsx")}, QDir::Files), QStringList());
    EXPECT_TRUE(ui::testing::saveDialogs().back().confirmOverwrite);
}

// The pixels of two pictures of the same size that differ, and where the first is.
struct PictureDifference {
    qsizetype pixels = 0;
    QPoint first;
};
PictureDifference differenceOf(const QImage& a, const QImage& b) {
    PictureDifference difference;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y) && difference.pixels++ == 0)
                difference.first = QPoint(x, y);
    return difference;
}

// The table's cells drawn from one layout of their texts are, pixel for pixel, those the style
// draws: as opened, with a row selected and the focus in the table, in columns too narrow for
// their texts, without word wrap, in rows taller and lower than a line, in rows of alternate
// colours, and under another of the styles it draws for.
TEST_P(OverviewTest, CellsDrawnFromOneLayoutAreTheStylesPixels) {
    makeNotebook(40);
    openWorkspace();
    // Scores below and above zero, and rows without one, with their reason.
    setFormula(QStringLiteral("${F1}/${H3}-${F2}"));
    COverviewDlg* overview = openOverview();
    ASSERT_NE(overview, nullptr);
    QTableView* table = overview->table();
    ASSERT_TRUE(OneLayoutDelegate::drawsTextFor(table->style()))
        << table->style()->name().toStdString();
    QAbstractItemDelegate* oneLayout = table->itemDelegate();
    ASSERT_NE(dynamic_cast<OneLayoutDelegate*>(oneLayout), nullptr);
    QStyledItemDelegate styled;
    const auto pictureBy = [table](QAbstractItemDelegate* delegate) {
        table->setItemDelegate(delegate);
        return table->grab().toImage();
    };
    QHeaderView* header = table->horizontalHeader();
    const std::unique_ptr<QStyle> windows(QStyleFactory::create(QStringLiteral("Windows")));
    ASSERT_NE(windows, nullptr);
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"as opened", [] {}},
        {"a row selected, the focus in the table",
         [table] {
             table->setFocus();
             table->setCurrentIndex(table->model()->index(2, OverviewModel::Name));
             table->selectRow(2);
         }},
        {"columns too narrow for their texts",
         [header] {
             for (int column = 0; column < header->count(); ++column)
                 header->resizeSection(column, header->sectionSize(column) * 2 / 3);
         }},
        {"without word wrap", [table] { table->setWordWrap(false); }},
        {"taller rows", [table] { table->verticalHeader()->setDefaultSectionSize(45); }},
        {"rows lower than a line", [table] { table->verticalHeader()->setDefaultSectionSize(9); }},
        {"rows in alternate colours", [table] { table->setAlternatingRowColors(true); }},
        // A style that does not show a selected cell's decoration: the text's own rectangle.
        {"under the Windows style", [table, &windows] { table->setStyle(windows.get()); }},
    };
    for (const auto& [what, change] : cases) {
        SCOPED_TRACE(what);
        change();
        const QImage expected = pictureBy(&styled);
        const QImage drawn = pictureBy(oneLayout);
        ASSERT_EQ(drawn.size(), expected.size());
        const PictureDifference difference = differenceOf(drawn, expected);
        EXPECT_EQ(difference.pixels, 0)
            << "first at " << difference.first.x() << "," << difference.first.y();
    }
    table->setItemDelegate(oneLayout);
    table->setStyle(nullptr);
}

// The chart follows the table: a bar a person in the order shown while few, and the distribution
// with the highest and lowest persons named beyond that.
TEST_P(OverviewTest, ChartFollowsTheTable) {
    QStringList sql;
    for (int i = 1; i <= ScoreChart::kMostBars + 1; ++i)
        sql << QStringLiteral("INSERT INTO Detailed_list (project_name, project_content, "
                              "project_pinyin, user_name) VALUES ('%1', '人%1', 'R', 'tester');"
                              "INSERT INTO Score_table (Character_Content, Character_Score, "
                              "user_name, project_name, Good_or_bad) VALUES ('s', %1, 'tester', "
                              "'%1', 1)")
                   .arg(i);
    db.exec(sql.join(QLatin1Char(';')));
    openWorkspace();
    setFormula(QStringLiteral("${F1}"));
    COverviewDlg* overview = openOverview();
    ASSERT_NE(overview, nullptr);
    EXPECT_TRUE(overview->chart()->isDistribution());
    EXPECT_TRUE(overview->chart()->summary().contains(QStringLiteral("最高：人61（61.00）")))
        << overview->chart()->summary().toStdString();
    EXPECT_TRUE(overview->chart()->summary().contains(QStringLiteral("最低：人1（1.00）")));
    // Every person in one of the bins, which span the scores from the lowest to the highest.
    const QList<QAbstractSeries*> series = overview->chart()->chart()->series();
    ASSERT_EQ(series.size(), 1);
    const auto* area = qobject_cast<QAreaSeries*>(series.front());
    ASSERT_NE(area, nullptr);
    const QList<QPointF> steps = area->upperSeries()->points();
    ASSERT_EQ(steps.size(), 2 * ScoreChart::kBins);
    double persons = 0;
    for (qsizetype i = 0; i < steps.size(); i += 2)
        persons += steps[i].y();
    EXPECT_EQ(persons, ScoreChart::kMostBars + 1);
    EXPECT_DOUBLE_EQ(steps.front().x(), 1);
    EXPECT_DOUBLE_EQ(steps.back().x(), ScoreChart::kMostBars + 1);

    overview->queryEdit()->setText(QStringLiteral("人5"));
    QApplication::processEvents();
    EXPECT_FALSE(overview->chart()->isDistribution());
    EXPECT_EQ(overview->chart()->summary(), QStringLiteral("最终得分：11 人"));
}

// A run cancelled from its progress bar leaves the target as it was: absent, or the file that
// was there before, whole; nothing half-written is left beside it.
TEST_P(OverviewTest, CancelledExportsLeaveTheTargetAsItWas) {
    makeNotebook(600);
    openWorkspace();
    setFormula(QStringLiteral("${F1}"));
    COverviewDlg* overview = openOverview();
    ASSERT_NE(overview, nullptr);
    const ShownTable shown = overview->shownTable();
    ASSERT_EQ(shown.rows.size(), 600u);
    qsizetype lastDone = 0;
    const Progress cancelAt300 = [&lastDone](qsizetype done) {
        lastDone = done;
        return done < 300;
    };
    const QByteArray before("the file that was there before");
    for (const bool existing : {false, true}) {
        for (const char* name : {"a.csv", "b.xlsx", "c.pdf"}) {
            SCOPED_TRACE(std::string(name) + (existing ? " over a file" : ""));
            QDir folder(db.folder() + QStringLiteral("/out"));
            folder.removeRecursively();
            ASSERT_TRUE(folder.mkpath(QStringLiteral(".")));
            const QString path = folder.filePath(QString::fromLatin1(name));
            if (existing) {
                QFile old(path);
                ASSERT_TRUE(old.open(QIODevice::WriteOnly));
                old.write(before);
            }
            WriteResult result;
            if (path.endsWith(QLatin1String(".csv"))) {
                result = WriteCsv(path, shown, cancelAt300);
            } else if (path.endsWith(QLatin1String(".xlsx"))) {
                result = WriteXlsx(path, shown, QStringLiteral("人员总览"), cancelAt300);
            } else {
                QPrinter printer(QPrinter::HighResolution);
                printer.setOutputFormat(QPrinter::PdfFormat);
                printer.setOutputFileName(path + QStringLiteral(".part"));
                result = PrintOverview(printer, shown, PrintHeading{}, nullptr, cancelAt300);
                QFile::remove(path + QStringLiteral(".part"));
            }
            EXPECT_EQ(result.outcome, WriteResult::Cancelled);
            EXPECT_GE(lastDone, 300);
            EXPECT_LT(lastDone, 600);
            QStringList left = folder.entryList(QDir::Files | QDir::Hidden);
            EXPECT_EQ(left, existing ? QStringList{QString::fromLatin1(name)} : QStringList());
            if (existing) {
                QFile old(path);
                ASSERT_TRUE(old.open(QIODevice::ReadOnly));
                EXPECT_EQ(old.readAll(), before);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(SQLite, OverviewTest, ::testing::Values(Engine::SQLite));
INSTANTIATE_TEST_SUITE_P(PostgreSQL, OverviewTest, ::testing::Values(Engine::PostgreSQL));
INSTANTIATE_TEST_SUITE_P(SQLite, OverviewExportTest, ::testing::Values(Engine::SQLite));
INSTANTIATE_TEST_SUITE_P(PostgreSQL, OverviewExportTest, ::testing::Values(Engine::PostgreSQL));

// On a server the overview costs one round trip, whatever the number of persons.
class OverviewOnServerTest : public OverviewTest {};

TEST_P(OverviewOnServerTest, OpeningCostsAtMostTwoRoundTrips) {
    for (const int persons : {3, 300}) {
        SCOPED_TRACE(persons);
        db.exec(QStringLiteral("DELETE FROM Detailed_list"));
        makeNotebook(persons);
        openWorkspace();
        setFormula(QStringLiteral("${F1}-${F2}"));
        const pg::Session& server = session.m_pConnection->engineAs<PgEngine>().session();
        const long long before = server.roundTrips();
        COverviewDlg* overview = openOverview();
        ASSERT_NE(overview, nullptr);
        EXPECT_EQ(overview->model()->rowCount(), persons);
        EXPECT_LE(server.roundTrips() - before, 2);
        dlg.reset();
    }
}

INSTANTIATE_TEST_SUITE_P(PostgreSQL, OverviewOnServerTest, ::testing::Values(Engine::PostgreSQL));

} // namespace
