// What the three detail lists of the selected person (basic information, strengths, weaknesses)
// share: the fill, the click that picks an entry, the refusals, modify only of the entry picked in
// that list for that person, and the delete by a double-click. Every case runs for each list on
// each engine. What only some lists do (the basic information's right double-click and free
// texts, the scored lists' scores and totals) is tested in test_basic_info.cpp and
// test_scored_lists.cpp.
#include "helpers/detail_list_fixture.h"
#include "ui/message_box.h"
#include <QByteArray>
#include <QStringList>
#include <utility>
#include <vector>

namespace {

using support::columnTexts;
using support::DetailList;
using support::kBasicInfo;
using support::kLists;
using support::kStrengths;
using support::kWeaknesses;
using support::listName;
using support::takeBoxes;

const QString kClickFirst = QStringLiteral("注意：请先单击列表中要修改或删除的行！");
const QString kDuplicate = QStringLiteral("注意：已存在此项名称，请输入新值！谢谢！");
const QString kDeleteQuestion = QStringLiteral("是否确认删除？");
const QString kAdded = QStringLiteral("添加成功!");

// A row as another program would store it; nullptr stands for NULL.
struct Entry {
    int key;
    const char* first;
    const char* second;
    const char* user = "tester";
    const char* person = "001";
};

QString literal(const char* text) {
    return text ? QStringLiteral("'%1'").arg(QString::fromUtf8(text)) : QStringLiteral("NULL");
}

// Each list on each engine, with rows seeded and read in any list's table.
class DetailListTest : public support::DetailListFixture {
protected:
    // Puts rows into `list` as another program would.
    void seedIn(const DetailList& list, const std::vector<Entry>& entries) {
        QStringList values;
        for (const Entry& e : entries) {
            QString value =
                QStringLiteral("(%1,%2,%3,%4,%5")
                    .arg(e.key)
                    .arg(literal(e.first), literal(e.second), literal(e.user), literal(e.person));
            if (list.marker)
                value += QLatin1Char(',') + QLatin1String(list.marker);
            values << value + QLatin1Char(')');
        }
        db.exec(QStringLiteral("INSERT INTO %1 (%2, %3, %4, user_name, project_name%5) VALUES ")
                    .arg(QLatin1String(list.table), QLatin1String(list.keyColumn),
                         QLatin1String(list.firstColumn), QLatin1String(list.secondColumn),
                         list.marker ? QStringLiteral(", Good_or_bad") : QString()) +
                values.join(QLatin1Char(',')));
    }
    void seed(const std::vector<Entry>& entries) { seedIn(ids(), entries); }
    // The two lists other than this one, in the workspace's order.
    std::vector<const DetailList*> otherLists() const {
        std::vector<const DetailList*> others;
        for (const DetailList* list : kLists) {
            if (QLatin1String(list->name) != QLatin1String(ids().name))
                others.push_back(list);
        }
        return others;
    }
    // One row of person 001 in each other list: keyed `key` where the list stores its rows in a
    // table of its own, `sameTableKey` where this list (or the other one) already holds `key`.
    void seedOtherLists(int key, int sameTableKey, const char* first, const char* second) {
        QStringList tablesHoldingKey{QLatin1String(ids().table)};
        for (const DetailList* other : otherLists()) {
            const bool taken = tablesHoldingKey.contains(QLatin1String(other->table));
            tablesHoldingKey << QLatin1String(other->table);
            seedIn(*other, {{taken ? sameTableKey : key, first, second}});
        }
    }
    // The count line of `n` rows whose scores add up to `total` (unused by a list without total).
    QString countText(int n, qint64 total) const {
        QString line = QStringLiteral("总行数：") + QString::number(n);
        if (ids().total)
            line += QStringLiteral("    总评分：") + QString::number(total);
        return line;
    }
    // What the list's placeholders (`formula`) read for `n` rows adding up to `total`.
    QString formulaValue(int n, qint64 total) const {
        QString value = QString::number(n);
        if (ids().total)
            value += QLatin1Char('+') + QString::number(total);
        return value;
    }
    // Every row of a list's table as "user/person/first=second", and "/marker" where two lists
    // share the table, in key order.
    QString storedIn(const DetailList& list) const {
        QString marker;
        if (list.marker)
            marker = QStringLiteral("||'/'||coalesce(CAST(Good_or_bad AS TEXT),'NULL')");
        return db.query(QStringLiteral("SELECT coalesce(user_name,'NULL')||'/'||"
                                       "coalesce(project_name,'NULL')||'/'||"
                                       "coalesce(%1,'NULL')||'='||"
                                       "coalesce(CAST(%2 AS TEXT),'NULL')%3 FROM %4 ORDER BY %5")
                            .arg(QLatin1String(list.firstColumn), QLatin1String(list.secondColumn),
                                 marker, QLatin1String(list.table), QLatin1String(list.keyColumn)));
    }
    QString stored() const { return storedIn(ids()); }
    // The rows of both tables.
    QString notebook() const { return storedIn(kBasicInfo) + u'#' + storedIn(kStrengths); }
    // Rows of this list in the stored form: "user/person/first=second", joined by "|".
    QString rows(const char* form) const {
        QStringList parts = QString::fromUtf8(form).split(QLatin1Char('|'));
        if (ids().marker) {
            for (QString& part : parts)
                part += QLatin1Char('/') + QLatin1String(ids().marker);
        }
        return parts.join(QLatin1Char('|'));
    }
};

INSTANTIATE_TEST_SUITE_P(SQLite, DetailListTest,
                         ::testing::Combine(::testing::Values(support::Engine::SQLite),
                                            ::testing::Values(kBasicInfo, kStrengths, kWeaknesses)),
                         listName);
INSTANTIATE_TEST_SUITE_P(PostgreSQL, DetailListTest,
                         ::testing::Combine(::testing::Values(support::Engine::PostgreSQL),
                                            ::testing::Values(kBasicInfo, kStrengths, kWeaknesses)),
                         listName);

TEST_P(DetailListTest, ReadListsTheSelectedPersonsRowsOfThisListNumberedAndCounted) {
    seedPersons();
    seed({{1, "S1", "5"},
          {3, "S2", "10"},
          {4, "P", "100", "tester", "002"},
          {5, "U", "1000", "other"},
          {6, "Q", "10000", "tester", "0010"}});
    seedOtherLists(2, 7, "W", "7");
    openFor();
    EXPECT_EQ(columnTexts(list(), 0), QStringLiteral("01,02"));
    EXPECT_EQ(firsts(), QStringLiteral("S1,S2"));
    EXPECT_EQ(seconds(), QStringLiteral("5,10"));
    EXPECT_EQ(columnTexts(list(), 3), QStringLiteral("tester,tester"));
    EXPECT_EQ(columnTexts(list(), 4), QStringLiteral("1,3"));
    EXPECT_EQ(columnTexts(list(), 5), QStringLiteral("001,001"));
    EXPECT_EQ(countLine(), countText(2, 15));
    EXPECT_EQ(count(), 2);
    if (ids().total) {
        EXPECT_EQ(dlg->variables().*ids().total, 15);
    }
}

TEST_P(DetailListTest, RowHundredSortsBetweenTenAndEleven) {
    seedPersons();
    std::vector<QByteArray> firstTexts;
    for (int i = 1; i <= 100; ++i)
        firstTexts.push_back("T" + QByteArray::number(i));
    std::vector<Entry> entries;
    for (int i = 1; i <= 100; ++i)
        entries.push_back({i, firstTexts[i - 1].constData(), "1"});
    seed(entries);
    openFor();
    EXPECT_EQ(list()->GetItemText(0, 0), QStringLiteral("01"));
    EXPECT_EQ(list()->GetItemText(9, 0), QStringLiteral("10"));
    EXPECT_EQ(list()->GetItemText(10, 1), QStringLiteral("T100"));
    EXPECT_EQ(list()->GetItemText(11, 1), QStringLiteral("T11"));
    EXPECT_EQ(countLine(), countText(100, 100));
}

TEST_P(DetailListTest, RowsWithANullOwnerAreNotListedAndANullTextShowsEmpty) {
    seedPersons();
    seed({{1, "X", "1", nullptr, "001"},
          {2, "X", "1", "tester", nullptr},
          {4, nullptr, "3"},
          {5, "B", nullptr},
          {6, "C", "4"}});
    openFor();
    EXPECT_EQ(firsts(), QStringLiteral(",B,C"));
    EXPECT_EQ(seconds(), QStringLiteral("3,,4"));
    EXPECT_EQ(countLine(), countText(3, 7));
    EXPECT_EQ(count(), 3);
}

TEST_P(DetailListTest, AddOrModifyWithAnEmptyFieldIsRefused) {
    const std::pair<const char*, const char*> cases[] = {{"", "1"}, {"c", ""}, {"", ""}};
    seedPersons();
    seed({{1, "old", "1"}});
    openFor();
    clickEntry(QStringLiteral("old"));
    for (const auto& [first, second] : cases) {
        SCOPED_TRACE(std::string(first) + "/" + second);
        add(QString::fromLatin1(first), QString::fromLatin1(second));
        EXPECT_EQ(takeBoxes(), QString::fromUtf8(ids().emptyOnAdd));
        EXPECT_EQ(dlg->FocusId(), ids().firstEdit);
        modify(QString::fromLatin1(first), QString::fromLatin1(second));
        EXPECT_EQ(takeBoxes(), QString::fromUtf8(ids().emptyOnModify));
        EXPECT_EQ(stored(), rows("tester/001/old=1"));
    }
}

TEST_P(DetailListTest, WithNoPersonSelectedAddAndModifyDoNothingAndShowNothing) {
    seedPersons();
    seed({{1, "old", "1"}});
    struct Case {
        const char* what;
        bool pickFirst; // select 001 and pick its entry, then end the selection
    };
    for (const Case c : {Case{"at start", false}, Case{"after the selection ended", true}}) {
        SCOPED_TRACE(c.what);
        openWorkspace();
        if (c.pickFirst) {
            selectPerson(QStringLiteral("001"));
            clickEntry(QStringLiteral("old"));
            addPerson(QStringLiteral("003"), QStringLiteral("D")); // ends the selection
        }
        takeBoxes();
        ASSERT_TRUE(dlg->variables().strProjectName.isEmpty());
        // The entry controls may be disabled: the texts are set and the handlers run directly.
        dlg->SetDlgItemText(ids().firstEdit, QStringLiteral("new"));
        dlg->SetDlgItemText(ids().secondEdit, QStringLiteral("5"));
        dlg->dispatch(ui::Event::Clicked, ids().add);
        dlg->dispatch(ui::Event::Clicked, ids().modify);
        EXPECT_EQ(takeBoxes(), QString());
        EXPECT_EQ(stored(), rows("tester/001/old=1"));
        EXPECT_EQ(list()->GetItemCount(), 0);
    }
}

TEST_P(DetailListTest, ADuplicateIsRefusedOnlyInTheSameListOfTheSamePersonOfTheSameUser) {
    struct Case {
        const char* what;
        const char* person;
        const char* first;
        bool refused;
    };
    const Case cases[] = {
        {"same list, same person", "001", "S", true}, {"another person", "002", "S", false},
        {"another user's entry", "001", "U", false},  {"the other lists' entry", "001", "W", false},
        {"differs in case", "001", "s", false},       {"differs by a blank", "001", "S ", false},
    };
    seedPersons();
    seed({{1, "S", "1"}, {2, "U", "1", "other"}});
    seedOtherLists(3, 4, "W", "1");
    const QString tableCount = QStringLiteral("SELECT count(*) FROM ") + ids().table;
    const int before = db.query(tableCount).toInt();
    openWorkspace();
    int added = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        selectPerson(QString::fromUtf8(c.person));
        const int listed = list()->GetItemCount();
        takeBoxes();
        add(QString::fromUtf8(c.first), QStringLiteral("2"));
        EXPECT_EQ(takeBoxes(), c.refused ? kDuplicate : kAdded);
        EXPECT_EQ(list()->GetItemCount(), listed + (c.refused ? 0 : 1));
        added += c.refused ? 0 : 1;
    }
    EXPECT_EQ(db.query(tableCount), QString::number(before + added));
}

