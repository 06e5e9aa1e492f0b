// The login dialog driven through its widgets: the user list, login, registration, deletion with
// the user's password (whole or not at all), the keys, the return from the workspace's modal run,
// and the parameter load.
#include "app/app.h"
#include "data/sqlite_engine.h"
#include "helpers/support.h"
#include "helpers/workspace_fixture.h"
#include "login/login_dialog.h"
#include "login/password.h"
#include "ui/message_box.h"
#include "ui/testing.h"
#include "workspace/detail_dialog.h"
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using support::takeBoxes;

// What the login saw when the workspace came up: the user and whether the login was hidden.
struct WorkspaceRun {
    // Stays 0 when the login is refused or ends in a registration, so a test can tell "no
    // workspace" from "workspace seen".
    int runs = 0;
    QString user;
    bool loginHidden = false;
};

// The login on a notebook of the engine of the parameter.
class LoginTest : public ::testing::TestWithParam<support::Engine> {
protected:
    // Built first from the test's engine parameter; SetUp opens the session's connection on this
    // notebook.
    support::TempDatabase db{GetParam()};
    std::unique_ptr<CLoginDlg> dlg;
    WorkspaceRun workspace;
    NotebookSession session;

    void SetUp() override {
        // The recorded boxes, prepared answers and termination count live outside the fixture, so
        // they are cleared before the test as well as after it.
        ui::testing::reset();
        session.m_pConnection.CreateInstance();
        session.m_pConnection->Open(db.notebook());
    }
    void TearDown() override {
        // The dialog was constructed on the session, so it goes before the connection is released.
        // Left to the members' destructors the order would be the reverse: session is declared
        // last and would be destroyed first.
        dlg.reset();
        session.m_pConnection.Release();
        ui::testing::reset();
    }
    // May be called repeatedly in one test: each call replaces the dialog with one that starts on
    // the present rows. OnInitDialog is called by hand because no modal run does it here. A failed
    // ASSERT in it leaves only this helper, not the test.
    void open() {
        dlg = std::make_unique<CLoginDlg>(session);
        dlg->OnInitDialog();
        dlg->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
        // Boxes raised during the start are dropped, so takeBoxes() later returns just what the
        // test's own actions caused. A test of the start's boxes has to build the dialog itself.
        ui::testing::clearBoxes();
    }
    void addUser(const QString& name, const QString& password) {
        // Quotes in the name are doubled for the SQL literal. The encoded password consists of the
        // letters A to Z and needs no escaping.
        db.exec(QStringLiteral("INSERT INTO Users_table VALUES ('%1', '%2')")
                    .arg(QString(name).replace("'", "''"), EncodePassword(password)));
    }
    // Ends the workspace's modal run as soon as it is up, noting what the login looked like.
    void closeWorkspaceWhenShown() {
        // The zero timer fires from the event loop of the workspace's modal run, the one place
        // where code can act while the click on Login is still blocked. If no workspace comes up,
        // the callback finds none running and changes nothing.
        QTimer::singleShot(0, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* ws = dynamic_cast<CDetailDlg*>(w); ws && ws->IsRunning()) {
                    ++workspace.runs;
                    workspace.user = session.strUserName;
                    // Read before EndDialog, because the login is shown again once the workspace's
                    // run is over.
                    workspace.loginHidden = !dlg->isVisible();
                    ws->EndDialog(ui::IDOK);
                }
            }
        });
    }
    // Fills both edits and clicks Login. On success the click returns only after the workspace's
    // run has ended, so callers can check the results straight away.
    void login(const QString& name, const QString& password) {
        dlg->SetDlgItemText(idc::UserName, name);
        dlg->SetDlgItemText(idc::Password, password);
        // Has to be armed before the click: afterwards the modal run would already be waiting with
        // nothing to end it.
        closeWorkspaceWhenShown();
        QTest::mouseClick(dlg->button(idc::Login), Qt::LeftButton);
    }
    // The list's text as one string, in list order, so that content and order are checked
    // together.
    QString lines() const {
        QStringList out;
        for (int i = 0; i < dlg->userList()->GetCount(); ++i)
            out << dlg->userList()->GetText(i);
        return out.join(QLatin1Char('|'));
    }
    // An item's rectangle is in viewport coordinates, so the click goes to the viewport and not to
    // the list widget itself.
    void clickLine(int line) {
        QListWidgetItem* item = dlg->userList()->item(line);
        QTest::mouseClick(dlg->userList()->viewport(), Qt::LeftButton, {},
                          dlg->userList()->visualItemRect(item).center());
    }
    void doubleClickLine(int line) {
        // The point is worked out once, before the first click, so the click and the double-click
        // land on the same spot.
        const QPoint at = dlg->userList()->visualItemRect(dlg->userList()->item(line)).center();
        QTest::mouseClick(dlg->userList()->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(dlg->userList()->viewport(), Qt::LeftButton, {}, at);
    }
};

// Covers every TEST_P of LoginTest, including those further down. Fixtures derived from it are
// suites of their own and need their own instantiations.
INSTANTIATE_TEST_SUITE_P(SQLite, LoginTest, ::testing::Values(support::Engine::SQLite));
INSTANTIATE_TEST_SUITE_P(PostgreSQL, LoginTest, ::testing::Values(support::Engine::PostgreSQL));

