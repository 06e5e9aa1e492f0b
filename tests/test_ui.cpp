// The dialog layer with real widgets: events of the controls, keyboard processing, data exchange,
// modal runs, the templates of the program and the seams.
#include "res/resources.h"
#include "ui/control_kind.h"
#include "ui/dialog.h"
#include "ui/message_box.h"
#include "ui/platform.h"
#include "ui/server_wait.h"
#include "ui/testing.h"
#include <QApplication>
#include <QDir>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

using ui::Event;
using ui::Kind;
using Log = std::vector<std::string>;

// The tests compare log entries such as "Change:10", so these numbers also stand as text in the
// expected logs. Each id must stay distinct within kTemplate, because handlers and lookups find a
// control by its id alone.
constexpr int kEdit1 = 10, kEdit2 = 11, kButton = 12, kCheck = 13, kList = 14, kListBox = 15,
              kStatic = 16;

// Order matters here. ChildOrderIsTheTemplateOrder walks this array beside the created children,
// and kEdit1 has to stay the first entry with TabStop, since OnInitDialogFocusesTheFirstTabStop
// expects the focus there. SortAscending gives kList the ordering that the list view tests rely
// on.
constexpr ui::ControlTemplate kControls[] = {
    {ui::IDC_STATIC, Kind::GroupBox, "组", 2, 2, 240, 56, 0},
    {ui::IDC_STATIC, Kind::Static, "标签：", 6, 14, 40, 8, 0},
    {kEdit1, Kind::Edit, "", 50, 12, 60, 12, ui::AutoHScroll | ui::TabStop},
    {kEdit2, Kind::Edit, "", 50, 26, 60, 12, ui::AutoHScroll | ui::TabStop},
    {kButton, Kind::PushButton, "按钮", 6, 40, 40, 14, ui::TabStop},
    {kCheck, Kind::CheckBox, "选项", 50, 42, 60, 10, ui::TabStop},
    {kList, Kind::ListView, "", 6, 64, 150, 90, ui::Report | ui::SortAscending | ui::TabStop},
    {kListBox, Kind::ListBox, "", 160, 64, 80, 60, ui::Border | ui::Notify | ui::TabStop},
    {kStatic, Kind::Static, "说明", 160, 130, 80, 20, 0},
};

// The size has to hold every control in dialog units: the lowest one, kList, ends at 64 + 90 = 154
// of 165, and the rightmost ones at 160 + 80 = 240 of 250. That leaves a free strip on which the
// double-click test finds bare background.
constexpr ui::DialogTemplate kTemplate{.id = 900,
                                       .cx = 250,
                                       .cy = 165,
                                       .font = "宋体",
                                       .pointSize = 9,
                                       .caption = "测试",
                                       .systemMenu = true,
                                       .taskbar = false,
                                       .modalFrame = true,
                                       .controls = kControls};

// Gives the word that starts a log entry. The switch has no default, so a compiler that checks
// enum switches can report an event added without a name; a value outside the enum falls through
// to "?".
std::string eventName(Event e) {
    switch (e) {
    case Event::Clicked:
        return "Clicked";
    case Event::Change:
        return "Change";
    case Event::NmClick:
        return "NmClick";
    case Event::NmDblClk:
        return "NmDblClk";
    case Event::NmRClick:
        return "NmRClick";
    case Event::NmRDblClk:
        return "NmRDblClk";
    case Event::SelChange:
        return "SelChange";
    case Event::LbDblClk:
        return "LbDblClk";
    }
    return "?";
}

// A dialog that logs every event of the message map and every virtual the layer calls.
class Recorder : public ui::Dialog {
public:
    // Registers one handler for each pair of event and control, whether or not that kind of
    // control can raise the event, so an unexpected notification shows up in the log as well. The
    // id is captured by value because the loop variable is gone when a handler runs.
    explicit Recorder(const ui::DialogTemplate& t = kTemplate) : Dialog(t) {
        for (const ui::ControlTemplate& c : t.controls)
            for (Event e : {Event::Clicked, Event::Change, Event::NmClick, Event::NmDblClk,
                            Event::NmRClick, Event::NmRDblClk, Event::SelChange, Event::LbDblClk})
                on(e, c.id, [this, e, id = c.id] {
                    // Entries read "Clicked:12", or "NmClick:14 sel=1" for a list view, with
                    // sel=-1 when no row is selected. Reading the selection inside the handler is
                    // what lets the tests prove that it changed before the notification.
                    std::string entry = eventName(e) + ":" + std::to_string(id);
                    // List events also say which row is selected when the handler runs.
                    if (ui::ListView* lv = listView(id))
                        entry += " sel=" + std::to_string(lv->GetFirstSelectedItem());
                    log.push_back(entry);
                });
    }

    // One function serves both directions: UpdateData(false) carries the members to the controls
    // and UpdateData(true) carries them back. kEdit2 takes no part, so its text never reaches a
    // member.
    void DoDataExchange(ui::DataExchange& dx) override {
        dx.text(kEdit1, m_edit);
        dx.text(kStatic, m_static);
    }
    // The message is recorded before consume is asked, so consumed keys are counted too. Testing
    // consume first matters because calling an empty std::function throws; without one, every
    // message goes on to the normal processing.
    bool PreTranslateMessage(ui::Message& msg) override {
        messages.push_back(msg);
        return consume && consume(msg);
    }
    // Logged before the base runs, so the entry precedes whatever the base causes. In a modal run
    // the base exchanges the data and ends the run with IDOK.
    void OnOK() override {
        log.push_back("OnOK");
        Dialog::OnOK();
    }
    void OnCancel() override {
        log.push_back("OnCancel");
        Dialog::OnCancel();
    }
    void OnTimer(int id) override { log.push_back("OnTimer:" + std::to_string(id)); }
    void OnLButtonDblClk(QPoint) override { log.push_back("OnLButtonDblClk"); }
    // Moves are counted instead of logged: their number is not fixed, and entries for them would
    // upset the tests that compare the whole log.
    void OnMouseMove(QPoint) override { ++moves; }

    Log log;
    std::vector<ui::Message> messages;
    // Left empty by default; a test sets it to swallow chosen messages by returning true.
    std::function<bool(const ui::Message&)> consume;
    QString m_edit, m_static;
    int moves = 0;
};

// GoogleTest builds a new fixture for each test, so every test starts with its own dialog, empty
// controls and an empty log. The dialog is shown without a modal run, which lets the test body
// drive it directly.
class UiTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The seams keep their state outside the dialog, so leftovers of an earlier test, such as
        // queued answers, are dropped before the window comes up.
        ui::testing::reset();
        d.show();
        d.activateWindow();
        // Focus and keyboard tests need an active window. A failed assertion here makes GoogleTest
        // skip the test body, so they don't fail later with misleading logs.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    }
    void TearDown() override { ui::testing::reset(); }

    // Press, release, double-click press and release, as a real double-click arrives.
    static void doubleClick(QWidget* w, QPoint pos, Qt::MouseButton button = Qt::LeftButton) {
        // The widget form of mouseDClick delivers only the double-click event itself, so the first
        // click and the last release are sent separately to complete the sequence.
        QTest::mouseClick(w, button, {}, pos);
        QTest::mouseDClick(w, button, {}, pos);
        QTest::mouseRelease(w, button, {}, pos);
    }
    // Rows land in sorted order, not in the order given: {"10", "11", "10"} becomes 10, 10, 11.
    // Each call also inserts two more columns in front and leaves old rows in place, so a test
    // that fills the same list twice has to empty it first.
    ui::ListView* filledList(const QStringList& rows) {
        ui::ListView* lv = d.listView(kList);
        lv->InsertColumn(0, QStringLiteral("序号"), 60);
        lv->InsertColumn(1, QStringLiteral("名称"), 100);
        for (const QString& r : rows)
            lv->InsertItem(r);
        return lv;
    }
    // The point is in viewport coordinates, so the mouse event has to go to lv->viewport() or be
    // mapped first. The row must exist.
    QPoint rowCenter(ui::ListView* lv, int row) {
        return lv->visualItemRect(lv->topLevelItem(row)).center();
    }

    Recorder d;
};