TEST_P(DetailListTest, ClickPutsTheRowIntoTheEditsAndTheEmptyPartChangesNothing) {
    seedPersons();
    seed({{1, "A", "1"}, {2, "B", "22"}});
    openFor();
    clickEntry(QStringLiteral("B"));
    EXPECT_EQ(text(ids().firstEdit), QStringLiteral("B"));
    EXPECT_EQ(text(ids().secondEdit), QStringLiteral("22"));
    EXPECT_EQ(dlg->pickedKey(), 1);
    typeEntry(QStringLiteral("typed"), QStringLiteral("3"));
    support::clickEmptyPart(list());
    EXPECT_EQ(text(ids().firstEdit), QStringLiteral("typed"));
    EXPECT_EQ(dlg->pickedKey(), 1);
}

TEST_P(DetailListTest, ModifyChangesNothingUnlessTheRowWasPickedInThisListForThisPerson) {
    // What happens between the click on A and the modify.
    enum class Since { NoClick, OtherListClick, OtherPerson, OtherPersonAndBack, RowDeleted };
    struct Case {
        std::string what;
        Since since;
        const DetailList* other = nullptr; // the list clicked last
    };
    std::vector<Case> cases{{"no click yet", Since::NoClick}}; // the key starts as A's, 1
    // Each other list's row has the key of B where its table allows.
    for (const DetailList* other : otherLists())
        cases.push_back({std::string("the last click was in the ") + other->name + " list",
                         Since::OtherListClick, other});
    cases.push_back({"another person was selected", Since::OtherPerson});
    cases.push_back(
        {"another person was selected and then this one again", Since::OtherPersonAndBack});
    cases.push_back({"the row was deleted", Since::RowDeleted});
    seedPersons();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        db.exec("DELETE FROM Content_list; DELETE FROM Score_table");
        seed({{1, "A", "1"}, {2, "B", "2"}, {4, "X", "4", "tester", "002"}});
        seedOtherLists(2, 3, "W", "3");
        openFor();
        if (c.since != Since::NoClick)
            clickEntry(QStringLiteral("A"));
        switch (c.since) {
        case Since::NoClick:
            break;
        case Since::OtherListClick:
            support::clickVisibleRow(listOf(*c.other), 0);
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
            doubleClickEntry(QStringLiteral("A"));
            break;
        }
        const QString before = notebook(); // without A in the last case
        takeBoxes();
        modify(QStringLiteral("changed"), QStringLiteral("99"));
        EXPECT_EQ(takeBoxes(), kClickFirst);
        EXPECT_EQ(notebook(), before);
        dlg.reset();
    }
}