TEST_P(LoginTest, ListLinesCarryTheStoredPasswordAndSelectTheFirst) {
    addUser("alice", "pw1");
    addUser("鲍勃", "pw2");
    open();
    // The mask is six asterisks although both passwords have three characters, so the line does
    // not give away the length.
    EXPECT_EQ(lines(), QStringLiteral("用户名:alice 口令: ******|用户名:鲍勃 口令: ******"));
    // The line's item data carries the stored form of the password, not the typed one.
    EXPECT_EQ(dlg->userList()->GetItemDataText(1), EncodePassword("pw2"));
    EXPECT_EQ(dlg->userList()->GetCurSel(), 0);
    EXPECT_EQ(dlg->GetDlgItemText(idc::UserName), QString());
    EXPECT_EQ(dlg->FocusId(), idc::UserName);
    // Selecting a line puts its name into the name edit and the focus into the emptied password
    // edit.
    dlg->SetDlgItemText(idc::Password, "typed");
    clickLine(1);
    EXPECT_EQ(dlg->GetDlgItemText(idc::UserName), QStringLiteral("鲍勃"));
    EXPECT_EQ(LoginDlgAccess::selectedUser(*dlg), QStringLiteral("鲍勃"));
    EXPECT_EQ(dlg->GetDlgItemText(idc::Password), QString());
    EXPECT_EQ(dlg->FocusId(), idc::Password);
}

TEST_P(LoginTest, NullColumnsShowEmptyAndNeverTakeAnotherRowsText) {
    addUser("alice", "pw1");
    // The NULL row follows a filled one on purpose: a value kept from the row before would show up
    // as a second "alice".
    db.exec("INSERT INTO Users_table VALUES (NULL, NULL)");
    open();
    EXPECT_EQ(lines(), QStringLiteral("用户名:alice 口令: ******|用户名: 口令: ******"));
    EXPECT_EQ(dlg->userList()->GetItemDataText(1), QString());
}

TEST_P(LoginTest, FirstLoginOnAnEmptyTableRegisters) {
    open();
    login("alice", "secret");
    EXPECT_EQ(takeBoxes(), QStringLiteral("注册成功!"));
    EXPECT_EQ(workspace.runs, 0);
    EXPECT_EQ(lines(), QStringLiteral("用户名:alice 口令: ******"));
    EXPECT_EQ(dlg->userList()->GetCurSel(), -1);
    EXPECT_EQ(dlg->GetDlgItemText(idc::UserName), QString());
    EXPECT_EQ(dlg->GetDlgItemText(idc::Password), QString());
    // The table holds the encoded form, the same one that EncodePassword gives for the typed text.
    EXPECT_EQ(db.query("SELECT user_name || '=' || user_pwd FROM Users_table"),
              QStringLiteral("alice=") + EncodePassword("secret"));
}