// ---- edits and check boxes -----------------------------------------------------------------

TEST_F(UiTest, EditRaisesChangeForEveryCodeSetAndEveryTypedCharacter) {
    // Three changes by code and two typed characters make the five entries below. Setting an empty
    // text counts like any other.
    d.SetDlgItemText(kEdit1, QStringLiteral("abc"));
    d.SetDlgItemText(kEdit1, QStringLiteral("abc")); // the same text raises it again
    d.edit(kEdit1)->SetWindowText(QString());
    d.SetFocusTo(kEdit2);
    QTest::keyClicks(d.edit(kEdit2), QStringLiteral("xy"));
    EXPECT_EQ(d.log, (Log{"Change:10", "Change:10", "Change:10", "Change:11", "Change:11"}));
    EXPECT_EQ(d.GetDlgItemText(kEdit2), QStringLiteral("xy"));
}

// The two calls from code must leave the log empty and the box unchecked, so that the single click
// both raises the one Clicked and ends in the checked state.
TEST_F(UiTest, CheckBoxRaisesClickedOnlyForTheUsersClick) {
    d.CheckDlgButton(kCheck, true);
    d.CheckDlgButton(kCheck, false);
    EXPECT_TRUE(d.log.empty());
    QTest::mouseClick(d.checkBox(kCheck), Qt::LeftButton);
    EXPECT_EQ(d.log, (Log{"Clicked:13"}));
    EXPECT_TRUE(d.IsDlgButtonChecked(kCheck));
}

// ---- list view -----------------------------------------------------------------------------

TEST_F(UiTest, ListViewKeepsRowsOrderedByColumnZeroAsPlainText) {
    struct Case {
        QStringList inserted;
        QStringList expected;
    };
    // Texts compare character by character, not as numbers: "100" precedes "11" because '0' comes
    // before '1' in the second place, and "9" follows them all. Capitals sort before small
    // letters, so "B" precedes "a".
    const Case cases[] = {
        {{"01", "02", "10", "11", "100"}, {"01", "02", "10", "100", "11"}},
        {{"11", "10", "100", "9"}, {"10", "100", "11", "9"}},
        {{"b", "B", "a", "A"}, {"A", "B", "a", "b"}},
    };
    // The same with the redraw off during the fill, as the dialogs fill their lists; the texts
    // set on the returned row must stay with that row.
    for (const bool batched : {false, true}) {
        // The same list serves all six passes, three cases with the redraw on and three with it
        // off, hence the emptying at the start of each.
        for (const Case& c : cases) {
            ui::ListView* lv = d.listView(kList);
            lv->DeleteAllItems();
            lv->SetRedraw(!batched);
            // The returned row is used at once because a later insertion can shift it: "10"
            // inserted after "11" takes row 0 and pushes "11" to row 1. The "!" suffix ties each
            // second text to its own first text. No column is inserted here, yet both texts must
            // be kept.
            for (const QString& text : c.inserted)
                lv->SetItemText(lv->InsertItem(text), 1, text + QLatin1Char('!'));
            lv->SetRedraw(true);
            QStringList order;
            for (int r = 0; r < lv->GetItemCount(); ++r) {
                order << lv->GetItemText(r, 0);
                EXPECT_EQ(lv->GetItemText(r, 1), lv->GetItemText(r, 0) + QLatin1Char('!'));
            }
            EXPECT_EQ(order, c.expected)
                << c.inserted.join(',').toStdString() << (batched ? " (redraw off)" : "");
            // Asks Qt's own count as well, so the rows must really be in the widget after the
            // redraw is on again and not just be reported by GetItemCount.
            EXPECT_EQ(lv->topLevelItemCount(), c.expected.size());
        }
    }
}

// The list goes from 10, 10, 11 to 10, 10, 100, 11, then 10, 10, 10, 100, 11, and at last 0, 10,
// 10, 10, 100, 11. An equal text goes behind its equals, which keeps rows with the same number in
// order of insertion.
TEST_F(UiTest, ListViewInsertReturnsTheRowWhereTheItemLandedAfterEqualTexts) {
    ui::ListView* lv = filledList({"10", "11", "10"});
    // Marks the two equal rows so that they can be told apart after the insertions have moved them
    // to rows 1 and 2.
    lv->SetItemText(0, 1, QStringLiteral("first"));
    lv->SetItemText(1, 1, QStringLiteral("second"));
    EXPECT_EQ(lv->InsertItem(QStringLiteral("100")), 2);
    EXPECT_EQ(lv->InsertItem(QStringLiteral("10")), 2); // after both existing "10"s
    EXPECT_EQ(lv->InsertItem(QStringLiteral("0")), 0);
    EXPECT_EQ(lv->GetItemText(1, 1), QStringLiteral("first"));
    EXPECT_EQ(lv->GetItemText(2, 1), QStringLiteral("second"));
    EXPECT_EQ(lv->GetItemCount(), 6);
}

// A list view keeps the pictures of its scroll bars; each must still look as the style draws a
// scroll bar in the same state, after every change of the rows and of the scroll position.
TEST_F(UiTest, ListViewScrollBarsLookAsTheStyleDrawsThem) {
    // Sixty rows and a column 900 wide overflow the view in both directions, so both scroll bars
    // have something to scroll.
    QStringList rows;
    for (int i = 0; i < 60; ++i)
        rows << QString::number(100 + i);
    ui::ListView* lv = filledList(rows);
    lv->InsertColumn(2, QStringLiteral("宽"), 900);
    // Builds a fresh scroll bar with the same geometry and values and compares the two pixel by
    // pixel. A stale picture kept by the list view would differ from it.
    const auto expectDrawnAsStyle = [](QScrollBar* bar) {
        // In the same window, so that it is drawn with the same palette and state.
        QScrollBar plain(bar->orientation(), bar->window());
        plain.setGeometry(QRect(QPoint(0, 0), bar->size()));
        // The range has to be set before the value, since a new scroll bar runs from 0 to 99 and
        // would clamp a larger value.
        plain.setRange(bar->minimum(), bar->maximum());
        plain.setPageStep(bar->pageStep());
        plain.setSingleStep(bar->singleStep());
        plain.setValue(bar->value());
        EXPECT_EQ(bar->grab().toImage(), plain.grab().toImage())
            << bar->orientation() << " at " << bar->value();
    };
    // The changes build on each other and must stay in this order: as filled, scrolled down,
    // scrolled right, emptied, then refilled with the redraw off. The first one does nothing, so
    // the starting state is checked too.
    for (const auto& change : std::vector<std::function<void()>>{
             [] {}, [lv] { lv->scrollToBottom(); },
             [lv] { lv->horizontalScrollBar()->setValue(lv->horizontalScrollBar()->maximum()); },
             [lv] { lv->DeleteAllItems(); },
             [lv] {
                 lv->SetRedraw(false);
                 for (int i = 0; i < 30; ++i)
                     lv->InsertItem(QString::number(i));
                 lv->SetRedraw(true);
             }}) {
        change();
        // Lets pending layout work finish, so that the bars have their new ranges before they are
        // compared.
        QApplication::processEvents();
        for (QScrollBar* bar : {lv->horizontalScrollBar(), lv->verticalScrollBar()})
            expectDrawnAsStyle(bar);
    }
    // Confirms that the refilled list still needs its vertical bar, so the last comparison was of
    // a bar on the screen.
    EXPECT_TRUE(lv->verticalScrollBar()->isVisible());
}

