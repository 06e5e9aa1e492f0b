// The person list: reading the logged-in user's persons, the query, add, select, modify and
// delete, driven through the workspace's real widgets on a fresh database.
#include "helpers/workspace_fixture.h"
#include "ui/message_box.h"
#include <QAbstractItemModel>
#include <QApplication>
#include <QInputMethodEvent>
#include <algorithm>
#include <vector>

namespace {

using support::clickButton;
using support::columnTexts;
using support::takeBoxes;

using support::typeInto;

constexpr const char* kPersonColumns =
    "INSERT INTO Detailed_list (project_name, project_content, project_pinyin, user_name) VALUES ";

class PersonsTest : public support::WorkspaceTest {
protected:
    // Puts rows into Detailed_list as another program would: `values` is the VALUES list of
    // (number, name, initials, user).
    void seedPersons(const char* values) {
        db.exec(QString::fromLatin1(kPersonColumns) + QString::fromUtf8(values));
    }
    // n persons of the logged-in user, numbered P1 .. Pn in the order they were added.
    void seedNumberedPersons(int n) {
        db.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                               "WHERE i < %1) INSERT INTO Detailed_list (project_name, "
                               "project_content, project_pinyin, user_name) SELECT 'P' || i, "
                               "'N' || i, 'N', 'tester' FROM n")
                    .arg(n));
    }
    // The logged-in user's rows as "number/name/initials", in key order.
    QString storedPersons() const {
        return db.query(QStringLiteral(
            "SELECT coalesce(project_name,'NULL')||'/'||coalesce(project_content,'NULL')||'/'||"
            "coalesce(project_pinyin,'NULL') FROM Detailed_list WHERE user_name = 'tester' "
            "ORDER BY serial_number"));
    }
    QString listed(int column = 1) const { return columnTexts(dlg->personList(), column); }
    QString countLine() const { return dlg->GetDlgItemText(idc::PersonCount); }
    QString text(int id) const { return dlg->GetDlgItemText(id); }
    void add(const QString& number, const QString& name) {
        typeInto(*dlg, idc::Number, number);
        typeInto(*dlg, idc::Name, name);
        clickButton(*dlg, idc::AddPerson);
    }
    void runQuery(const QString& query) {
        typeInto(*dlg, idc::Query, query);
        clickButton(*dlg, idc::RunQuery);
    }
    void modify(const QString& number, const QString& name) {
        typeInto(*dlg, idc::Number, number);
        typeInto(*dlg, idc::Name, name);
        clickButton(*dlg, idc::ModifyPerson);
    }
    // Clicks the check box idc::HideInput on its box, as the user does.
    void clickHideInput() {
        QWidget* box = dlg->GetDlgItem(idc::HideInput);
        ASSERT_NE(box, nullptr);
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    }
    void doubleClickPerson(const QString& number) {
        const int row = rowOf(dlg->personList(), 1, number);
        ASSERT_GE(row, 0) << "person " << number.toStdString() << " is not listed";
        support::doubleClickRow(dlg->personList(), row);
    }
    std::vector<int> selectedRows() const {
        std::vector<int> rows;
        for (int row = 0; row < dlg->personList()->GetItemCount(); ++row)
            if (dlg->personList()->IsItemSelected(row))
                rows.push_back(row);
        return rows;
    }
    // The three group captions, joined by ",".
    QString groupCaptions() const {
        return QStringList{text(idc::BasicInfoGroup), text(idc::StrengthsGroup),
                           text(idc::WeaknessesGroup)}
            .join(QLatin1Char(','));
    }
    bool formulaAndExportEnabled() const {
        return dlg->IsItemEnabled(idc::Formula) && dlg->IsItemEnabled(idc::Compute) &&
               dlg->IsItemEnabled(idc::Export);
    }
    bool formulaAndExportDisabled() const {
        return !dlg->IsItemEnabled(idc::Formula) && !dlg->IsItemEnabled(idc::Compute) &&
               !dlg->IsItemEnabled(idc::Export);
    }
    // "01,02,..." for n rows: what column 0 shows while at most 99 rows are listed.
    static QString rowNumbers(int n) {
        QStringList numbers;
        for (int i = 1; i <= n; ++i)
            numbers << CDetailDlg::RowNumberText(i);
        return numbers.join(QLatin1Char(','));
    }
    void expectCount(int n) {
        EXPECT_EQ(dlg->variables().nH1, n);
        EXPECT_EQ(countLine(), QStringLiteral("总行数：%1").arg(n));
    }
};

INSTANTIATE_TEST_SUITE_P(SQLite, PersonsTest, ::testing::Values(support::Engine::SQLite));
INSTANTIATE_TEST_SUITE_P(PostgreSQL, PersonsTest, ::testing::Values(support::Engine::PostgreSQL));