TEST_P(LoginTest, LoginMatchesTheStoredAccountExactlyElseRegistersOrRefuses) {
    // Two accounts exist before each case, so usersAfter 3 means that one was registered and 2
    // that the table was left alone. A known name with a wrong password is refused, an unknown
    // name is registered, and an empty field is refused.
    struct Case {
        const char* name;
        const char* password;
        const char* boxes;   // message boxes shown
        const char* session; // the session's user in the workspace; nullptr: no workspace
        int usersAfter;
    } cases[] = {
        {"alice", "pw1", "", "alice", 2},
        {"alice", "wrong", "注意：用户名或口令不正确，请重新输入！", nullptr, 2},
        {"Alice", "pw1", "注册成功!", nullptr, 3},  // letter case makes another user
        {"alice ", "pw1", "注册成功!", nullptr, 3}, // so does a trailing blank
        {"", "pw1", "注意：用户名或口令不能为空！", nullptr, 2},
        {"alice", "", "注意：用户名或口令不能为空！", nullptr, 2},
        {"b", "pw2", "", "a:b", 2}, // the part after ":" matches; the session is the account's
        {"a:b", "pw2", "注册成功!", nullptr, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows registered by the case before are removed, otherwise "Alice" would be a known
        // account in later cases and the counts would drift.
        db.exec("DELETE FROM Users_table");
        addUser("alice", "pw1");
        addUser("a:b", "pw2");
        open();
        // The run counter adds up over calls; clearing it makes the expected 0 or 1 hold for this
        // case alone.
        workspace = {};
        login(QString::fromUtf8(c.name), QString::fromUtf8(c.password));
        EXPECT_EQ(takeBoxes(), QString::fromUtf8(c.boxes));
        EXPECT_EQ(workspace.runs, c.session ? 1 : 0);
        if (c.session) {
            EXPECT_EQ(workspace.user, QString::fromUtf8(c.session));
            EXPECT_TRUE(workspace.loginHidden);
            // Back from the workspace the login is offered again.
            EXPECT_TRUE(dlg->isVisible());
        }
        EXPECT_EQ(db.query("SELECT count(*) FROM Users_table"), QString::number(c.usersAfter));
    }
}

TEST_P(LoginTest, WrongPasswordEmptiesBothEditsInAnOwnerlessWarningBox) {
    addUser("alice", "pw1");
    open();
    login("alice", "nope");
    // An ASSERT, because front() on an empty list of boxes would be undefined behaviour.
    ASSERT_EQ(ui::testing::boxes().size(), 1u);
    const ui::testing::BoxRecord& box = ui::testing::boxes().front();
    EXPECT_EQ(box.caption, QStringLiteral("提示"));
    EXPECT_EQ(box.icon, ui::IconWarning);
    EXPECT_TRUE(box.ownerless);
    EXPECT_EQ(dlg->GetDlgItemText(idc::UserName), QString());
    EXPECT_EQ(dlg->GetDlgItemText(idc::Password), QString());
    EXPECT_EQ(dlg->FocusId(), idc::UserName);
}

TEST_P(LoginTest, DuplicateRegistrationAddsARowThatNeverLogsIn) {
    addUser("alice", "first");
    open();
    dlg->SetDlgItemText(idc::UserName, "alice");
    dlg->SetDlgItemText(idc::Password, "second");
    // The command is issued directly since the Register button is hidden in this dialog. This way
    // in does not look for an existing user of that name, which is how a second "alice" row can
    // arise.
    dlg->OnCommand(idc::Register);
    EXPECT_EQ(takeBoxes(), QStringLiteral("注册成功!"));
    EXPECT_EQ(db.query("SELECT count(*) FROM Users_table WHERE user_name = 'alice'"),
              QStringLiteral("2"));
    // A row with "second" exists, but the account registered first decides: only "first" would be
    // accepted for "alice".
    login("alice", "second");
    EXPECT_EQ(takeBoxes(), QStringLiteral("注意：用户名或口令不正确，请重新输入！"));
    EXPECT_EQ(workspace.runs, 0);
}

TEST_P(LoginTest, RegistrationRefusesEmptyFields) {
    open();
    dlg->SetDlgItemText(idc::UserName, "alice");
    // The password edit is still empty here. Registration has its own wording for this, different
    // from the one the Login button shows.
    dlg->OnCommand(idc::Register);
    EXPECT_EQ(takeBoxes(), QStringLiteral("用户名和口令信息不能为空!"));
    EXPECT_EQ(db.query("SELECT count(*) FROM Users_table"), QStringLiteral("0"));
}

// Rows of every table for users "alice" and "ALICE".
void fillTwoUsers(support::TempDatabase& db) {
    // The names differ only in letter case, so a delete that ignores case would take the other
    // user's rows too. With the account row, each user comes to four rows.
    for (const char* user : {"alice", "ALICE"}) {
        db.exec(
            QStringLiteral("INSERT INTO Detailed_list (project_name, user_name) VALUES ('1', '%1')")
                .arg(user));
        db.exec(
            QStringLiteral("INSERT INTO Content_list (project_name, user_name) VALUES ('1', '%1')")
                .arg(user));
        db.exec(
            QStringLiteral("INSERT INTO Score_table (project_name, user_name) VALUES ('1', '%1')")
                .arg(user));
    }
}

// "user:rows" over the four tables, by user name.
QString usersOfAllTables(support::TempDatabase& db) {
    // UNION ALL keeps equal names as separate rows; a plain UNION would merge them and every count
    // would be 1. An untouched user gives "alice:4", and a user without rows is absent from the
    // result instead of showing 0.
    return db.query(
        "SELECT user_name || ':' || count(*) FROM (SELECT user_name FROM Users_table "
        "UNION ALL SELECT user_name FROM Detailed_list UNION ALL SELECT user_name FROM "
        "Content_list UNION ALL SELECT user_name FROM Score_table) AS t GROUP BY user_name "
        "ORDER BY user_name");
}

TEST_P(LoginTest, DeletingAUserNeedsThatUsersPassword) {
    // An empty password and Cancel are different answers: an empty QString is checked and refused
    // with a warning, while nullopt ends the deletion without a further box. In both cases all
    // four rows stay.
    struct Case {
        const char* trace;
        int question;                    // answer to "是否确认删除？"
        std::optional<QString> password; // nullopt: Cancel
        const char* boxes;
        const char* usersLeft;
    } cases[] = {
        {"right password", ui::IDYES, QStringLiteral("pw1"), "是否确认删除？", "ALICE:4"},
        {"wrong password", ui::IDYES, QStringLiteral("pw2"),
         "是否确认删除？|注意：用户名或口令不正确，请重新输入！", "ALICE:4|alice:4"},
        {"empty password", ui::IDYES, QString(),
         "是否确认删除？|注意：用户名或口令不正确，请重新输入！", "ALICE:4|alice:4"},
        {"cancel", ui::IDYES, std::nullopt, "是否确认删除？", "ALICE:4|alice:4"},
        {"no", ui::IDNO, QStringLiteral("pw1"), "是否确认删除？", "ALICE:4|alice:4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace);
        // Both users' rows are rebuilt for each case, because the first case really deletes alice.
        for (const char* t : {"Users_table", "Detailed_list", "Content_list", "Score_table"})
            db.exec(QStringLiteral("DELETE FROM %1").arg(t));
        addUser("alice", "pw1");
        addUser("ALICE", "pw2");
        fillTwoUsers(db);
        open();
        // Line 0 starts selected; the user's click on it takes effect only as a change.
        clickLine(1);
        clickLine(0);
        // Answers are queued before the double-click, since the question and the password prompt
        // are answered while that click is being handled.
        ui::testing::setNextAnswer(c.question);
        ui::testing::setNextPassword(c.password);
        doubleClickLine(0);
        // The password is asked only after Yes, in a masked box of its own.
        QStringList kinds;
        for (const auto& box : ui::testing::boxes())
            kinds << box.kind;
        // In the "no" case a right password is waiting, but the prompt must not appear at all.
        EXPECT_EQ(kinds.contains(QStringLiteral("password")), c.question == ui::IDYES);
        // The prompt's text is cut out together with the separator before it:
        // "question|prompt|warning" becomes "question|warning", and "question|prompt" becomes
        // "question".
        EXPECT_EQ(takeBoxes().remove(QRegularExpression("\\|?请输入该用户的口令：")),
                  QString::fromUtf8(c.boxes));
        EXPECT_EQ(usersOfAllTables(db), QString::fromUtf8(c.usersLeft));
        // After "no" the queued password was not used; it must not reach the next case.
        ui::testing::reset();
    }
}

TEST_P(LoginTest, DeletingTheShownPartOfANameWithAColonKeepsTheOtherUser) {
    addUser("x:bob", "mine");
    addUser("bob", "theirs");
    db.exec("INSERT INTO Detailed_list (project_name, user_name) VALUES ('1', 'bob')");
    open();
    clickLine(1);
    clickLine(0);
    ui::testing::setNextAnswer(ui::IDYES);
    ui::testing::setNextPassword(QStringLiteral("mine"));
    doubleClickLine(0);
    EXPECT_EQ(db.query("SELECT user_name FROM Users_table"), QStringLiteral("bob"));
    EXPECT_EQ(db.query("SELECT user_name FROM Detailed_list"), QStringLiteral("bob"));
}

TEST_P(LoginTest, ADeleteSelectsTheSameLineAgainOrNoneAfterTheLast) {
    for (const char* user : {"a", "b", "c"})
        addUser(user, "pw");
    open();
    // Deleting line 1 selects line 1 again; deleting the last line leaves no selection.
    clickLine(1);
    ui::testing::setNextAnswer(ui::IDYES);
    ui::testing::setNextPassword(QStringLiteral("pw"));
    doubleClickLine(1);
    EXPECT_EQ(lines(), QStringLiteral("用户名:a 口令: ******|用户名:c 口令: ******"));
    // Lines a, b, c had b at index 1; after the deletion index 1 is c, the line that moved up.
    EXPECT_EQ(dlg->userList()->GetCurSel(), 1);
    clickLine(1);
    ui::testing::setNextAnswer(ui::IDYES);
    ui::testing::setNextPassword(QStringLiteral("pw"));
    doubleClickLine(1);
    EXPECT_EQ(lines(), QStringLiteral("用户名:a 口令: ******"));
    // With c gone only index 0 is left, so index 1 cannot be selected again and the list does not
    // fall back to another line.
    EXPECT_EQ(dlg->userList()->GetCurSel(), -1);
}

// Another copy of the program deleted a user after this one listed it: the delete says so once,
// and the lines are read again, so that a line's delete is again its own user's.
TEST_P(LoginTest, AUserAnotherCopyDeletedIsToldOnceAndTheLinesFollow) {
    for (const char* user : {"a", "b", "c"}) {
        addUser(user, "pw");
        db.exec(QStringLiteral("INSERT INTO Detailed_list (project_name, user_name) VALUES ('1', "
                               "'%1')")
                    .arg(user));
    }
    open();
    // Only the account row goes. The row in Detailed_list stays, and the open dialog still lists
    // "a".
    db.exec("DELETE FROM Users_table WHERE user_name = 'a'");
    const auto deleteUser = [this](const QString& name) {
        int line = 0;
        // The line is searched by its text because the numbers shift when the list is read again.
        while (line < dlg->userList()->GetCount() &&
               dlg->userList()->GetText(line) != CLoginDlg::UserListLine(name))
            ++line;
        // Without this check a missing name would leave line one past the end and the clicks would
        // use an item that does not exist. The ASSERT leaves only the lambda.
        ASSERT_LT(line, dlg->userList()->GetCount()) << name.toStdString() << " is not listed";
        // Another line is clicked first so that the click on the wanted one is a change of
        // selection. This needs at least two lines in the list.
        clickLine(line == 0 ? 1 : 0);
        clickLine(line);
        ui::testing::setNextAnswer(ui::IDYES);
        ui::testing::setNextPassword(QStringLiteral("pw"));
        doubleClickLine(line);
    };
    deleteUser(QStringLiteral("a"));
    EXPECT_EQ(takeBoxes().remove(QRegularExpression("\\|?请输入该用户的口令：")),
              QStringLiteral("是否确认删除？|注意：此记录已被其他用户删除！"));
    EXPECT_EQ(lines(), QStringLiteral("用户名:b 口令: ******|用户名:c 口令: ******"));

    deleteUser(QStringLiteral("b"));
    EXPECT_EQ(takeBoxes().remove(QRegularExpression("\\|?请输入该用户的口令：")),
              QStringLiteral("是否确认删除？"));
    EXPECT_EQ(db.query("SELECT user_name FROM Users_table"), QStringLiteral("c"));
    // The row of "a" is still there: a deletion that finds its account gone stops before the data.
    // Only the row of "b" went.
    EXPECT_EQ(db.query("SELECT user_name FROM Detailed_list ORDER BY 1"), QStringLiteral("a|c"));
}

// ---- deleting a user: all or nothing, by the row the line was read from ------------------------

// For each name: its account (password "pw-" + name) and one row in each of the other tables.
void fillUsers(support::TempDatabase& db, std::initializer_list<const char*> names) {
    // The names go into the SQL as they are, so callers must pass names without quotes. Each name
    // ends up with four rows, which usersOfAllTables reports as "ann:4".
    for (const char* name : names) {
        db.exec(QStringLiteral("INSERT INTO Users_table VALUES ('%1', '%2')")
                    .arg(QLatin1String(name), EncodePassword(QStringLiteral("pw-") + name)));
        for (const char* table : {"Detailed_list", "Content_list", "Score_table"})
            db.exec(QStringLiteral("INSERT INTO %1 (project_name, user_name) VALUES ('1', '%2')")
                        .arg(QLatin1String(table), QLatin1String(name)));
    }
}

// Runs `action` once, when `connection` starts deleting from Content_list: after the account's
// row, before its data.
void atTheDataDeletes(Connection& connection, std::function<void()> action) {
    // The trace callback is a plain C function pointer and cannot capture, so the action is passed
    // through a static variable. Only one action can be pending; a second call replaces the first.
    static std::function<void()> pending;
    pending = std::move(action);
    // Works on the SQLite engine only, as it needs the raw handle. SQLITE_TRACE_STMT calls back
    // when a statement starts to run, so the action takes place before that statement has changed
    // anything.
    sqlite3_trace_v2(
        connection.engineAs<SqliteEngine>().handle(), SQLITE_TRACE_STMT,
        [](unsigned, void*, void* statement, void*) -> int {
            const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
            // The match is on the beginning of the statement's text. If the program words this
            // delete differently the action does not run, and the tests using it fail rather than
            // pass unnoticed.
            if (pending && sql && QByteArray(sql).startsWith("DELETE FROM Content_list")) {
                // Taken out of the static before the call, so that a further matching statement,
                // even one started by the action itself, does not run it again. A moved-from
                // function has an unspecified state, hence the explicit nullptr.
                const std::function<void()> action = std::move(pending);
                pending = nullptr;
                action();
            }
            return 0;
        },
        nullptr);
}

// Adds to LoginTest the steps shared by the tests of a whole deletion: choosing a line with its
// password, and reading back which users are listed.
class UserDeleteTest : public LoginTest {
protected:
    // Selects `line` as the user does, answers Yes and gives `password`; returns the boxes shown
    // apart from the password prompt.
    QString deleteLine(int line, const QString& password) {
        clickLine(line == 0 ? 1 : 0);
        clickLine(line);
        ui::testing::setNextAnswer(ui::IDYES);
        ui::testing::setNextPassword(password);
        doubleClickLine(line);
        return takeBoxes().remove(QRegularExpression("\\|?请输入该用户的口令："));
    }
    // Reads the names from the dialog's lines, not from the table, so that a test can compare the
    // two.
    QString namesListed() const {
        QStringList names;
        for (int i = 0; i < dlg->userList()->GetCount(); ++i)
            names << CLoginDlg::UserNameOfLine(dlg->userList()->GetText(i));
        return names.join(QLatin1Char('|'));
    }
};

INSTANTIATE_TEST_SUITE_P(SQLite, UserDeleteTest, ::testing::Values(support::Engine::SQLite));
INSTANTIATE_TEST_SUITE_P(PostgreSQL, UserDeleteTest,
                         ::testing::Values(support::Engine::PostgreSQL));

// The file's own cases: its write lock, a kill of the program on it, names in bytes that
// are no UTF-8.
class FileUserDeleteTest : public UserDeleteTest {};
INSTANTIATE_TEST_SUITE_P(SQLite, FileUserDeleteTest, ::testing::Values(support::Engine::SQLite));

TEST_P(UserDeleteTest, AFailedStepDeletesNothingAndTheListStaysTrueToTheRows) {
    fillUsers(db, {"ann", "ben", "cat"});
    // The account's row is deleted before the data, so the missing table makes the deletion fail
    // after its first step. The account must then come back.
    db.exec("DROP TABLE Content_list");
    open();
    EXPECT_EQ(deleteLine(0, "pw-ann"), "是否确认删除？|" + db.missingTableError("Content_list"));
    EXPECT_EQ(db.query("SELECT user_name FROM Users_table"), "ann|ben|cat");
    EXPECT_EQ(db.query("SELECT user_name FROM Detailed_list"), "ann|ben|cat");
    EXPECT_EQ(namesListed(), "ann|ben|cat");

    // The table is back (put there by another tool): ben's line deletes ben, and only ben.
    db.exec(QStringLiteral("CREATE TABLE Content_list (Automatic_numbering %1, auto_title TEXT, "
                           "auto_content TEXT, user_name TEXT, project_name TEXT)")
                .arg(GetParam() == support::Engine::PostgreSQL
                         ? "integer GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"
                         : "INTEGER PRIMARY KEY AUTOINCREMENT"));
    // The dropped table took its rows along, so each user gets one again and the totals are back
    // at four.
    db.exec("INSERT INTO Content_list (project_name, user_name) VALUES ('1', 'ann'), ('1', 'ben'), "
            "('1', 'cat')");
    EXPECT_EQ(deleteLine(1, "pw-ben"), "是否确认删除？");
    EXPECT_EQ(usersOfAllTables(db), "ann:4|cat:4");
    EXPECT_EQ(namesListed(), "ann|cat");
}

TEST_P(FileUserDeleteTest, AnotherWriterCannotGetBetweenTheAccountAndItsData) {
    fillUsers(db, {"ann", "ben"});
    open();
    // A second connection to the same file plays the other program. It is opened beforehand, so
    // that only its attempt to write falls into the deletion.
    sqlite3* other = nullptr;
    ASSERT_EQ(
        sqlite3_open_v2(db.file().toUtf8().constData(), &other, SQLITE_OPEN_READWRITE, nullptr),
        SQLITE_OK);
    // Stays -1 if the action did not run, which then fails the comparison with SQLITE_BUSY.
    int otherBegin = -1;
    atTheDataDeletes(*session.m_pConnection, [&] {
        // BEGIN IMMEDIATE asks for the write lock at once. No busy timeout is set on this handle,
        // so it returns SQLITE_BUSY without waiting when the deletion holds the lock.
        otherBegin = sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    });
    const QString boxes = deleteLine(0, "pw-ann");
    // Only a transaction that really began needs ending.
    if (otherBegin == SQLITE_OK)
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(otherBegin, SQLITE_BUSY);
    EXPECT_EQ(boxes, "是否确认删除？");
    EXPECT_EQ(usersOfAllTables(db), "ben:4");
}

TEST_P(FileUserDeleteTest, AKillBetweenTheAccountAndItsDataLeavesTheUserWhole) {
    fillUsers(db, {"ann", "ben"});
    open();
    // The line is selected before the fork, so the child has only the double-click left to do.
    clickLine(1);
    clickLine(0);
    // Unwritten stdio buffers would be copied into the child and could be printed twice.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // SIGKILL cannot be caught, so no destructor or rollback of the program runs: what remains
        // is what the file alone guarantees. The hook is set only in the child and leaves the
        // parent untouched.
        atTheDataDeletes(*session.m_pConnection, [] { ::raise(SIGKILL); });
        ui::testing::setNextAnswer(ui::IDYES);
        ui::testing::setNextPassword(QStringLiteral("pw-ann"));
        doubleClickLine(0);
        std::_Exit(0); // not killed: the deletion never reached the data
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // WTERMSIG has a meaning only if WIFSIGNALED is true. An exit with 0 means that the hook was
    // not reached, and the checks below would prove nothing.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    // The next start finds the user as before.
    EXPECT_EQ(usersOfAllTables(db), "ann:4|ben:4");
    EXPECT_EQ(db.query("PRAGMA integrity_check"), "ok");
    // open() would build the new dialog before destroying the old one; the reset makes it a real
    // start after an end.
    dlg.reset();
    open();
    EXPECT_EQ(namesListed(), "ann|ben");
}

TEST_P(FileUserDeleteTest, ANameInBytesThatAreNoUtf8LosesExactlyTheRowsShownAsItsOwn) {
    // "ann" then the byte FF, which is no UTF-8: shown as "ann\uFFFD". So are "ann" with FE, the
    // UTF-8 form of "ann\uFFFD" and the same bytes held as a blob; plain "ann" is another user.
    const QString shown = QStringLiteral("ann") + QChar::ReplacementCharacter;
    // X'616E6EFF' is the bytes of "ann" followed by FF. The cast stores them as text without
    // checking that they are UTF-8.
    db.exec(QStringLiteral("INSERT INTO Users_table VALUES (CAST(X'616E6EFF' AS TEXT), '%1'), "
                           "('ann', '%2')")
                .arg(EncodePassword("pw-ff"), EncodePassword("pw-ann")));
    // Five rows per table: the FF form, the FE form, a blob, the encoded replacement character,
    // and plain "ann". The first four are shown alike; the fifth must survive the deletion.
    for (const char* table : {"Detailed_list", "Content_list", "Score_table"})
        db.exec(QStringLiteral("INSERT INTO %1 (project_name, user_name) VALUES "
                               "('1', CAST(X'616E6EFF' AS TEXT)), ('1', CAST(X'616E6EFE' AS "
                               "TEXT)), ('1', X'616E6EFF'), ('1', CAST(X'616E6EEFBFBD' AS TEXT)), "
                               "('1', 'ann')")
                    .arg(QLatin1String(table)));
    open();
    ASSERT_EQ(namesListed(), shown + "|ann");
    // Logged in, the user is shown the persons of all four forms.
    int personsShown = -1;
    dlg->SetDlgItemText(idc::UserName, shown);
    dlg->SetDlgItemText(idc::Password, "pw-ff");
    // Not the login() helper, because the persons have to be counted while the workspace is still
    // running.
    QTimer::singleShot(0, [&personsShown] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* ws = dynamic_cast<CDetailDlg*>(w); ws && ws->IsRunning()) {
                personsShown = ws->personList()->GetItemCount();
                ws->EndDialog(ui::IDOK);
            }
        }
    });
    QTest::mouseClick(dlg->button(idc::Login), Qt::LeftButton);
    // Four of the five rows, so plain "ann" is not mixed in. The value -1 would mean that no
    // workspace came up. This ties the deletion to the same set of rows that the user is shown.
    ASSERT_EQ(personsShown, 4);

    EXPECT_EQ(deleteLine(0, "pw-ff"), "是否确认删除？");
    // Compared as hex because the four odd forms look the same as text. "616E6E" is "ann", and a
    // single value shows that no other row is left.
    EXPECT_EQ(db.query("SELECT hex(user_name) FROM Users_table"), "616E6E");
    for (const char* table : {"Detailed_list", "Content_list", "Score_table"})
        EXPECT_EQ(db.query(QStringLiteral("SELECT hex(user_name) FROM %1").arg(table)), "616E6E")
            << table;
    EXPECT_EQ(namesListed(), "ann");
}