TEST_F(UiTest, EmptyingAListViewShowsTheNextRowsFromTheFirstAndKeepsTheColumnsScrolled) {
    QStringList rows;
    for (int i = 0; i < 60; ++i)
        rows << QString::number(100 + i);
    ui::ListView* lv = filledList(rows);
    lv->InsertColumn(2, QStringLiteral("宽"), 900);
    // The scroll ranges follow from the layout, which has to be brought up to date before
    // scrolling to their ends.
    QApplication::processEvents();
    lv->scrollToBottom();
    lv->horizontalScrollBar()->setValue(lv->horizontalScrollBar()->maximum());
    const int columnsAt = lv->horizontalScrollBar()->value();
    // Both positions must really have left 0. Otherwise the checks at the end would pass even if
    // emptying the list had no effect on the rows or reset the columns.
    ASSERT_GT(columnsAt, 0);
    ASSERT_GT(lv->verticalScrollBar()->value(), 0);
    lv->DeleteAllItems();
    lv->SetRedraw(false);
    for (int i = 0; i < 30; ++i)
        lv->InsertItem(QString::number(i));
    lv->SetRedraw(true);
    QApplication::processEvents();
    // The two directions differ on purpose: new rows are read from the top, while the horizontal
    // position is the same as before the emptying.
    EXPECT_EQ(lv->verticalScrollBar()->value(), 0);
    EXPECT_EQ(lv->horizontalScrollBar()->value(), columnsAt);
    EXPECT_EQ(lv->GetItemCount(), 30);
    EXPECT_EQ(lv->GetItemText(0, 0), QStringLiteral("0"));
}

// Two ways of counting columns meet here. The methods with a capital, such as ColumnCount and
// GetItemText, include hidden columns; Qt's columnCount, columnWidth and text(n) see only the
// shown ones. Mixing up their indexes reads the wrong column as soon as a hidden one comes first.
TEST_F(UiTest, ListViewColumnsOfWidthZeroAreHidden) {
    ui::ListView* lv = d.listView(kList);
    EXPECT_EQ(lv->InsertColumn(0, QStringLiteral("序号"), 42), 0);
    EXPECT_EQ(lv->InsertColumn(1, QStringLiteral("隐藏1"), 0), 1);
    EXPECT_EQ(lv->ColumnCount(), 2);
    EXPECT_EQ(lv->ColumnWidth(0), 42);
    EXPECT_EQ(lv->ColumnWidth(1), 0);
    EXPECT_EQ(lv->ColumnHeading(1), QStringLiteral("隐藏1"));
    // The view shows the first column only; the hidden one's texts stay readable.
    EXPECT_EQ(lv->columnCount(), 1);
    EXPECT_EQ(lv->columnWidth(0), 42);
    const int row = lv->InsertItem(QStringLiteral("01"));
    lv->SetItemText(row, 1, QStringLiteral("key"));
    EXPECT_EQ(lv->GetItemText(row, 1), QStringLiteral("key"));
    EXPECT_EQ(lv->topLevelItem(row)->text(0), QStringLiteral("01"));
}

// The columns end up as 标题, 隐藏0, 序号, 隐藏1. "01" therefore moves from column 0 to 1 and then to 2,
// and "key" from 1 to 2 and then to 3, while the new columns read as empty.
TEST_F(UiTest, AColumnInsertedBeforeOthersMovesTheirTextsHiddenOrNot) {
    ui::ListView* lv = d.listView(kList);
    lv->InsertColumn(0, QStringLiteral("序号"), 42);
    lv->InsertColumn(1, QStringLiteral("隐藏1"), 0);
    const int row = lv->InsertItem(QStringLiteral("01"));
    lv->SetItemText(row, 1, QStringLiteral("key"));
    lv->InsertColumn(0, QStringLiteral("标题"), 50);
    lv->InsertColumn(1, QStringLiteral("隐藏0"), 0);
    EXPECT_EQ(lv->ColumnCount(), 4);
    EXPECT_EQ(lv->columnCount(), 2);
    EXPECT_EQ(lv->GetItemText(row, 0), QString());
    EXPECT_EQ(lv->GetItemText(row, 1), QString());
    EXPECT_EQ(lv->GetItemText(row, 2), QStringLiteral("01"));
    EXPECT_EQ(lv->GetItemText(row, 3), QStringLiteral("key"));
    // Among Qt's visible columns 序号 is only the second, after 标题, so the text at index 2 above is
    // found at index 1 here.
    EXPECT_EQ(lv->topLevelItem(row)->text(1), QStringLiteral("01"));
    EXPECT_EQ(lv->ColumnWidth(2), 42);
    EXPECT_EQ(lv->ColumnHeading(2), QStringLiteral("序号"));
}

TEST_F(UiTest, ClickOnTheEmptyPartOfAListViewClearsTheSelectionBeforeNmClick) {
    ui::ListView* lv = filledList({"01", "02"});
    QTest::mouseClick(lv->viewport(), Qt::LeftButton, {}, rowCenter(lv, 1));
    // A point 5 pixels above the lower edge, below both rows. The assertion after it makes sure
    // that no item lies there, whatever the font's row height.
    const QPoint empty(10, lv->viewport()->height() - 5);
    ASSERT_EQ(lv->itemAt(empty), nullptr);
    QTest::mouseClick(lv->viewport(), Qt::LeftButton, {}, empty);
    // The second entry says sel=-1, so the selection was already gone when the handler ran. A
    // handler can take -1 as a click beside the rows.
    EXPECT_EQ(d.log, (Log{"NmClick:14 sel=1", "NmClick:14 sel=-1"}));
}

TEST_F(UiTest, DoubleClickOnAListViewRowRaisesNmClickThenNmDblClkOnce) {
    struct Case {
        Qt::MouseButton button;
        Log expected;
    };
    const Case cases[] = {
        {Qt::LeftButton, {"NmClick:14 sel=1", "NmDblClk:14 sel=1"}},
        {Qt::RightButton, {"NmRClick:14 sel=1", "NmRDblClk:14 sel=1"}},
    };
    for (const Case& c : cases) {
        ui::ListView* lv = d.listView(kList);
        // Removes the rows of the previous pass. The log is cleared after that, so only the mouse
        // events of this pass are compared.
        lv->DeleteAllItems();
        d.log.clear();
        filledList({"01", "02", "03"});
        // The second press must not raise another NmClick: four mouse events give exactly two
        // entries, and the row is already selected in the first.
        doubleClick(lv->viewport(), rowCenter(lv, 1), c.button);
        EXPECT_EQ(d.log, c.expected);
    }
}

TEST_F(UiTest, RealDoubleClickThroughTheWindowSystemGivesTheSameOrder) {
    ui::ListView* lv = filledList({"01", "02"});
    QWindow* window = d.windowHandle();
    // Events sent to the window carry coordinates of the dialog, so the row's centre is mapped
    // from the viewport. Qt then finds the widget under the point itself, which the tests that
    // address the viewport directly leave out.
    const QPoint pos = lv->viewport()->mapTo(&d, rowCenter(lv, 0));
    // A single call is enough here, because for a window QTest sends the complete sequence of
    // presses and releases.
    QTest::mouseDClick(window, Qt::LeftButton, {}, pos);
    EXPECT_EQ(d.log, (Log{"NmClick:14 sel=0", "NmDblClk:14 sel=0"}));
}