TEST_P(DetailListTest, ModifyOnAnEmptyTableSaysTheTableIsEmpty) {
    seedPersons();
    openFor();
    modify(QStringLiteral("c"), QStringLiteral("1"));
    EXPECT_EQ(takeBoxes(), QStringLiteral("表内数据为空"));
    EXPECT_EQ(stored(), QString());
}

TEST_P(DetailListTest, DoubleClickAsksAndDeletesAsTheCheckBoxAllows) {
    struct Case {
        const char* what;
        bool hideInput;
        int answer;
        bool asks;
        bool deletes;
    };
    const Case cases[] = {
        {"Yes", false, ui::IDYES, true, true},
        {"No", false, ui::IDNO, true, false},
        {"while hiding the inputs", true, ui::IDYES, false, false},
    };
    seedPersons();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        db.exec(QStringLiteral("DELETE FROM ") + ids().table);
        seed({{1, "A", "1"}, {2, "B", "2"}});
        openWorkspace();
        if (c.hideInput) // the user's click, which empties the lists until a person is selected
            support::clickCheckBox(*dlg, idc::HideInput);
        ASSERT_EQ(dlg->IsDlgButtonChecked(idc::HideInput), c.hideInput);
        selectPerson(QStringLiteral("001"));
        const QString display = text(idc::FormulaDisplay);
        setFormulaQuietly(QString::fromLatin1(ids().formula) + QStringLiteral("+0"));
        ui::testing::reset(); // an answer a case did not use must not reach the next one
        ui::testing::setNextAnswer(c.answer);
        doubleClickEntry(QStringLiteral("B"));
        EXPECT_EQ(takeBoxes(), c.asks ? kDeleteQuestion : QString());
        EXPECT_EQ(stored(),
                  c.deletes ? rows("tester/001/A=1") : rows("tester/001/A=1|tester/001/B=2"));
        EXPECT_EQ(firsts(), c.deletes ? QStringLiteral("A") : QStringLiteral("A,B"));
        EXPECT_EQ(countLine(), c.deletes ? countText(1, 1) : countText(2, 3));
        EXPECT_EQ(count(), c.deletes ? 1 : 2);
        const bool refreshes = c.deletes || (c.asks && ids().refreshesWhenKept);
        EXPECT_EQ(text(idc::FormulaDisplay).endsWith(QStringLiteral("+0")), refreshes);
        EXPECT_EQ(text(idc::FormulaDisplay), !refreshes ? display
                                             : c.deletes
                                                 ? formulaValue(1, 1) + QStringLiteral("+0")
                                                 : formulaValue(2, 3) + QStringLiteral("+0"));
        dlg.reset();
    }
}