// ---- the login's modal run ---------------------------------------------------------------------

TEST_P(LoginTest, BackFromTheWorkspaceTheLoginIsShownAndItsRunGoesOn) {
    addUser("alice", "pw1");
    // A dialog of its own, run through DoModal: the fixture's dialog is only shown, so it could
    // not prove that a modal run goes on.
    CLoginDlg login(session);
    bool loginHiddenMeanwhile = false, loginShownAgain = false, stillRunningLater = false;
    // The handlers nest like the runs: the outer one acts inside the login's run and sets the
    // inner one for the next modal run, which is the workspace's.
    ui::testing::onNextModal([&](ui::Dialog& l) {
        ui::testing::onNextModal([&](ui::Dialog& ws) {
            loginHiddenMeanwhile = !l.isVisible();
            // Enter on a control that is no edit: the workspace's OK command ends its run.
            QTest::keyClick(static_cast<CDetailDlg&>(ws).personList(), Qt::Key_Return);
        });
        l.SetDlgItemText(idc::UserName, "alice");
        l.SetDlgItemText(idc::Password, "pw1");
        // Blocks until the workspace's run has ended, so the next line sees the login as it is
        // right after the return.
        QTest::mouseClick(l.button(idc::Login), Qt::LeftButton);
        loginShownAgain = l.isVisible();
        // The user comes back to the login a moment later: it is still there and running.
        QTimer::singleShot(100, &l, [&] {
            stillRunningLater = l.IsRunning() && l.isVisible();
            // Ends with IDCANCEL while the workspace ended with OK. The result checked below
            // therefore comes from this call and not from the workspace's OK passing through.
            l.EndDialog(ui::IDCANCEL);
        });
    });
    const int result = login.DoModal();
    EXPECT_TRUE(loginHiddenMeanwhile);
    EXPECT_TRUE(loginShownAgain);
    EXPECT_TRUE(stillRunningLater);
    EXPECT_EQ(result, ui::IDCANCEL);
    EXPECT_EQ(ui::testing::terminations(), 0);
}

