#pragma once
// A logged-in workspace on a fresh database, driven through its real widgets.
#include "helpers/support.h"
#include "login/login_dialog.h"
#include "session/notebook_session.h"
#include "ui/testing.h"
#include "workspace/detail_dialog.h"
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

// The workspace's inside, for the tests that need what no control shows or sets: the variables
// the formula reads, written without the entries that would make them, and the recordsets.
struct DetailDlgAccess {
    static DetailVariables& variables(CDetailDlg& dlg) { return dlg.m_vars; }
    static const RecordsetPtr& detailed(const CDetailDlg& dlg) { return dlg.m_pRsDetailed; }
    static const RecordsetPtr& content(const CDetailDlg& dlg) { return dlg.m_pRsContent; }
    static const RecordsetPtr& score(const CDetailDlg& dlg) { return dlg.m_pRsScore; }
    static const RecordsetPtr& parameter(const CDetailDlg& dlg) { return dlg.m_pRsParameter; }
    static const RecordsetPtr& compute(const CDetailDlg& dlg) { return dlg.m_pRsCompute; }
};

namespace support {

// Clicks, double-clicks and right-clicks on list rows and buttons, as the user does.
void clickRow(ui::ListView* list, int row);
void doubleClickRow(ui::ListView* list, int row);
void rightClickRow(ui::ListView* list, int row);
void rightDoubleClickRow(ui::ListView* list, int row);
void clickEmptyPart(ui::ListView* list);
void clickButton(ui::Dialog& dialog, int id);
// Replaces an edit's text by typing it, as a user does.
void typeInto(ui::Dialog& dialog, int id, const QString& text);
// The texts of one column of a list view, top down, joined by ",".
QString columnTexts(ui::ListView* list, int column);
// The texts of the message boxes shown since the last call, joined by "|"; clears the record.
QString takeBoxes();

// A logged-in workspace on a new notebook of the given engine.
class WorkspaceFixture : public ::testing::Test {
protected:
    explicit WorkspaceFixture(Engine engine) : db(engine) {}

    TempDatabase db;
    // The session the workspace runs in: connected to `db`, with the parameters a first start
    // loads from a new notebook.
    NotebookSession session;
    std::unique_ptr<CDetailDlg> dlg;

    void SetUp() override;
    void TearDown() override;
    bool onServer() const { return db.engine() == Engine::PostgreSQL; }
    // Opens the workspace for `user` (its start runs as in the real program, without the modal
    // loop).
    void openWorkspace(const QString& user = QStringLiteral("tester"));
    // Adds a person through the edits and the add button (answers the success box).
    void addPerson(const QString& number, const QString& name);
    // Selects the person listed with `number` by clicking its row.
    void selectPerson(const QString& number);
    int rowOf(ui::ListView* list, int column, const QString& text);
};

// The workspace on the engine of the test's parameter: a test program instantiates its suites
// with Engine::SQLite and Engine::PostgreSQL, naming each instantiation after its engine.
class WorkspaceTest : public WorkspaceFixture, public ::testing::WithParamInterface<Engine> {
protected:
    WorkspaceTest() : WorkspaceFixture(GetParam()) {}
};

// A login window on a connection of its own (a desktop's, a member's), driven through its widgets.
class LoginOn {
public:
    explicit LoginOn(const QString& conninfo);
    ~LoginOn();
    // Types the name and password and presses the login button; a workspace that comes up is
    // ended at once, and the user it ran for noted.
    void login(const QString& name, const QString& password);
    // The user list's lines, joined by "|".
    QString lines() const;

    NotebookSession session;
    std::unique_ptr<CLoginDlg> dlg;
    QString workspaceUser;
};

// The workspace of `user` on a connection of its own, started as the login starts it.
class WorkspaceOn {
public:
    WorkspaceOn(const QString& conninfo, const QString& user);
    ~WorkspaceOn();
    // Types a person into the edits and presses the add button (its box stays in the log).
    void addPerson(const QString& number, const QString& name);

    NotebookSession session;
    std::unique_ptr<CDetailDlg> dlg;
};

// Mouse actions on a row of a list whose columns are wider than the list: they press within the
// visible part of the row, where the row's centre may lie outside it.
QPoint visibleRowPoint(ui::ListView* list, int row);
void clickVisibleRow(ui::ListView* list, int row, Qt::KeyboardModifiers modifiers = {});
void doubleClickVisibleRow(ui::ListView* list, int row, Qt::MouseButton button = Qt::LeftButton);
void doubleClickEmptyPart(ui::ListView* list, Qt::MouseButton button);
// Clicks a check box on its indicator, which a click on the middle of a wide box misses.
void clickCheckBox(ui::Dialog& dialog, int id);

} // namespace support