TEST_F(UiTest, RightClickSelectsTheRowUnderTheMouse) {
    ui::ListView* lv = filledList({"01", "02", "03"});
    // Row 0 is selected first to show that the right click moves the selection and doesn't add to
    // it.
    lv->SetItemSelectedFocused(0);
    QTest::mouseClick(lv->viewport(), Qt::RightButton, {}, rowCenter(lv, 2));
    EXPECT_EQ(d.log, (Log{"NmRClick:14 sel=2"}));
    EXPECT_FALSE(lv->IsItemSelected(0));
}

// Follows the focus from row to row: Ctrl+Down takes it to row 1 while row 0 stays selected, Space
// then selects row 1, and the plain Down goes on to row 2.
TEST_F(UiTest, SpaceOnTheFocusedRowIsAClickAndDeleteADoubleClick) {
    ui::ListView* lv = filledList({"01", "02", "03"});
    lv->setFocus();
    lv->SetItemSelectedFocused(0);
    QTest::keyClick(lv, Qt::Key_Down, Qt::ControlModifier); // moves the focus, not the selection
    QTest::keyClick(lv, Qt::Key_Space);
    EXPECT_EQ(d.log, (Log{"NmClick:14 sel=1"}));
    EXPECT_FALSE(lv->IsItemSelected(0)); // selected alone, as a click selects it
    d.log.clear();
    QTest::keyClick(lv, Qt::Key_Down);
    QTest::keyClick(lv, Qt::Key_Delete);
    // Down itself adds nothing to the log. Both entries come from Delete, which raises the click
    // before the double-click, as the mouse does.
    EXPECT_EQ(d.log, (Log{"NmClick:14 sel=2", "NmDblClk:14 sel=2"}));
    d.log.clear();
    QTest::keyClick(lv, Qt::Key_Delete, Qt::ShiftModifier); // only the plain keys
    EXPECT_EQ(d.log, Log{});
    // Every key passed the dialog first.
    EXPECT_EQ(std::count_if(d.messages.begin(), d.messages.end(),
                            [](const ui::Message& m) { return m.key == Qt::Key_Delete; }),
              2);
}

// Without rows there is no focused row for the keys to act on, so neither may raise a notification
// or a selection of -1.
TEST_F(UiTest, SpaceOnAnEmptyListViewGivesNothing) {
    ui::ListView* lv = filledList({});
    lv->setFocus();
    QTest::keyClick(lv, Qt::Key_Space);
    QTest::keyClick(lv, Qt::Key_Delete);
    EXPECT_EQ(d.log, Log{});
}

// ---- list box ------------------------------------------------------------------------------

TEST_F(UiTest, ListBoxRaisesSelChangeOnlyWhenTheUserChangesTheSelection) {
    ui::ListBox* lb = d.listBox(kListBox);
    for (const char* line : {"甲", "乙", "丙"})
        lb->AddString(QString::fromUtf8(line));
    lb->SetItemDataText(1, QStringLiteral("hidden"));
    lb->SetCurSel(0); // from code: nothing
    EXPECT_EQ(lb->GetCurSel(), 0);
    // Worked out after the lines are added, since the rectangle depends on the items; it is in
    // viewport coordinates, like the clicks below.
    const QPoint line1 = lb->visualItemRect(lb->item(1)).center();
    QTest::mouseClick(lb->viewport(), Qt::LeftButton, {}, line1);
    QTest::mouseClick(lb->viewport(), Qt::LeftButton, {}, line1); // same line: no change
    QTest::keyClick(lb, Qt::Key_Down);
    lb->SetCurSel(-1);
    lb->ResetContent();
    EXPECT_EQ(d.log, (Log{"SelChange:15", "SelChange:15"}));
    EXPECT_EQ(lb->GetCurSel(), -1);
    EXPECT_EQ(lb->GetCount(), 0);
}

TEST_F(UiTest, SpaceOnTheCurrentLineIsASelectionAndDeleteADoubleClick) {
    ui::ListBox* lb = d.listBox(kListBox);
    for (const char* line : {"甲", "乙"})
        lb->AddString(QString::fromUtf8(line));
    lb->SetCurSel(0); // from code: nothing
    lb->setFocus();
    QTest::keyClick(lb, Qt::Key_Space);
    EXPECT_EQ(d.log, (Log{"SelChange:15"}));
    d.log.clear();
    QTest::keyClick(lb, Qt::Key_Down);
    QTest::keyClick(lb, Qt::Key_Delete);
    // Down gives the first SelChange. Delete gives the other two entries, a selection of the line
    // followed by its double-click.
    EXPECT_EQ(d.log, (Log{"SelChange:15", "SelChange:15", "LbDblClk:15"}));
    EXPECT_EQ(lb->GetCurSel(), 1);
}

TEST_F(UiTest, ListBoxDoubleClickOnALineFollowsTheClickThatSelectedIt) {
    ui::ListBox* lb = d.listBox(kListBox);
    lb->AddString(QStringLiteral("甲"));
    lb->AddString(QStringLiteral("乙"));
    doubleClick(lb->viewport(), lb->visualItemRect(lb->item(1)).center());
    // Only the first press changes the selection, so there is a single SelChange, and GetCurSel
    // already names the line when LbDblClk arrives.
    EXPECT_EQ(d.log, (Log{"SelChange:15", "LbDblClk:15"}));
    EXPECT_EQ(lb->GetText(lb->GetCurSel()), QStringLiteral("乙"));
}

// ---- data exchange -------------------------------------------------------------------------

TEST_F(UiTest, UpdateDataLeavesAnEqualShortTextAloneAndRewritesLongOnes) {
    struct Case {
        QString text;
        bool rewritten;
    };
    const QString cjk127 = QString(127, QChar(0x4E2D)); // 254 code-page bytes
    // The limit counts code-page bytes, not characters: 127 Chinese characters take 254 bytes, so
    // one more letter makes 255 and the equal text is left alone, while two make 256 and it is
    // written again although nothing differs.
    const Case cases[] = {
        {QStringLiteral("hello"), false},
        {cjk127 + QStringLiteral("a"), false}, // 255 bytes
        {cjk127 + QStringLiteral("ab"), true}, // 256 bytes
        {QString(300, QLatin1Char('x')), true},
    };
    for (const Case& c : cases) {
        ui::Edit* e = d.edit(kEdit1);
        e->setText(c.text);
        // The cursor serves as a witness: a rewrite moves it to the end of the text, while an
        // untouched edit keeps it at 2. This has to follow setText, which moves the cursor itself.
        e->setCursorPosition(2);
        // Cleared after the setup, so that only a Change raised by UpdateData is counted.
        d.log.clear();
        d.m_edit = c.text;
        d.UpdateData(false);
        EXPECT_EQ(d.log.size(), c.rewritten ? 1u : 0u) << c.text.size();
        EXPECT_EQ(e->cursorPosition(), c.rewritten ? c.text.size() : 2) << c.text.size();
    }
    // A different text is written, and reading back copies the controls into the members.
    d.log.clear();
    d.m_edit = QStringLiteral("new");
    d.m_static = QStringLiteral("今天\r\n    现在");
    d.UpdateData(false);
    // The static text was written as well, but only the edit raises a notification.
    EXPECT_EQ(d.log, (Log{"Change:10"}));
    // Line ends are converted on the way: the label holds "\n" while the member has "\r\n", and
    // reading back must restore the pair.
    EXPECT_EQ(d.staticText(kStatic)->text(), QStringLiteral("今天\n    现在"));
    // Emptied first, so the texts found afterwards can only come from the controls.
    d.m_edit.clear();
    d.m_static.clear();
    d.UpdateData(true);
    EXPECT_EQ(d.m_edit, QStringLiteral("new"));
    EXPECT_EQ(d.m_static, QStringLiteral("今天\r\n    现在"));
}