TEST_P(LoginTest, KeysMoveLogInAndNeverClose) {
    addUser("alice", "pw1");
    open();
    ui::Edit* name = dlg->edit(idc::UserName);
    ui::Edit* password = dlg->edit(idc::Password);
    name->setFocus();
    QTest::keyClicks(name, "alice");
    // Return in the name edit moves on to the password and does not log in; in the password edit
    // the same key logs in.
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_EQ(dlg->FocusId(), idc::Password);
    EXPECT_EQ(name->text(), QStringLiteral("alice")); // no line break
    QTest::keyClicks(password, "pw1");
    closeWorkspaceWhenShown();
    QTest::keyClick(password, Qt::Key_Return);
    EXPECT_EQ(workspace.runs, 1);
    // Escape and Enter elsewhere are swallowed: nothing closes.
    QTest::keyClick(dlg->userList(), Qt::Key_Escape);
    QTest::keyClick(dlg->userList(), Qt::Key_Return);
    EXPECT_EQ(ui::testing::terminations(), 0);
    EXPECT_TRUE(dlg->isVisible());
    // A double-click on the password edit logs in.
    name->setText("alice");
    password->setText("pw1");
    closeWorkspaceWhenShown();
    QTest::mouseDClick(password, Qt::LeftButton);
    // The counter was not cleared in between: one run from Return and one from the double-click.
    EXPECT_EQ(workspace.runs, 2);
}

