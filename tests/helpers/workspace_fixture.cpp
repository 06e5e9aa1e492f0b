/*
 * Drives the program's dialogs through their real widgets, turning a row, a control id or a text
 * into QTest mouse and key events. Clicks on list rows share visibleRowPoint, which scrolls the
 * row into view and picks the point to press. The fixture, LoginOn and WorkspaceOn connect a
 * session first, then build a dialog on it, and destroy the dialog before they release the
 * connection.
 */
#include "helpers/workspace_fixture.h"
#include "session/parameters.h"
#include <QApplication>
#include <QInputMethodEvent>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>

namespace support {

void clickRow(ui::ListView* list, int row) {
    clickVisibleRow(list, row, {});
}

void doubleClickRow(ui::ListView* list, int row) {
    doubleClickVisibleRow(list, row, Qt::LeftButton);
}

void rightClickRow(ui::ListView* list, int row) {
    QTest::mouseClick(list->viewport(), Qt::RightButton, {}, visibleRowPoint(list, row));
}

void rightDoubleClickRow(ui::ListView* list, int row) {
    doubleClickVisibleRow(list, row, Qt::RightButton);
}

// Presses two pixels above the bottom edge: in a viewport 200 high, bottom() is 199 and the click
// lands at y 197. The rows must end above that point, or one of them is hit.
void clickEmptyPart(ui::ListView* list) {
    const QRect area = list->viewport()->rect();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      QPoint(area.width() / 2, area.bottom() - 2));
}

void clickButton(ui::Dialog& dialog, int id) {
    QWidget* button = dialog.GetDlgItem(id);
    ASSERT_NE(button, nullptr) << "no control " << id;
    QTest::mouseClick(button, Qt::LeftButton);
}

void typeInto(ui::Dialog& dialog, int id, const QString& text) {
    ui::Edit* edit = dialog.edit(id);
    ASSERT_NE(edit, nullptr) << "no edit " << id;
    // The first character typed replaces the selected old text, so the edit is never empty in
    // between (an emptied formula edit would be refused).
    edit->selectAll();
    // With an empty text the loop below types nothing, so the selected old text has to be deleted
    // by a key of its own.
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Delete);
    // ASCII through the keys; every other character as an input method commits it (QTest only
    // types Latin-1).
    for (const QChar c : text) {
        // Takes 0x21 to 0x7E, so a space also goes the input method's way: for "A 中", A is a key
        // press and the other two are commits.
        if (c.unicode() > 0x20 && c.unicode() < 0x7F) {
            QTest::keyClick(edit, c.toLatin1());
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(QString(c));
            QApplication::sendEvent(edit, &commit);
        }
    }
    // Catches an edit that refused or changed part of the input, which would otherwise show up
    // only later as a puzzling failure.
    ASSERT_EQ(edit->text(), text);
}

QString columnTexts(ui::ListView* list, int column) {
    QStringList texts;
    for (int row = 0; row < list->GetItemCount(); ++row)
        texts << list->GetItemText(row, column);
    return texts.join(QLatin1Char(','));
}

QString takeBoxes() {
    QStringList texts;
    for (const ui::testing::BoxRecord& box : ui::testing::boxes())
        texts << box.text;
    ui::testing::clearBoxes();
    return texts.join(QLatin1Char('|'));
}

void WorkspaceFixture::SetUp() {
    // The ui::testing state is shared by the whole test program, so it is reset both here and in
    // TearDown to keep tests independent of each other.
    ui::testing::reset();
    session.parameters = DefaultParameters();
    // The login adds the parameter row at a first start; the workspace writes into it.
    db.exec("INSERT INTO parameter_talbe VALUES "
            "('0','无','基本信息','优点','缺点','无','0','Hollowick')");
    session.m_pConnection.CreateInstance();
    session.m_pConnection->Open(db.notebook());
}

void WorkspaceFixture::TearDown() {
    dlg.reset();
    session.m_pConnection.Release();
    ui::testing::reset();
}

void WorkspaceFixture::openWorkspace(const QString& user) {
    session.strUserName = user;
    dlg = std::make_unique<CDetailDlg>(session);
    dlg->OnInitDialog();
    dlg->show();
    // Mouse events and row rectangles need a window that is really on screen, so no test goes on
    // before it is exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
}

void WorkspaceFixture::addPerson(const QString& number, const QString& name) {
    typeInto(*dlg, idc::Number, number);
    typeInto(*dlg, idc::Name, name);
    clickButton(*dlg, idc::AddPerson);
}

// Compares whole texts exactly and returns the topmost match, so of two equal rows the lower one
// is never found; -1 means no row matched.
int WorkspaceFixture::rowOf(ui::ListView* list, int column, const QString& text) {
    for (int row = 0; row < list->GetItemCount(); ++row) {
        if (list->GetItemText(row, column) == text)
            return row;
    }
    return -1;
}