TEST_P(DetailListTest, TheQuestionHasItsCaptionAndNoIcon) {
    seedPersons();
    seed({{1, "A", "1"}});
    openFor();
    doubleClickEntry(QStringLiteral("A"));
    ASSERT_EQ(ui::testing::boxes().size(), 1u);
    const ui::testing::BoxRecord& box = ui::testing::boxes().front();
    EXPECT_EQ(box.text, kDeleteQuestion);
    EXPECT_EQ(box.caption, QStringLiteral("温馨提示!"));
    EXPECT_EQ(box.buttons, int(ui::MB_YESNO));
    EXPECT_EQ(box.icon, int(ui::NoIcon));
}

TEST_P(DetailListTest, DeletingTheLastRowOfTheTableLeavesCountsOfZero) {
    seedPersons();
    seed({{1, "A", "5"}});
    openFor();
    ui::testing::setNextAnswer(ui::IDYES);
    doubleClickEntry(QStringLiteral("A"));
    EXPECT_EQ(stored(), QString());
    EXPECT_EQ(list()->GetItemCount(), 0);
    EXPECT_EQ(countLine(), countText(0, 0));
    EXPECT_EQ(count(), 0);
    if (ids().total) {
        EXPECT_EQ(dlg->variables().*ids().total, 0);
    }
}