TEST_P(LoginTest, BothWaysToCloseEndTheProcess) {
    open();
    // Under test the end of the process is only counted, so the dialog is still there and the
    // second way can be tried on it. The count goes from 1 to 2.
    QTest::mouseClick(dlg->button(idc::Close), Qt::LeftButton);
    EXPECT_EQ(ui::testing::terminations(), 1);
    dlg->close();
    EXPECT_EQ(ui::testing::terminations(), 2);
}

TEST_P(LoginTest, ShowsItsColoursHiddenItemsAndIconAndTheSystemMenuRunsTheAboutBox) {
    open();
    EXPECT_EQ(dlg->ItemRect(idc::LoginFooter).topLeft(), QPoint(100, 170));
    for (int id : {idc::LoginFooter, idc::EarlyWork})
        EXPECT_EQ(dlg->GetDlgItem(id)->palette().color(QPalette::WindowText), QColor(0, 139, 0));
    // Hidden, yet their commands still work: other tests register through OnCommand.
    for (int id : {idc::ReadUsers, idc::Register, idc::LoginReadParameters})
        EXPECT_FALSE(dlg->IsItemShown(id));
    EXPECT_FALSE(dlg->windowIcon().isNull());
    // The About box runs modally from the system menu's About item.
    bool aboutShown = false;
    // Queued before the About command, because that call blocks in the box's modal run. The search
    // skips the login itself and takes another dialog that is running.
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* about = dynamic_cast<ui::Dialog*>(w);
                about && about != dlg.get() && about->IsRunning()) {
                aboutShown = about->windowTitle() == QStringLiteral("关于 Tandemry");
                about->EndDialog(ui::IDOK);
            }
        }
    });
    dlg->OnSysCommand(res::IDM_ABOUTBOX);
    EXPECT_TRUE(aboutShown);
}