// ---- keyboard ------------------------------------------------------------------------------

TEST_F(UiTest, EnterAndEscapeTakeTheDialogsDefaultProcessing) {
    struct Case {
        int focus;
        Qt::Key key;
        Log expected;
    };
    // Enter on a push button presses that button; on an edit, a check box or a list it means OK.
    // Escape cancels, whichever control has the focus. Return and the keypad's Enter must act
    // alike.
    const Case cases[] = {
        {kButton, Qt::Key_Return, {"Clicked:12"}}, {kButton, Qt::Key_Enter, {"Clicked:12"}},
        {kEdit1, Qt::Key_Return, {"OnOK"}},        {kEdit1, Qt::Key_Enter, {"OnOK"}},
        {kCheck, Qt::Key_Return, {"OnOK"}},        {kList, Qt::Key_Return, {"OnOK"}},
        {kEdit1, Qt::Key_Escape, {"OnCancel"}},    {kList, Qt::Key_Escape, {"OnCancel"}},
        {kListBox, Qt::Key_Escape, {"OnCancel"}},
    };
    for (const Case& c : cases) {
        d.log.clear();
        d.SetFocusTo(c.focus);
        // Since one dialog serves all nine cases, this also shows that it can still take the focus
        // after OnOK and OnCancel have run outside a modal run.
        ASSERT_EQ(d.FocusId(), c.focus);
        QTest::keyClick(d.GetDlgItem(c.focus), c.key);
        EXPECT_EQ(d.log, c.expected) << c.focus << " key " << c.key;
    }
}

TEST_F(UiTest, PreTranslateMessageSeesKeysFirstAndCanConsumeThem) {
    // Testing for Key_Return alone covers both Enter keys, because the keypad's key arrives under
    // that name as well.
    d.consume = [](const ui::Message& m) {
        return m.type == ui::Message::KeyDown && m.key == Qt::Key_Return;
    };
    d.SetFocusTo(kEdit1);
    QTest::keyClick(d.edit(kEdit1), Qt::Key_Enter);
    QTest::keyClick(d.edit(kEdit1), Qt::Key_A);
    EXPECT_TRUE(d.log.size() == 1 && d.log[0] == "Change:10"); // "a" typed, no OnOK
    // Each keyClick is a press and a release, yet two clicks give two messages, so the releases
    // aren't passed on. The consumed key is among the two.
    ASSERT_EQ(d.messages.size(), 2u);
    EXPECT_EQ(d.messages[0].key, Qt::Key_Return);
    EXPECT_EQ(d.messages[0].targetId, kEdit1);
    EXPECT_EQ(d.messages[0].targetKind, Kind::Edit);
    EXPECT_EQ(d.messages[0].target, d.GetDlgItem(kEdit1));
    EXPECT_EQ(d.messages[1].key, Qt::Key_A);
    EXPECT_EQ(d.GetDlgItemText(kEdit1), QStringLiteral("a"));
}

// Push buttons and check boxes share the class "Button", so the class name alone can't tell them
// apart; the kind can.
TEST_F(UiTest, ControlsReportTheirKindAndWindowClass) {
    const std::tuple<int, Kind, const char*> cases[] = {
        {kEdit1, Kind::Edit, "Edit"},
        {kButton, Kind::PushButton, "Button"},
        {kCheck, Kind::CheckBox, "Button"},
        {kStatic, Kind::Static, "Static"},
        {kList, Kind::ListView, "SysListView32"},
        {kListBox, Kind::ListBox, "ListBox"},
    };
    for (const auto& [id, kind, cls] : cases) {
        EXPECT_EQ(d.kindOf(d.GetDlgItem(id)), kind) << id;
        EXPECT_STREQ(ui::kindTraits(kind).windowClass, cls) << id;
    }
    EXPECT_EQ(d.kindOf(&d), std::nullopt);
    // Mouse events of a list arrive at its viewport, a child widget, so a lookup from there must
    // lead to the control itself. The dialog is no control and gives no kind and id 0.
    EXPECT_EQ(d.idOf(d.listView(kList)->viewport()), kList);
    EXPECT_EQ(d.idOf(&d), 0);
}

TEST_F(UiTest, ChildOrderIsTheTemplateOrder) {
    const std::vector<QWidget*> order = d.childOrder();
    // An assertion rather than an expectation, because the loop uses the same index for both
    // arrays.
    ASSERT_EQ(order.size(), std::size(kControls));
    for (size_t i = 0; i < order.size(); ++i) {
        // Two entries share IDC_STATIC, so a lookup by id couldn't say which of them is meant.
        if (kControls[i].id != ui::IDC_STATIC) {
            EXPECT_EQ(order[i], d.GetDlgItem(kControls[i].id)) << i;
        }
    }
    EXPECT_EQ(d.GetDlgItem(4711), nullptr);
}

// ---- the dialog's own area -----------------------------------------------------------------

TEST_F(UiTest, DoubleClicksOnTheDialogsOwnAreaReachOnLButtonDblClk) {
    struct Case {
        QPoint pos;
        bool own;
    };
    const QRect staticRect = d.ItemRect(kStatic);
    // Positions in pixels within the dialog. The statics and the group box let the double-click
    // through to the dialog, while edits and buttons keep it.
    const Case cases[] = {
        {QPoint(d.width() - 3, d.height() - 3), true}, // background
        {staticRect.center(), true},                   // a static is part of the dialog's area
        {QPoint(10, 8), true},                         // the group box's frame and title
        {d.ItemRect(kEdit1).center(), false},
        {d.ItemRect(kButton).center(), false},
    };
    QWindow* window = d.windowHandle();
    for (const Case& c : cases) {
        d.log.clear();
        QTest::mouseDClick(window, Qt::LeftButton, {}, c.pos);
        // Searches for the one entry instead of comparing the whole log, since double-clicking the
        // button logs its own notifications too.
        const bool reached =
            std::find(d.log.begin(), d.log.end(), "OnLButtonDblClk") != d.log.end();
        EXPECT_EQ(reached, c.own) << c.pos.x() << "," << c.pos.y();
    }
}

TEST_F(UiTest, MouseMovesOverStaticsReachTheDialog) {
    QWindow* window = d.windowHandle();
    // Each target gets two moves to slightly different points, so that at least one is a real
    // change of position within the control. The test asks only for more than none, not for a
    // fixed number.
    QTest::mouseMove(window, d.ItemRect(kStatic).center());
    QTest::mouseMove(window, d.ItemRect(kStatic).center() + QPoint(1, 1));
    EXPECT_GT(d.moves, 0);
    const int before = d.moves;
    QTest::mouseMove(window, d.ItemRect(kEdit2).center());
    QTest::mouseMove(window, d.ItemRect(kEdit2).center() + QPoint(1, 0));
    // The edit keeps its mouse moves to itself, so the count must stay exactly as it was.
    EXPECT_EQ(d.moves, before);
}