// Changing the person's name ends the selection (the person list is read again) while the lists
// keep showing the person's entries: a listed entry picked then is deleted after the user's yes,
// and nothing else is; the read that follows lists what the selection, now none, holds.
TEST_P(DetailListTest, AnEntryListedAfterThePersonWasRenamedIsDeletedAfterYes) {
    seedPersons();
    seed({{1, "A", "1"}, {2, "B", "2"}});
    seedIn(ids(), {{3, "B", "3", "tester", "002"}, {4, "B", "4", "other", "001"}});
    openFor();
    support::typeInto(*dlg, idc::Name, QStringLiteral("甲乙"));
    support::clickButton(*dlg, idc::ModifyPerson);
    ASSERT_EQ(takeBoxes(), QString());
    ASSERT_EQ(dlg->variables().strProjectName, QString())
        << "the change of the name ended no selection";
    ASSERT_EQ(firsts(), QStringLiteral("A,B"));
    ui::testing::setNextAnswer(ui::IDYES);
    doubleClickEntry(QStringLiteral("B"));
    EXPECT_EQ(takeBoxes(), kDeleteQuestion);
    EXPECT_EQ(stored(), rows("tester/001/A=1|tester/002/B=3|other/001/B=4"));
    EXPECT_EQ(list()->GetItemCount(), 0);
    EXPECT_EQ(count(), 0);
}

} // namespace