void WorkspaceFixture::selectPerson(const QString& number) {
    const int row = rowOf(dlg->personList(), 1, number);
    ASSERT_GE(row, 0) << "person " << number.toStdString() << " is not listed";
    clickRow(dlg->personList(), row);
    // Proves that the click reached the workspace: strProjectName holds the number of the selected
    // person.
    ASSERT_EQ(dlg->variables().strProjectName, number);
}

// The middle of the part of a row that the list shows: a row can be wider than its list.
QPoint visibleRowPoint(ui::ListView* list, int row) {
    QTreeWidgetItem* item = list->topLevelItem(row);
    // EXPECT, because the ASSERT macros return without a value and cannot be used in a function
    // that returns one.
    EXPECT_NE(item, nullptr) << "no row " << row;
    list->scrollToItem(item);
    // Scrolling has to come first, as a row out of view has no part in common with the viewport.
    // For a row 600 wide in a viewport 200 wide, the row's own centre is near x 300, outside; the
    // common part runs from 0 to 199 and gives x 99.
    const QRect rect = list->visualItemRect(item).intersected(list->viewport()->rect());
    return rect.center();
}

void clickVisibleRow(ui::ListView* list, int row, Qt::KeyboardModifiers modifiers) {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, visibleRowPoint(list, row));
}

void doubleClickVisibleRow(ui::ListView* list, int row, Qt::MouseButton button) {
    // The point is taken once, so both steps press the same spot even if the first click makes the
    // list scroll.
    const QPoint at = visibleRowPoint(list, row);
    QTest::mouseClick(list->viewport(), button, {}, at);
    QTest::mouseDClick(list->viewport(), button, {}, at);
}

void doubleClickEmptyPart(ui::ListView* list, Qt::MouseButton button) {
    const QRect area = list->viewport()->rect();
    const QPoint at(area.width() / 2, area.bottom() - 2);
    QTest::mouseClick(list->viewport(), button, {}, at);
    QTest::mouseDClick(list->viewport(), button, {}, at);
}

void clickCheckBox(ui::Dialog& dialog, int id) {
    QCheckBox* box = dialog.checkBox(id);
    ASSERT_NE(box, nullptr) << "no check box " << id;
    QStyleOptionButton option;
    // The style works out the indicator's place from the option's rectangle and state, so these
    // must be filled in from the box first.
    option.initFrom(box);
    const QRect indicator =
        box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    QTest::mouseClick(box, Qt::LeftButton, {}, indicator.center());
}

LoginOn::LoginOn(const QString& conninfo) {
    session.m_pConnection.CreateInstance();
    session.m_pConnection->Open(conninfo);
    dlg = std::make_unique<CLoginDlg>(session);
    dlg->OnInitDialog();
    dlg->show();
}

LoginOn::~LoginOn() {
    dlg.reset();
    session.m_pConnection.Release();
}

void LoginOn::login(const QString& name, const QString& password) {
    dlg->SetDlgItemText(idc::UserName, name);
    dlg->SetDlgItemText(idc::Password, password);
    // Queued before the click, because a successful login runs the workspace inside the click,
    // which returns only once that has ended. The timer fires in the workspace's own event loop
    // and ends it there. IsRunning passes over workspaces that are merely shown, such as those of
    // WorkspaceOn.
    QTimer::singleShot(0, [this] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* ws = dynamic_cast<CDetailDlg*>(w); ws && ws->IsRunning()) {
                workspaceUser = session.strUserName;
                ws->EndDialog(ui::IDOK);
            }
    });
    QTest::mouseClick(dlg->button(idc::Login), Qt::LeftButton);
}

QString LoginOn::lines() const {
    QStringList out;
    for (int i = 0; i < dlg->userList()->GetCount(); ++i)
        out << dlg->userList()->GetText(i);
    return out.join(QLatin1Char('|'));
}

// Unlike WorkspaceFixture::SetUp, this adds no parameter row; it works with what the database
// already holds.
WorkspaceOn::WorkspaceOn(const QString& conninfo, const QString& user) {
    session.m_pConnection.CreateInstance();
    session.m_pConnection->Open(conninfo);
    session.parameters = DefaultParameters();
    session.strUserName = user;
    dlg = std::make_unique<CDetailDlg>(session);
    dlg->OnInitDialog();
    dlg->show();
}

WorkspaceOn::~WorkspaceOn() {
    dlg.reset();
    session.m_pConnection.Release();
}

void WorkspaceOn::addPerson(const QString& number, const QString& name) {
    typeInto(*dlg, idc::Number, number);
    typeInto(*dlg, idc::Name, name);
    clickButton(*dlg, idc::AddPerson);
}

} // namespace support