TEST_F(UiTest, EveryWayOfClosingTheWindowRunsOnCloseWhichCancels) {
    // All three go through OnClose, which Recorder leaves to the base; the logged OnCancel shows
    // where that leads. The dialog isn't in a modal run, so it can be closed again in the next
    // pass.
    const std::pair<const char*, std::function<void()>> ways[] = {
        {"close box", [&] { d.close(); }},
        {"Alt+F4", [&] { QTest::keyClick(d.edit(kEdit1), Qt::Key_F4, Qt::AltModifier); }},
        {"system menu", [&] { d.OnSysCommand(ui::SC_CLOSE); }},
    };
    for (const auto& [name, close] : ways) {
        d.log.clear();
        close();
        EXPECT_EQ(d.log, (Log{"OnCancel"})) << name;
    }
}

TEST_F(UiTest, SystemMenuItemsFollowASeparator) {
    d.AppendSystemMenuItem(res::IDM_ABOUTBOX, res::string101());
    // The separator appears in the list as an entry with id 0 and an empty text, so a single
    // appended item makes two entries.
    const std::vector<std::pair<int, QString>> expected{{0, QString()},
                                                        {res::IDM_ABOUTBOX, res::string101()}};
    EXPECT_EQ(d.SystemMenuItems(), expected);
    // An id the base doesn't know must have no effect, in contrast to SC_CLOSE, which ends in
    // OnCancel.
    d.OnSysCommand(res::IDM_ABOUTBOX); // not the base's to handle
    EXPECT_TRUE(d.log.empty());
}