// The parameters are loaded during OnInitDialog, so these tests prepare the table first and then
// look at the session and the window title.
class ParameterTest : public LoginTest {};
INSTANTIATE_TEST_SUITE_P(SQLite, ParameterTest, ::testing::Values(support::Engine::SQLite));
INSTANTIATE_TEST_SUITE_P(PostgreSQL, ParameterTest, ::testing::Values(support::Engine::PostgreSQL));

TEST_P(ParameterTest, EmptyTableGetsTheDefaults) {
    open();
    // Joins the columns in order: "0", "无", "基本信息", "优点", "缺点", "无", "0" and the program name. A
    // NULL in one of them would make the whole result NULL, so this also shows that each default
    // was written.
    EXPECT_EQ(db.query("SELECT Display_parameter||Display_formula||Content_of_1||Content_of_2||"
                       "Content_of_3||Formula||Percentage||Program_name FROM parameter_talbe"),
              QStringLiteral("0无基本信息优点缺点无0Hollowick"));
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Hollowick"));
    EXPECT_EQ(session.parameters.strContentOf2, QStringLiteral("优点"));
    EXPECT_EQ(session.parameters.strFormula, QStringLiteral("无"));
}

TEST_P(ParameterTest, NullProgramNameGivesAnEmptyCaption) {
    // A row exists, so no defaults are written, and the NULL name becomes an empty title instead
    // of the default name.
    db.exec("INSERT INTO parameter_talbe VALUES ('1','x','a','b','c','1+1','1',NULL)");
    open();
    EXPECT_EQ(dlg->windowTitle(), QString());
    EXPECT_EQ(session.parameters.strDisplayParameter, QStringLiteral("1"));
    EXPECT_EQ(session.parameters.strFormula, QStringLiteral("1+1"));
}