TEST_P(PersonsTest, ReadListsOnlyTheUsersOwnPersonsInTheOrderTheyWereAdded) {
    seedPersons("('A1','张三','ZS','tester'), ('B1','李四','LS','Tester'), "
                "('C1','王五','WW','tester '), ('D1','赵六','ZL','other'), "
                "('E1','孙七','SQ','tester')");
    struct Case {
        const char* user;
        const char* numbers;
        const char* names;
        const char* initials;
        const char* keys;
    };
    // The owner is compared exactly: case and trailing blanks count.
    const Case cases[] = {
        {"tester", "A1,E1", "张三,孙七", "ZS,SQ", "1,5"},
        {"Tester", "B1", "李四", "LS", "2"},
        {"tester ", "C1", "王五", "WW", "3"},
        {"other", "D1", "赵六", "ZL", "4"},
        {"nobody", "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        dlg.reset();
        openWorkspace(QString::fromUtf8(c.user));
        const int n = dlg->personList()->GetItemCount();
        EXPECT_EQ(listed(0), rowNumbers(n));
        EXPECT_EQ(listed(1), QString::fromUtf8(c.numbers));
        EXPECT_EQ(listed(2), QString::fromUtf8(c.names));
        EXPECT_EQ(listed(3), QString::fromUtf8(c.initials));
        EXPECT_EQ(listed(4), QString::fromUtf8(c.keys));
        expectCount(n);
        EXPECT_TRUE(dlg->variables().strProjectName.isEmpty());
        EXPECT_EQ(takeBoxes(), QString());
    }
}

TEST_P(PersonsTest, QueryMatchesNumberNameAndInitialsInEitherCase) {
    seedPersons("('A1','张三','ZS','tester'), ('B2','李四','LS','tester'), "
                "('C3','王小明','WXM','tester'), ('D4','啊啊','AA','tester'), "
                "('E5','Ａ张','ＡZ','tester'), ('F6','张三','ZS','other')");
    openWorkspace();
    struct Case {
        const char* query;
        const char* numbers;
    };
    const Case cases[] = {
        {"", "A1,B2,C3,D4,E5"},
        {"ZS", "A1"},
        {"zs", "A1"},
        {"Zs", ""},    // mixed case reaches neither copy of the initials
        {"1张", "A1"}, // across number and name
        {"三Z", "A1"}, // across name and initials
        {"S", "A1,B2"},
        {"wxm", "C3"},
        {"WxM", ""},
        {"a1", ""}, // numbers and names are compared case-sensitively
        {"张", "A1,E5"},
        {"ａz", "E5"}, // the lower-case copy lowers full-width letters too
        {"ａZ", ""},
        // The GBK bytes of “ (A1 B0) lie inside 啊啊 (B0 A1 B0 A1), but a match never starts in
        // the middle of a character.
        {"“", ""},
        {"无此人", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        runQuery(QString::fromUtf8(c.query));
        EXPECT_EQ(listed(1), QString::fromUtf8(c.numbers));
        const int n = dlg->personList()->GetItemCount();
        EXPECT_EQ(listed(0), rowNumbers(n)); // renumbered from 01 for the rows found
        expectCount(n);
        EXPECT_EQ(takeBoxes(), QString());
    }
}

TEST_P(PersonsTest, QueryWarnsOnlyWhenTheTableHoldsNoRowAtAll) {
    struct Case {
        const char* name;
        const char* rows; // VALUES list, or nullptr for an empty table
        const char* box;
    };
    const Case cases[] = {
        {"empty table", nullptr, "注意：列表内数据为空！"},
        {"another user's rows only", "('A1','张三','ZS','other'), ('B2','李四','LS','Other')", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dlg.reset();
        db.exec(QStringLiteral("DELETE FROM Detailed_list"));
        if (c.rows)
            seedPersons(c.rows);
        openWorkspace();
        EXPECT_EQ(takeBoxes(), QString()); // the read at the start never warns
        for (const char* query : {"", "张"}) {
            runQuery(QString::fromUtf8(query));
            EXPECT_EQ(takeBoxes(), QString::fromUtf8(c.box));
            EXPECT_EQ(listed(), QString());
            expectCount(0);
        }
    }
}

TEST_P(PersonsTest, AddRefusesANumberTheUserHoldsListedOrHiddenByAQuery) {
    seedPersons("('A1','王五','WW','other')"); // another user's A1 is no obstacle
    openWorkspace();

    add(QStringLiteral("A1"), QStringLiteral("张三"));
    EXPECT_EQ(takeBoxes(), QStringLiteral("登记成功!"));
    EXPECT_EQ(storedPersons(), QStringLiteral("A1/张三/ZS"));
    EXPECT_EQ(listed(1), QStringLiteral("A1"));
    EXPECT_EQ(listed(3), QStringLiteral("ZS"));
    expectCount(1);
    EXPECT_EQ(text(idc::Number), QString());
    EXPECT_EQ(text(idc::Name), QString());

    add(QStringLiteral("A1"), QStringLiteral("李四"));
    EXPECT_EQ(takeBoxes(), QStringLiteral("注意：已存在此项名称，请输入新值！谢谢！"));
    EXPECT_EQ(storedPersons(), QStringLiteral("A1/张三/ZS"));

    // A query that hides A1 does not free its number: a second A1 would share its entries.
    runQuery(QStringLiteral("李"));
    EXPECT_EQ(listed(), QString());
    add(QStringLiteral("A1"), QStringLiteral("李四"));
    EXPECT_EQ(takeBoxes(), QStringLiteral("注意：已存在此项名称，请输入新值！谢谢！"));
    EXPECT_EQ(storedPersons(), QStringLiteral("A1/张三/ZS"));
    EXPECT_EQ(listed(), QString());

    // Stored exactly as typed, blanks included; the initials keep the blanks too.
    add(QStringLiteral("B2"), QStringLiteral(" 王 小明 "));
    EXPECT_EQ(takeBoxes(), QStringLiteral("登记成功!"));
    EXPECT_EQ(db.query(QStringLiteral("SELECT project_content||'|'||project_pinyin FROM "
                                      "Detailed_list WHERE project_name = 'B2'")),
              QStringLiteral(" 王 小明 | W XM "));
}

TEST_P(PersonsTest, AddRefusesAnEmptyNumberOrName) {
    openWorkspace();
    const std::pair<const char*, const char*> cases[] = {{"", "张三"}, {"A1", ""}, {"", ""}};
    for (const auto& [number, name] : cases) {
        SCOPED_TRACE(std::string(number) + "/" + name);
        add(QString::fromUtf8(number), QString::fromUtf8(name));
        EXPECT_EQ(takeBoxes(), QStringLiteral("编号与名称信息不能为空!"));
        EXPECT_EQ(dlg->FocusId(), idc::Number);
        EXPECT_EQ(storedPersons(), QString());
        EXPECT_EQ(listed(), QString());
    }
}

TEST_P(PersonsTest, SelectingAPersonMakesItTheSubjectOfTheWorkspace) {
    seedPersons("('A1','张三','ZS','tester'), ('B2','李四','LS','tester')");
    db.exec(QStringLiteral("INSERT INTO Content_list (auto_title, auto_content, user_name, "
                           "project_name) VALUES ('学历','本科','tester','B2')"));
    db.exec(
        QStringLiteral("INSERT INTO Score_table (Character_Content, Character_Score, "
                       "user_name, project_name, Good_or_bad) VALUES ('勤奋',5,'tester','B2',1)"));
    openWorkspace();
    EXPECT_EQ(groupCaptions(), QStringLiteral("基本信息,优点,缺点"));
    EXPECT_TRUE(formulaAndExportDisabled());

    selectPerson(QStringLiteral("B2"));
    EXPECT_EQ(text(idc::Number), QStringLiteral("B2"));
    EXPECT_EQ(text(idc::Name), QStringLiteral("李四"));
    EXPECT_EQ(groupCaptions(), QStringLiteral("李四基本信息,李四优点,李四缺点"));
    EXPECT_TRUE(formulaAndExportEnabled());
    for (int id : {idc::Title, idc::Content, idc::AddBasicInfo, idc::StrengthContent,
                   idc::AddStrength, idc::WeaknessContent, idc::AddWeakness})
        EXPECT_TRUE(dlg->IsItemEnabled(id)) << id;
    EXPECT_EQ(dlg->basicInfoList()->GetItemCount(), 1);
    EXPECT_EQ(dlg->strengthList()->GetItemCount(), 1);
    EXPECT_EQ(dlg->variables().nF1, 5);
    // The row is marked and the list has the focus.
    EXPECT_EQ(selectedRows(), std::vector<int>{rowOf(dlg->personList(), 1, QStringLiteral("B2"))});
    EXPECT_EQ(dlg->FocusId(), idc::PersonList);
    EXPECT_EQ(takeBoxes(), QString());

    // A right click on the empty part of the list marks no row and keeps the subject.
    ui::ListView* list = dlg->personList();
    QTest::mouseClick(list->viewport(), Qt::RightButton, {},
                      QPoint(list->viewport()->width() / 2, list->viewport()->height() - 2));
    EXPECT_EQ(selectedRows(), std::vector<int>{});
    EXPECT_EQ(dlg->variables().strProjectName, QStringLiteral("B2"));
    EXPECT_EQ(takeBoxes(), QString());

    // The query empties the detail area but leaves the person the subject.
    selectPerson(QStringLiteral("A1"));
    runQuery(QString());
    EXPECT_EQ(dlg->variables().strProjectName, QStringLiteral("A1"));
    EXPECT_EQ(groupCaptions(), QStringLiteral("基本信息,优点,缺点"));
    EXPECT_TRUE(formulaAndExportDisabled());
    EXPECT_EQ(text(idc::Number), QString());
    EXPECT_EQ(text(idc::Name), QString());
    EXPECT_EQ(dlg->basicInfoList()->GetItemCount(), 0);
    EXPECT_EQ(dlg->strengthList()->GetItemCount(), 0);
    EXPECT_EQ(listed(), QStringLiteral("A1,B2"));
    // An entry added now still goes to that person.
    takeBoxes();
    typeInto(*dlg, idc::Title, QStringLiteral("爱好"));
    typeInto(*dlg, idc::Content, QStringLiteral("围棋"));
    clickButton(*dlg, idc::AddBasicInfo);
    EXPECT_EQ(db.query(QStringLiteral("SELECT project_name FROM Content_list WHERE "
                                      "auto_title = '爱好'")),
              QStringLiteral("A1"));
}

TEST_P(PersonsTest, ModifyRenamesTheSelectedPersonButNeverRenumbersIt) {
    seedPersons("('A1','张三','ZS','tester'), ('B2','李四','LS','tester'), "
                "('C3','王五','WW','tester'), ('A1','别人','BR','other')");
    openWorkspace();

    selectPerson(QStringLiteral("A1"));
    modify(QStringLiteral("A1"), QStringLiteral("张小三"));
    EXPECT_EQ(takeBoxes(), QString());
    EXPECT_EQ(storedPersons(), QStringLiteral("A1/张小三/ZXS|B2/李四/LS|C3/王五/WW"));
    EXPECT_EQ(db.query(QStringLiteral("SELECT project_content FROM Detailed_list WHERE "
                                      "user_name = 'other'")),
              QStringLiteral("别人"));
    // Same place, same key.
    EXPECT_EQ(listed(0), QStringLiteral("01,02,03"));
    EXPECT_EQ(listed(1), QStringLiteral("A1,B2,C3"));
    EXPECT_EQ(listed(2), QStringLiteral("张小三,李四,王五"));
    EXPECT_EQ(listed(3), QStringLiteral("ZXS,LS,WW"));
    EXPECT_EQ(listed(4), QStringLiteral("1,2,3"));
    EXPECT_EQ(text(idc::Number), QString());
    EXPECT_EQ(text(idc::Name), QString());
    EXPECT_TRUE(dlg->variables().strProjectName.isEmpty());
    EXPECT_EQ(groupCaptions(), QStringLiteral("张小三基本信息,张小三优点,张小三缺点"));

    // With no person selected the number is emptied and nothing is written.
    modify(QStringLiteral("B2"), QStringLiteral("无名"));
    EXPECT_EQ(takeBoxes(), QString());
    EXPECT_EQ(text(idc::Number), QString());
    EXPECT_EQ(storedPersons(), QStringLiteral("A1/张小三/ZXS|B2/李四/LS|C3/王五/WW"));

    // A changed number is put back silently and nothing is written.
    selectPerson(QStringLiteral("B2"));
    modify(QStringLiteral("C3"), QStringLiteral("新名"));
    EXPECT_EQ(takeBoxes(), QString());
    EXPECT_EQ(text(idc::Number), QStringLiteral("B2"));
    EXPECT_EQ(storedPersons(), QStringLiteral("A1/张小三/ZXS|B2/李四/LS|C3/王五/WW"));
    EXPECT_EQ(listed(2), QStringLiteral("张小三,李四,王五"));
    EXPECT_EQ(dlg->variables().strProjectName, QStringLiteral("B2"));
}

TEST_P(PersonsTest, ModifyReachesOnlyAListedPerson) {
    seedPersons("('A1','张三','ZS','tester'), ('B2','李四','LS','tester')");
    openWorkspace();
    selectPerson(QStringLiteral("A1"));
    // The query hides A1, which stays selected; its number typed again names no listed person.
    runQuery(QStringLiteral("李"));
    takeBoxes();
    modify(QStringLiteral("A1"), QStringLiteral("改名"));
    EXPECT_EQ(takeBoxes(), QStringLiteral("注意：请先单击列表中要修改或删除的行！"));
    EXPECT_EQ(storedPersons(), QStringLiteral("A1/张三/ZS|B2/李四/LS"));
    EXPECT_EQ(listed(1), QStringLiteral("B2"));
    // Listed again, it is modified as usual.
    runQuery(QString());
    selectPerson(QStringLiteral("A1"));
    modify(QStringLiteral("A1"), QStringLiteral("改名"));
    EXPECT_EQ(takeBoxes(), QString());
    EXPECT_EQ(storedPersons(), QStringLiteral("A1/改名/GM|B2/李四/LS"));
}

TEST_P(PersonsTest, ModifyWithAnEmptyFieldOrOnAnEmptyTableIsRefusedAndChangesNothing) {
    struct Case {
        const char* name;
        const char* rows; // VALUES list, or nullptr for an empty table
        const char* number;
        const char* newName;
        const char* box;
    };
    const Case cases[] = {
        {"empty number", "('A1','张三','ZS','tester')", "", "李四", "编号和名称信息没有设置!"},
        {"empty name", "('A1','张三','ZS','tester')", "A1", "", "编号和名称信息没有设置!"},
        {"empty table", nullptr, "A1", "李四", "列表内数据为空"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dlg.reset();
        db.exec(QStringLiteral("DELETE FROM Detailed_list"));
        if (c.rows)
            seedPersons(c.rows);
        openWorkspace();
        if (c.rows)
            selectPerson(QStringLiteral("A1"));
        const QString before = storedPersons();
        modify(QString::fromUtf8(c.number), QString::fromUtf8(c.newName));
        EXPECT_EQ(takeBoxes(), QString::fromUtf8(c.box));
        EXPECT_EQ(storedPersons(), before);
    }
}

TEST_P(PersonsTest, DeleteAsksFirstAndRemovesOnlyThePersonRowUntilTheNextStart) {
    seedPersons("('A1','张三','ZS','tester'), ('B2','李四','LS','tester')");
    db.exec(QStringLiteral("INSERT INTO Content_list (auto_title, auto_content, user_name, "
                           "project_name) VALUES ('学历','本科','tester','A1')"));
    db.exec(
        QStringLiteral("INSERT INTO Score_table (Character_Content, Character_Score, "
                       "user_name, project_name, Good_or_bad) VALUES ('勤奋',5,'tester','A1',1)"));
    const auto entriesOfA1 = [this] {
        return db.query(QStringLiteral(
            "SELECT (SELECT count(*) FROM Content_list WHERE project_name = 'A1') || '+' || "
            "(SELECT count(*) FROM Score_table WHERE project_name = 'A1')"));
    };
    openWorkspace();

    // With the input hidden a double-click does nothing.
    clickHideInput();
    ASSERT_TRUE(dlg->IsDlgButtonChecked(idc::HideInput));
    takeBoxes();
    ui::testing::setNextAnswer(ui::IDYES);
    doubleClickPerson(QStringLiteral("A1"));
    EXPECT_EQ(takeBoxes(), QString());
    EXPECT_EQ(storedPersons(), QStringLiteral("A1/张三/ZS|B2/李四/LS"));
    ui::testing::reset(); // drops the unused answer
    clickHideInput();
    ASSERT_FALSE(dlg->IsDlgButtonChecked(idc::HideInput));
    takeBoxes();

    // No deletes nothing.
    ui::testing::setNextAnswer(ui::IDNO);
    doubleClickPerson(QStringLiteral("A1"));
    ASSERT_EQ(ui::testing::boxes().size(), 1u);
    const ui::testing::BoxRecord question = ui::testing::boxes().front();
    EXPECT_EQ(question.text, QStringLiteral("是否确认删除？"));
    EXPECT_EQ(question.caption, QStringLiteral("温馨提示!"));
    EXPECT_EQ(question.buttons, ui::MB_YESNO);
    takeBoxes();
    EXPECT_EQ(storedPersons(), QStringLiteral("A1/张三/ZS|B2/李四/LS"));
    EXPECT_EQ(listed(), QStringLiteral("A1,B2"));

    // Yes deletes the person's row; its entries stay for now.
    ui::testing::setNextAnswer(ui::IDYES);
    doubleClickPerson(QStringLiteral("A1"));
    EXPECT_EQ(takeBoxes(), QStringLiteral("是否确认删除？"));
    EXPECT_EQ(storedPersons(), QStringLiteral("B2/李四/LS"));
    EXPECT_EQ(listed(0), QStringLiteral("01"));
    EXPECT_EQ(listed(1), QStringLiteral("B2"));
    expectCount(1);
    EXPECT_TRUE(dlg->variables().strProjectName.isEmpty());
    EXPECT_EQ(text(idc::Number), QString());
    EXPECT_EQ(text(idc::Name), QString());
    EXPECT_EQ(groupCaptions(), QStringLiteral("基本信息,优点,缺点"));
    EXPECT_TRUE(formulaAndExportDisabled());
    EXPECT_EQ(dlg->basicInfoList()->GetItemCount(), 0);
    EXPECT_EQ(dlg->strengthList()->GetItemCount(), 0);
    EXPECT_EQ(entriesOfA1(), QStringLiteral("1+1"));

    // The next start removes them.
    dlg.reset();
    openWorkspace();
    EXPECT_EQ(entriesOfA1(), QStringLiteral("0+0"));
    EXPECT_EQ(listed(), QStringLiteral("B2"));
}

TEST_P(PersonsTest, RowHundredIsShownBetweenRowsTenAndEleven) {
    seedNumberedPersons(101);
    openWorkspace();
    ui::ListView* list = dlg->personList();
    ASSERT_EQ(list->GetItemCount(), 101);
    expectCount(101);
    struct Row {
        int row;
        const char* rowNumber;
        const char* number;
    };
    const Row rows[] = {{0, "01", "P1"},     {8, "09", "P9"},     {9, "10", "P10"},
                        {10, "100", "P100"}, {11, "101", "P101"}, {12, "11", "P11"},
                        {100, "99", "P99"}};
    for (const Row& r : rows) {
        EXPECT_EQ(list->GetItemText(r.row, 0), QString::fromLatin1(r.rowNumber)) << r.row;
        EXPECT_EQ(list->GetItemText(r.row, 1), QString::fromLatin1(r.number)) << r.row;
    }
}

// Counts the paints of a widget.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

TEST_P(PersonsTest, AFillPaintsTheListOnceAtItsEnd) {
    seedNumberedPersons(40);
    openWorkspace();
    ui::ListView* list = dlg->personList();
    PaintCounter counter;
    list->viewport()->installEventFilter(&counter);
    QApplication::processEvents();

    struct Seen {
        bool updatesEnabled;
        int paints;
    };
    std::vector<Seen> atInsert;
    const QMetaObject::Connection watch =
        QObject::connect(list->model(), &QAbstractItemModel::rowsInserted, [&] {
            atInsert.push_back({list->viewport()->updatesEnabled(), counter.paints});
        });
    for (const char* query : {"", "P1"}) {
        SCOPED_TRACE(query);
        atInsert.clear();
        runQuery(QString::fromLatin1(query));
        ASSERT_EQ(atInsert.size(), static_cast<size_t>(list->GetItemCount()));
        ASSERT_FALSE(atInsert.empty());
        // No row is inserted with painting on, and nothing is painted until the list is full.
        const int before = atInsert.front().paints;
        EXPECT_TRUE(std::none_of(atInsert.begin(), atInsert.end(),
                                 [](const Seen& s) { return s.updatesEnabled; }));
        EXPECT_TRUE(std::all_of(atInsert.begin(), atInsert.end(),
                                [&](const Seen& s) { return s.paints == before; }));
        EXPECT_TRUE(list->viewport()->updatesEnabled());
        QApplication::processEvents();
        EXPECT_GT(counter.paints, before);
    }
    QObject::disconnect(watch);
    list->viewport()->removeEventFilter(&counter);
}

TEST_P(PersonsTest, ANullNeverLendsAnotherRowsValue) {
    // The rows with NULLs follow another user's row: a NULL must not bring its texts along.
    seedPersons("('A1','张三','ZS','tester'), (NULL,'幽灵','YL','tester'), "
                "('B2','秘密','MM','other'), ('C3',NULL,NULL,'tester'), "
                "('D4','李四','LS',NULL), ('E5','王五',NULL,'tester')");
    openWorkspace();
    EXPECT_EQ(listed(1), QStringLiteral("A1,C3,E5"));
    EXPECT_EQ(listed(2), QStringLiteral("张三,,王五"));
    EXPECT_EQ(listed(3), QStringLiteral("ZS,,"));
    expectCount(3);

    const std::pair<const char*, const char*> queries[] = {
        {"MM", ""}, {"秘密", ""}, {"幽灵", ""},    {"YL", ""},
        {"LS", ""}, {"C3", "C3"}, {"", "A1,C3,E5"}};
    for (const auto& [query, numbers] : queries) {
        SCOPED_TRACE(query);
        runQuery(QString::fromUtf8(query));
        EXPECT_EQ(listed(1), QString::fromUtf8(numbers));
    }
    EXPECT_EQ(takeBoxes(), QString());

    // A person without a name can be selected and given one.
    selectPerson(QStringLiteral("C3"));
    EXPECT_EQ(text(idc::Name), QString());
    modify(QStringLiteral("C3"), QStringLiteral("赵六"));
    EXPECT_EQ(takeBoxes(), QString());
    EXPECT_EQ(db.query(QStringLiteral("SELECT project_content||'/'||project_pinyin FROM "
                                      "Detailed_list WHERE project_name = 'C3'")),
              QStringLiteral("赵六/ZL"));
    EXPECT_EQ(listed(2), QStringLiteral("张三,赵六,王五"));
}

// The file's own ways of dropping a write: its conflict clauses and its triggers.
class FilePersonsTest : public PersonsTest {};
INSTANTIATE_TEST_SUITE_P(SQLite, FilePersonsTest, ::testing::Values(support::Engine::SQLite));

// The file drops an add: by its own conflict clause, or by a trigger another program made while
// the workspace is open. The add says so instead of "登记成功!", and no row appears that the
// file does not hold (the row added before it, whose key the dropped add would reuse, is listed
// once).
TEST_P(FilePersonsTest, AnAddTheFileDropsIsNeitherReportedNorListed) {
    const struct Case {
        const char* what;
        const char* table; // Detailed_list's columns as the file defines them
        const char* trigger;
        const char* message;
    } cases[] = {
        {"a number another user has, unique in the file",
         "serial_number INTEGER PRIMARY KEY AUTOINCREMENT, project_name TEXT UNIQUE ON CONFLICT "
         "IGNORE, project_content TEXT, project_pinyin TEXT, user_name TEXT",
         nullptr, "UNIQUE constraint failed: Detailed_list.project_name"},
        {"a trigger made meanwhile",
         "serial_number INTEGER PRIMARY KEY AUTOINCREMENT, project_name TEXT, project_content "
         "TEXT, project_pinyin TEXT, user_name TEXT",
         "CREATE TRIGGER t BEFORE INSERT ON Detailed_list WHEN NEW.project_name = 'B2' BEGIN "
         "SELECT RAISE(IGNORE); END",
         "注意：数据库没有按要求保存此记录，本次操作没有生效！"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        db.exec(QStringLiteral("DROP TABLE Detailed_list; CREATE TABLE Detailed_list (%1)")
                    .arg(QString::fromLatin1(c.table)));
        seedPersons("('A1','张三','ZS','tester'), ('B2','李四','LS','other')");
        openWorkspace();
        addPerson(QStringLiteral("A2"), QStringLiteral("王五"));
        takeBoxes();
        if (c.trigger)
            db.exec(QString::fromLatin1(c.trigger));
        add(QStringLiteral("B2"), QStringLiteral("赵六"));
        EXPECT_EQ(takeBoxes(), QString::fromUtf8(c.message));
        EXPECT_EQ(listed(), QStringLiteral("A1,A2"));
        EXPECT_EQ(storedPersons(), QStringLiteral("A1/张三/ZS|A2/王五/WW"));
        dlg.reset();
        session.parameters = DefaultParameters();
    }
}

// The server drops a write by a trigger that returns no row.
class ServerPersonsTest : public PersonsTest {};
INSTANTIATE_TEST_SUITE_P(PostgreSQL, ServerPersonsTest,
                         ::testing::Values(support::Engine::PostgreSQL));

// A trigger made while the workspace is open drops the add, the rename or the delete of one
// person: each says so instead of its success, and the list shows what the server holds.
TEST_P(ServerPersonsTest, AWriteATriggerDropsIsNeitherReportedNorListed) {
    const QString notWritten =
        QStringLiteral("注意：数据库没有按要求保存此记录，本次操作没有生效！");
    seedPersons("('A1','张三','ZS','tester'), ('B2','李四','LS','tester')");
    openWorkspace();
    takeBoxes();
    db.exec("CREATE FUNCTION drop_b() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN IF "
            "coalesce(NEW.project_name, OLD.project_name) LIKE 'B%' THEN RETURN NULL; END IF; "
            "RETURN coalesce(NEW, OLD); END$$; CREATE TRIGGER drop_b BEFORE INSERT OR UPDATE OR "
            "DELETE ON Detailed_list FOR EACH ROW EXECUTE FUNCTION drop_b()");
    add(QStringLiteral("B3"), QStringLiteral("王五"));
    EXPECT_EQ(takeBoxes(), notWritten);
    EXPECT_EQ(listed(), QStringLiteral("A1,B2"));

    selectPerson(QStringLiteral("B2"));
    modify(QStringLiteral("B2"), QStringLiteral("李小四"));
    EXPECT_EQ(takeBoxes(), notWritten);
    EXPECT_EQ(listed(2), QStringLiteral("张三,李四"));

    ui::testing::setNextAnswer(ui::IDYES);
    doubleClickPerson(QStringLiteral("B2"));
    EXPECT_EQ(takeBoxes(), QStringLiteral("是否确认删除？|") + notWritten);
    EXPECT_EQ(listed(), QStringLiteral("A1,B2"));
    EXPECT_EQ(storedPersons(), QStringLiteral("A1/张三/ZS|B2/李四/LS"));

    // The writes the trigger lets through still succeed.
    add(QStringLiteral("C3"), QStringLiteral("赵六"));
    EXPECT_EQ(takeBoxes(), QStringLiteral("登记成功!"));
    EXPECT_EQ(storedPersons(), QStringLiteral("A1/张三/ZS|B2/李四/LS|C3/赵六/ZL"));
}

// A database error shows the engine's text; what follows it depends on the handler.
class PersonsErrorTest : public PersonsTest {
protected:
    static constexpr const char* kRefusal = "写入被拒绝";
    void SetUp() override {
        PersonsTest::SetUp();
        seedPersons("('A1','张三','ZS','tester')");
        db.exec(QStringLiteral("INSERT INTO Content_list (auto_title, auto_content, user_name, "
                               "project_name) VALUES ('学历','本科','tester','A1')"));
        openWorkspace();
        selectPerson(QStringLiteral("A1"));
        ASSERT_EQ(dlg->basicInfoList()->GetItemCount(), 1);
        takeBoxes();
    }
    // Makes the database refuse one kind of write to Detailed_list with kRefusal.
    void refuse(const char* operation) {
        if (onServer()) {
            db.exec(QStringLiteral("CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS "
                                   "$$BEGIN RAISE EXCEPTION '%2'; END$$; CREATE TRIGGER refuse "
                                   "BEFORE %1 ON Detailed_list FOR EACH ROW EXECUTE FUNCTION "
                                   "refuse()")
                        .arg(QLatin1String(operation), QString::fromUtf8(kRefusal)));
            return;
        }
        db.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE %1 ON Detailed_list BEGIN "
                               "SELECT RAISE(ABORT, '%2'); END")
                    .arg(QLatin1String(operation), QString::fromUtf8(kRefusal)));
    }
    void stopRefusing() {
        db.exec(onServer() ? "DROP TRIGGER refuse ON Detailed_list" : "DROP TRIGGER refuse");
    }
};

INSTANTIATE_TEST_SUITE_P(SQLite, PersonsErrorTest, ::testing::Values(support::Engine::SQLite));
INSTANTIATE_TEST_SUITE_P(PostgreSQL, PersonsErrorTest,
                         ::testing::Values(support::Engine::PostgreSQL));

TEST_P(PersonsErrorTest, FailedAddStillResetsTheDetailAreaAndCanBeRetried) {
    refuse("INSERT");
    add(QStringLiteral("B2"), QStringLiteral("李四"));
    EXPECT_EQ(takeBoxes(), QString::fromUtf8(kRefusal)); // no success message
    EXPECT_EQ(storedPersons(), QStringLiteral("A1/张三/ZS"));
    EXPECT_EQ(listed(), QStringLiteral("A1"));
    EXPECT_EQ(groupCaptions(), QStringLiteral("基本信息,优点,缺点"));
    EXPECT_TRUE(formulaAndExportDisabled());
    EXPECT_EQ(dlg->basicInfoList()->GetItemCount(), 0);
    // What was typed is still there to try again.
    EXPECT_EQ(text(idc::Number), QStringLiteral("B2"));
    EXPECT_EQ(text(idc::Name), QStringLiteral("李四"));

    stopRefusing();
    clickButton(*dlg, idc::AddPerson);
    EXPECT_EQ(takeBoxes(), QStringLiteral("登记成功!"));
    EXPECT_EQ(storedPersons(), QStringLiteral("A1/张三/ZS|B2/李四/LS"));
    EXPECT_EQ(listed(), QStringLiteral("A1,B2"));
}

TEST_P(PersonsErrorTest, FailedModifyChangesNothingFurther) {
    refuse("UPDATE");
    modify(QStringLiteral("A1"), QStringLiteral("张小三"));
    EXPECT_EQ(takeBoxes(), QString::fromUtf8(kRefusal));
    EXPECT_EQ(storedPersons(), QStringLiteral("A1/张三/ZS"));
    EXPECT_EQ(listed(2), QStringLiteral("张三"));
    EXPECT_EQ(dlg->variables().strProjectName, QStringLiteral("A1")); // no reread
    EXPECT_EQ(text(idc::Number), QStringLiteral("A1"));
    EXPECT_EQ(groupCaptions(), QStringLiteral("张三基本信息,张三优点,张三缺点"));
}

TEST_P(PersonsErrorTest, DeleteBehindADroppedTableEndsAfterTheMessage) {
    db.exec(QStringLiteral("DROP TABLE Detailed_list"));
    ui::testing::setNextAnswer(ui::IDYES);
    doubleClickPerson(QStringLiteral("A1"));
    EXPECT_EQ(takeBoxes(), "是否确认删除？|" + db.missingTableError("Detailed_list"));
    EXPECT_EQ(listed(), QStringLiteral("A1"));
    EXPECT_EQ(dlg->variables().strProjectName, QStringLiteral("A1"));
    EXPECT_EQ(text(idc::Number), QStringLiteral("A1"));
    EXPECT_EQ(dlg->basicInfoList()->GetItemCount(), 1);
}

TEST_P(PersonsTest, AMissingTableIsReportedAndTheListStaysUsable) {
    db.exec(QStringLiteral("DROP TABLE Detailed_list"));
    openWorkspace();
    const QStringList boxes = takeBoxes().split(QLatin1Char('|'));
    EXPECT_TRUE(boxes.contains(db.missingTableError("Detailed_list")));
    EXPECT_EQ(countLine(), QStringLiteral("总行数：0"));
    EXPECT_TRUE(dlg->personList()->viewport()->updatesEnabled());

    // Each later use of the person list reports its own error and stores nothing.
    runQuery(QStringLiteral("张"));
    const QString queryBoxes = takeBoxes();
    EXPECT_FALSE(queryBoxes.isEmpty());
    EXPECT_FALSE(queryBoxes.contains(QLatin1Char('|'))) << queryBoxes.toStdString();
    EXPECT_TRUE(dlg->personList()->viewport()->updatesEnabled());
    add(QStringLiteral("A1"), QStringLiteral("张三"));
    const QString addBoxes = takeBoxes();
    EXPECT_FALSE(addBoxes.isEmpty());
    EXPECT_FALSE(addBoxes.contains(QStringLiteral("登记成功!")));
}

} // namespace