TEST_F(UiTest, ItemHelpersShowEnableMoveAndColour) {
    d.ShowItem(kButton, false);
    d.EnableItem(kEdit2, false);
    // The rectangle is in pixels, not in the template's dialog units, and ItemRect returns it
    // unchanged.
    d.MoveItem(kList, QRect(6, 77, 210, 110));
    d.SetTextColor(kStatic, QColor(255, 0, 0));
    EXPECT_FALSE(d.IsItemShown(kButton));
    EXPECT_FALSE(d.IsItemEnabled(kEdit2));
    EXPECT_EQ(d.ItemRect(kList), QRect(6, 77, 210, 110));
    EXPECT_EQ(d.GetDlgItem(kStatic)->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    d.SetClassCursor(Qt::WhatsThisCursor);
    EXPECT_EQ(d.cursor().shape(), Qt::WhatsThisCursor);
    EXPECT_EQ(d.button(kButton)->cursor().shape(), Qt::ArrowCursor); // controls keep theirs
}

// ---- modal runs ----------------------------------------------------------------------------

TEST(UiModal, NestedRunsReturnTheirCodesAndTimersTickInside) {
    ui::testing::reset();
    Recorder outer, inner;
    int innerCode = 0;
    // Set before DoModal because that call doesn't return until the run ends. The hook is called
    // inside the run and must end it, or the test would hang.
    ui::testing::onNextModal([&](ui::Dialog& dlg) {
        EXPECT_EQ(&dlg, &outer);
        outer.SetTimer(1, 5);
        // Registered from inside the outer hook, so that it catches the inner dialog's run and not
        // the outer one's.
        ui::testing::onNextModal([&](ui::Dialog& nested) {
            EXPECT_EQ(&nested, &inner);
            // The outer dialog's timer goes on while the nested dialog runs.
            EXPECT_TRUE(QTest::qWaitFor([&] { return outer.log.size() >= 2; }));
            // Control goes back step by step: this ends the inner run, DoModal hands 7 to the
            // outer hook, and the outer run ends only with its own EndDialog(5).
            nested.EndDialog(7);
        });
        innerCode = inner.DoModal();
        outer.SetTopmost(true); // must not end the modal run
        EXPECT_TRUE(outer.IsRunning());
        EXPECT_TRUE(outer.isVisible());
        EXPECT_TRUE(outer.IsTopmost());
        outer.EndDialog(5);
    });
    EXPECT_EQ(outer.DoModal(), 5);
    EXPECT_EQ(innerCode, 7);
    EXPECT_EQ(outer.log.front(), "OnTimer:1");
    EXPECT_FALSE(outer.HasTimer(1)); // timers end with the modal run
}

TEST(UiModal, EnterInAnEditEndsTheRunWithIdOk) {
    ui::testing::reset();
    Recorder dlg;
    ui::testing::onNextModal([](ui::Dialog& running) {
        // Set by code once the dialog is up, so the member can get the text only through the
        // exchange in OnOK.
        running.SetDlgItemText(kEdit1, QStringLiteral("typed"));
        QTest::keyClick(running.GetDlgItem(kEdit1), Qt::Key_Return);
    });
    EXPECT_EQ(dlg.DoModal(), ui::IDOK);
    EXPECT_EQ(dlg.m_edit, QStringLiteral("typed")); // OnOK exchanged the data first
}

TEST(UiModal, EndDialogDuringInitialisationReturnsWithoutShowing) {
    // No modal hook is set here. If EndDialog during OnInitDialog were ignored, nothing would end
    // the run and DoModal would not return.
    struct Quits : Recorder {
        bool OnInitDialog() override {
            EndDialog(3);
            return true;
        }
    } dlg;
    EXPECT_EQ(dlg.DoModal(), 3);
    EXPECT_FALSE(dlg.isVisible());
}

TEST(UiModal, OnInitDialogFocusesTheFirstTabStop) {
    ui::testing::reset();
    Recorder dlg;
    // Starts at a value no control has, so a hook that never ran fails the test instead of passing
    // by chance.
    int focus = -1;
    ui::testing::onNextModal([&](ui::Dialog& running) {
        focus = running.FocusId();
        running.EndDialog(ui::IDCANCEL);
    });
    dlg.DoModal();
    EXPECT_EQ(focus, kEdit1);
}

// ---- the program's templates ---------------------------------------------------------------

TEST(UiTemplates, EveryControlLiesInsideItsDialogAndIdsAreUnique) {
    for (const int id : {res::IDD_ABOUTBOX, res::IDD_LOGIN, res::IDD_WORKSPACE}) {
        const ui::DialogTemplate& t = res::dialog(id);
        EXPECT_EQ(t.id, id);
        // The bounds are checked twice, in pixels here and in dialog units below, so that neither
        // the conversion nor the template's own numbers can push a control over the edge.
        const QRect client(QPoint(0, 0), ui::clientSize(t));
        std::set<int> ids;
        for (const ui::ControlTemplate& c : t.controls) {
            EXPECT_TRUE(client.contains(ui::controlRect(t, c))) << id << " control " << c.id;
            EXPECT_TRUE(c.x + c.cx <= t.cx && c.y + c.cy <= t.cy) << id << " control " << c.id;
            // Static texts that nobody addresses may share IDC_STATIC. Any other id must be new,
            // which insert reports through its second value.
            if (c.id != ui::IDC_STATIC) {
                EXPECT_TRUE(ids.insert(c.id).second) << id << " duplicate " << c.id;
            }
        }
    }
    EXPECT_THROW(res::dialog(res::IDS_ABOUTBOX), std::out_of_range); // a string's id, no dialog's
}

TEST(UiTemplates, DialogUnitsFollowTheTemplateFont) {
    struct Case {
        int id;
        QSize client;
        int control;
        QRect rect;
    };
    // The expected values are pixels, worked out from dialog units by way of the template's font.
    // A changed font or a different rounding shows up here before it shifts the layout of a whole
    // dialog.
    const Case cases[] = {
        {res::IDD_LOGIN, QSize(450, 195), idc::UserList, QRect(9, 9, 225, 150)},
        {res::IDD_ABOUTBOX, QSize(353, 83), idc::Ok, QRect(267, 11, 75, 21)},
        {res::IDD_WORKSPACE, QSize(635, 590), idc::PersonList, QRect(159, 75, 455, 105)},
    };
    for (const Case& c : cases) {
        ui::Dialog dlg(res::dialog(c.id));
        EXPECT_EQ(dlg.size(), c.client) << c.id;
        EXPECT_EQ(dlg.ItemRect(c.control), c.rect) << c.id;
    }
}

TEST(UiTemplates, WorkspaceEditsComeInTheirEnterOrder) {
    ui::Dialog dlg(res::dialog(res::IDD_WORKSPACE));
    // Picks the edits out of the child order, which is the template order. Moving an edit within
    // the template therefore changes this sequence.
    std::vector<int> edits;
    for (QWidget* w : dlg.childOrder())
        if (dlg.kindOf(w) == Kind::Edit)
            edits.push_back(dlg.idOf(w));
    EXPECT_EQ(edits, (std::vector<int>{idc::Query, idc::Number, idc::Name, idc::Title, idc::Content,
                                       idc::StrengthContent, idc::StrengthScore,
                                       idc::WeaknessContent, idc::WeaknessScore, idc::Formula}));
    // One widget for each entry of the template, those with IDC_STATIC included. The spaces in the
    // text below belong to it and must survive the loading.
    EXPECT_EQ(dlg.childOrder().size(), res::dialog(res::IDD_WORKSPACE).controls.size());
    EXPECT_EQ(dlg.GetDlgItemText(idc::WeaknessCount), QStringLiteral("总行数：        总评分："));
}

TEST(UiTemplates, TheLoginHasItsEnterOrderPasswordEditTitleAboutItemAndIcon) {
    ui::Dialog dlg(res::dialog(res::IDD_LOGIN));
    std::vector<int> edits;
    for (QWidget* w : dlg.childOrder())
        if (dlg.kindOf(w) == Kind::Edit)
            edits.push_back(dlg.idOf(w));
    EXPECT_EQ(edits, (std::vector<int>{idc::UserName, idc::Password}));
    EXPECT_EQ(dlg.edit(idc::Password)->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Tandemry"));
    EXPECT_EQ(res::string101(), QStringLiteral("关于 Tandemry(&A)..."));
    // value(0) gives an empty size when the icon has no pictures, so a missing icon fails the
    // comparison instead of indexing into an empty list.
    const QSize iconSize = res::icon130().availableSizes().value(0);
    EXPECT_EQ(iconSize, QSize(128, 128));
}

// An edit whose template gives it edges draws them in its own rectangle: a sunken edge (darker
// above and left, lighter below and right) outside, a plain border in the text colour within.
// An edit given none keeps the style's own frame.
TEST(UiTemplates, EditsDrawTheEdgesOfTheirStyle) {
    struct Case {
        int dialog;
        int id;
        bool drawn;
        bool border;
    } cases[] = {
        {res::IDD_LOGIN, idc::UserName, true, true},
        {res::IDD_LOGIN, idc::Password, true, true},
        {res::IDD_WORKSPACE, idc::Query, true, false},
        {res::IDD_WORKSPACE, idc::Number, false, false},
    };
    for (const Case& c : cases) {
        ui::Dialog dlg(res::dialog(c.dialog));
        ui::Edit* e = dlg.edit(c.id);
        ASSERT_NE(e, nullptr) << c.id;
        // An edit that paints its own edges must have Qt's frame switched off, otherwise both
        // would be drawn.
        EXPECT_EQ(e->hasFrame(), !c.drawn) << c.id;
        if (!c.drawn)
            continue;
        const QImage image = e->grab().toImage();
        // Halfway down, the outermost columns are clear of the corners, where the dark and the
        // light edge meet.
        const int middle = image.height() / 2;
        const QPalette& palette = e->palette();
        EXPECT_EQ(image.pixel(0, middle), palette.color(QPalette::Dark).rgb()) << c.id;
        EXPECT_EQ(image.pixel(image.width() - 1, middle), palette.color(QPalette::Light).rgb())
            << c.id;
        // One pixel inside the sunken edge lies the plain border, in the text colour, for the two
        // login edits; the query edit has none, so its background begins there.
        EXPECT_EQ(image.pixel(1, middle),
                  palette.color(c.border ? QPalette::WindowText : QPalette::Base).rgb())
            << c.id;
    }
}

// ---- seams ---------------------------------------------------------------------------------

TEST(UiSeams, MessageBoxesAreRecordedAndAnsweredFromTheQueue) {
    struct Case {
        int buttons, icon;
        std::optional<int> queued;
        int expected;
    };
    // With no queued answer a box takes the cautious choice: IDNO for yes and no, IDCANCEL for OK
    // and cancel, and IDOK where that is the only button. A queued answer replaces it for one box.
    const Case cases[] = {
        {ui::MB_OK, ui::IconWarning, std::nullopt, ui::IDOK},
        {ui::MB_YESNO, ui::IconQuestion, std::nullopt, ui::IDNO},
        {ui::MB_YESNO, ui::IconQuestion, ui::IDYES, ui::IDYES},
        {ui::MB_OKCANCEL, ui::NoIcon, std::nullopt, ui::IDCANCEL},
        {ui::MB_OKCANCEL, ui::IconInformation, ui::IDOK, ui::IDOK},
    };
    ui::testing::reset();
    QWidget owner;
    int hookCalls = 0;
    ui::testing::setBoxHook([&] { ++hookCalls; });
    for (const Case& c : cases) {
        if (c.queued)
            ui::testing::setNextAnswer(*c.queued);
        // Only the case without an icon passes an owner, so ownerless must be true for the other
        // four.
        const int answer = ui::MessageBox(c.icon == ui::NoIcon ? &owner : nullptr,
                                          QStringLiteral("是否确认删除？"),
                                          QStringLiteral("温馨提示!"), c.buttons, c.icon);
        EXPECT_EQ(answer, c.expected) << c.buttons;
        const ui::testing::BoxRecord& r = ui::testing::boxes().back();
        EXPECT_EQ(r.text, QStringLiteral("是否确认删除？"));
        EXPECT_EQ(r.caption, QStringLiteral("温馨提示!"));
        EXPECT_EQ(r.buttons, c.buttons);
        EXPECT_EQ(r.icon, c.icon);
        EXPECT_EQ(r.ownerless, c.icon != ui::NoIcon);
        EXPECT_EQ(r.kind, QStringLiteral("box"));
    }
    EXPECT_EQ(hookCalls, int(std::size(cases)));

    EXPECT_EQ(ui::AfxMessageBox(QStringLiteral("注册成功!")), ui::IDOK);
    const ui::testing::BoxRecord& app = ui::testing::boxes().back();
    EXPECT_EQ(app.caption, QCoreApplication::applicationName());
    EXPECT_EQ(app.icon, ui::IconExclamation);
    EXPECT_EQ(app.buttons, ui::MB_OK);

    // The queued password serves one call. The second call finds none and returns nullopt, which
    // callers have to tell apart from an empty password.
    ui::testing::setNextPassword(QStringLiteral("secret"));
    EXPECT_EQ(ui::PasswordBox(nullptr, QStringLiteral("口令："), QStringLiteral("提示")),
              QStringLiteral("secret"));
    EXPECT_EQ(ui::PasswordBox(nullptr, QStringLiteral("口令："), QStringLiteral("提示")),
              std::nullopt);
    EXPECT_EQ(ui::testing::boxes().back().kind, QStringLiteral("password"));
    ui::testing::clearBoxes();
    EXPECT_TRUE(ui::testing::boxes().empty());
}

TEST(UiSeams, SaveDialogAppendsTheDefaultExtensionOnlyToNamesWithoutOne) {
    struct Case {
        QString given;
        std::optional<QString> expected;
    };
    const QString cwd = QDir::currentPath();
    // Only a name without an extension gets ".txt"; "export.csv" stays as it is. A relative name
    // is completed with the current directory, and an empty one stands for a cancelled dialog.
    const Case cases[] = {
        {QStringLiteral("/tmp/张三"), QStringLiteral("/tmp/张三.txt")},
        {QStringLiteral("/tmp/export.csv"), QStringLiteral("/tmp/export.csv")},
        {QStringLiteral("relative"), cwd + QStringLiteral("/relative.txt")},
        {QString(), std::nullopt},
    };
    ui::testing::reset();
    for (const Case& c : cases) {
        ui::testing::setNextFileName(c.given);
        EXPECT_EQ(ui::SaveFileDialog(nullptr, QStringLiteral("张三"),
                                     QStringLiteral("TXT Files (*.txt)|*.txt||"),
                                     QStringLiteral("txt"), true),
                  c.expected)
            << c.given.toStdString();
    }
    // With no name queued the dialog counts as cancelled too, but it is still recorded, hence the
    // one extra record below.
    EXPECT_EQ(ui::SaveFileDialog(nullptr, QString(), QString(), QString(), false), std::nullopt);
    ASSERT_EQ(ui::testing::saveDialogs().size(), std::size(cases) + 1);
    const ui::testing::SaveDialogRecord& r = ui::testing::saveDialogs().front();
    EXPECT_EQ(r.initialName, QStringLiteral("张三"));
    EXPECT_EQ(r.filter, QStringLiteral("TXT Files (*.txt)|*.txt||"));
    EXPECT_EQ(r.defaultExtension, QStringLiteral("txt"));
    EXPECT_TRUE(r.confirmOverwrite);
    EXPECT_EQ(QDir::currentPath(), cwd);
    // The filter is a list of description and pattern pairs divided by "|" and closed by "||". A
    // description that already shows its pattern isn't given it twice, while "Text" with
    // "*.txt;*.log" becomes "Text (*.txt *.log)".
    EXPECT_EQ(ui::nameFilters(QStringLiteral("TXT Files (*.txt)|*.txt||")),
              QStringList{QStringLiteral("TXT Files (*.txt)")});
    EXPECT_EQ(ui::nameFilters(QStringLiteral("Text|*.txt;*.log|All|*.*||")),
              (QStringList{QStringLiteral("Text (*.txt *.log)"), QStringLiteral("All (*.*)")}));
}

TEST(UiSeams, ServicesAreRecordedAndTheClockCanBeFixed) {
    ui::testing::reset();
    ui::OpenUrl(QStringLiteral("https://example.org/"));
    EXPECT_TRUE(ui::OpenInTextEditor(QStringLiteral("/tmp/a b.txt")));
    // Under test this call is merely counted and then returns, so code after it runs on, which it
    // wouldn't do if the process really ended.
    ui::TerminateProcess();
    ui::TerminateProcess();
    EXPECT_EQ(ui::testing::openedUrls(), QStringList{QStringLiteral("https://example.org/")});
    EXPECT_EQ(ui::testing::openedFiles(), QStringList{QStringLiteral("/tmp/a b.txt")});
    EXPECT_EQ(ui::testing::terminations(), 2);
    const QDateTime fixed(QDate(2021, 3, 3), QTime(9, 5, 3));
    ui::testing::setFixedTime(fixed);
    EXPECT_EQ(ui::CurrentLocalTime(), fixed);
    ui::testing::clearFixedTime();
    // The real clock is long past the fixed moment in 2021, so the two can't be equal by chance.
    EXPECT_NE(ui::CurrentLocalTime(), fixed);
    ui::testing::reset();
    EXPECT_EQ(ui::testing::terminations(), 0);
    // reset clears what was recorded but leaves the test mode on; otherwise the next test would
    // open real boxes.
    EXPECT_TRUE(ui::testing::enabled());
}

// ---- after an action, and closing while a call waits -------------------------------------------

// A dialog whose hook after an action writes an edit, as a re-read does (writing an edit raises its
// change), and whose button's handler waits on the server while the close box is clicked.
class Waiter : public ui::Dialog {
public:
    Waiter() : Dialog(kTemplate) {
        on(Event::Clicked, kButton, [this] {
            // Passing 0 reports that a call is waiting and -1 that it is over, so the close() in
            // between falls within the wait.
            ui::WhileWaitingForServer(0);
            close(); // the close box, clicked while the call waits
            log.push_back("waited");
            ui::WhileWaitingForServer(-1);
            log.push_back("handled");
        });
        on(Event::Change, kEdit1, [this] { log.push_back("Change"); });
    }
    // The base isn't called, so the dialog stays open and the log shows only when the close was
    // carried out.
    void OnClose() override { log.push_back("OnClose"); }
    // The number in the entry is the nesting depth: "after1" is a proper run, and an "after2"
    // would reveal that the hook's own change had started it again.
    void AfterUserAction() override {
        log.push_back("after" + std::to_string(++m_inside));
        // Writes only at depth 1. If the hook did run inside itself, it would log "after2" and
        // stop there instead of calling itself without end.
        if (m_inside == 1)
            SetDlgItemText(kEdit1, QStringLiteral("重新读取"));
        --m_inside;
    }
    Log log;

private:
    int m_inside = 0;
};

// The hook runs once when the start is over and the window is up, and once after each action; the
// notifications its own changes raise are a part of that action and never run it inside itself.
TEST(UiAfterAction, TheHookRunsOnceAfterTheStartAndAfterEachActionNeverInsideItself) {
    ui::testing::reset();
    Waiter d;
    // Called directly, since there is no modal run to do it. The window is shown afterwards,
    // because the hook's first run needs both.
    d.OnInitDialog();
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    // Gives work queued by the start its turn before the log is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(d.log, (Log{"after1", "Change"}));
    d.log.clear();
    // Waiter has no handler for the check box, so this shows that the hook follows the action
    // itself and not a particular handler.
    d.OnCommand(kCheck);
    EXPECT_EQ(d.log, (Log{"after1", "Change"}));
}

// The close box clicked while a call waits on the server is held and carried out when the call is
// over: at the end of the action that made the call, or, for a call outside any action, as soon
// as it ends.
TEST(UiAfterAction, TheCloseBoxClickedWhileACallWaitsIsCarriedOutWhenTheCallIsOver) {
    ui::testing::reset();
    Waiter d;
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    QCoreApplication::processEvents();
    // Drops what showing the window logged, so that the next comparison starts with the click.
    d.log.clear();
    QTest::mouseClick(d.button(kButton), Qt::LeftButton);
    // The close comes neither during the wait nor right after it: the handler finishes, the
    // action's hook runs with its Change, and only then follows OnClose. That is an action of its
    // own, so the hook runs once more.
    EXPECT_EQ(d.log, (Log{"waited", "handled", "after1", "Change", "OnClose", "after1", "Change"}));

    d.log.clear();
    // Here the wait begins outside any handler, so no end of an action can release the held close.
    ui::WhileWaitingForServer(0);
    d.close();
    // Keeps events running for twice kBusyAfterMs, so a close that was merely delayed, and not
    // held, would show up in the log.
    QTest::qWait(2 * ui::kBusyAfterMs);
    EXPECT_EQ(d.log, Log{}) << "closed during the wait";
    ui::WhileWaitingForServer(-1);
    // The held close arrives through the event loop after the wait has ended, so the test polls
    // for up to five seconds and doesn't expect it at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !d.log.empty(); }, 5000));
    EXPECT_EQ(d.log, (Log{"OnClose", "after1", "Change"}));
    ui::testing::reset();
}

} // namespace