TEST_P(ParameterTest, TheLastRowWinsAndItsNullsKeepTheRowBefore) {
    db.exec("INSERT INTO parameter_talbe VALUES ('0','x','a1','b1','c1','1+1','0','First')");
    db.exec("INSERT INTO parameter_talbe VALUES ('1','y','a2',NULL,'c2','2+2','1','Second')");
    // The rows are read in turn, each non-NULL value replacing the one before. The second row
    // gives "a2", "2+2" and "Second", but its NULL leaves "b1" from the first row.
    open();
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Second"));
    EXPECT_EQ(session.parameters.strContentOf1, QStringLiteral("a2"));
    EXPECT_EQ(session.parameters.strContentOf2, QStringLiteral("b1"));
    EXPECT_EQ(session.parameters.strFormula, QStringLiteral("2+2"));
    EXPECT_EQ(db.query("SELECT count(*) FROM parameter_talbe"), QStringLiteral("2"));
}

TEST_P(ParameterTest, MissingTablesAreReportedAndTheDialogStillOpens) {
    db.exec("DROP TABLE parameter_talbe");
    // Built by hand, because open() would discard the boxes that this test is about.
    dlg = std::make_unique<CLoginDlg>(session);
    dlg->OnInitDialog();
    const QString boxes = takeBoxes();
    // Only the beginning is compared, so further boxes may follow the first report.
    EXPECT_TRUE(boxes.startsWith(db.missingTableError("parameter_talbe"))) << boxes.toStdString();
    EXPECT_EQ(dlg->windowTitle(), QString());
}

TEST(PasswordForm, TwoLettersPerByteAndTheKeyMatters) {
    // bytes counts the form that is encoded: "张三" gives 4, two bytes per character, where UTF-8
    // would give 6. Its stored form is therefore 8 letters long.
    struct Case {
        const char* password;
        int bytes;
    } cases[] = {{"a", 1}, {"secret", 6}, {"张三", 4}, {"pass word 1", 11}};
    for (const Case& c : cases) {
        const QString stored = EncodePassword(QString::fromUtf8(c.password));
        EXPECT_EQ(stored.size(), 2 * c.bytes) << c.password;
        EXPECT_TRUE(QRegularExpression("^[A-Z]*$").match(stored).hasMatch()) << c.password;
        EXPECT_EQ(stored, EncodePassword(QString::fromUtf8(c.password))) << "deterministic";
        // The second argument is the key; the calls without it use the default. Two different keys
        // must give different texts for the same password.
        EXPECT_NE(EncodePassword(QString::fromUtf8(c.password), 0x1234),
                  EncodePassword(QString::fromUtf8(c.password), 0x4321))
            << c.password;
    }
    // An empty password gives an empty text, the same as the item data of a row whose password is
    // NULL.
    EXPECT_EQ(EncodePassword(QString()), QString());
    // The first letter of a byte's pair only reaches "J" (255 / 26 = 9).
    EXPECT_NE(EncodePassword("ab"), EncodePassword("ba"));
}

} // namespace
