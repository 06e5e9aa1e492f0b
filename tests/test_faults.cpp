// Faults from outside the program: a database file lacking a table, a file with corrupted pages, a
// read-only file, a file locked by another process longer than the busy wait, an export to a
// folder that cannot be written or to a full disk, and two copies of the program under different
// names on the same file. In each the program shows what went wrong, goes on, and leaves no change
// half-made.
#include "helpers/faults_driver.h"
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <grp.h>
#include <pwd.h>
#include <random>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using support::clickButton;
using support::clickRow;
using support::columnTexts;
using support::doubleClickRow;
using support::takeBoxes;
using support::typeInto;

const QString kReadOnly = QStringLiteral("attempt to write a readonly database");
const QString kLocked = QStringLiteral("database is locked");
const QString kDeleteQuestion = QStringLiteral("是否确认删除？");
const QString kDeleteUserPrompt = QStringLiteral("请输入该用户的口令：");
const QString kChangedByAnother =
    QStringLiteral("注意：此记录已被其他用户修改，现已重新读取，请重新操作！");
const QString kDeletedByAnother = QStringLiteral("注意：此记录已被其他用户删除！");

// ---- another process holding the file's lock ---------------------------------------------------

constexpr const char* kHoldLockVariable = "TANDEMRY_TEST_HOLD_LOCK";

// Started again with kHoldLockVariable naming a database file, this program is the other process:
// before anything else runs it takes the file's exclusive lock, says "locked" and keeps the lock
// until its standard input closes.
const int lockHolder = [] {
    const char* file = std::getenv(kHoldLockVariable);
    if (!file)
        return 0;
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(file, &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
    std::puts(rc == SQLITE_OK ? "locked" : sqlite3_errmsg(db));
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    std::_Exit(rc == SQLITE_OK ? 0 : 1);
}();

class LockHolder {
public:
    explicit LockHolder(const QString& file) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kHoldLockVariable), file);
        m_process.setProcessEnvironment(env);
        m_process.start(QCoreApplication::applicationFilePath(), {});
    }
    ~LockHolder() { release(); }
    // Waits for the lock to be taken; the wait only guards against a hung child.
    bool holding() {
        return m_process.waitForStarted() && m_process.waitForReadyRead(60000) &&
               m_process.readLine().trimmed() == "locked";
    }
    void release() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        m_process.waitForFinished(60000);
    }

private:
    QProcess m_process;
};

// ---- a forked child ----------------------------------------------------------------------------

// Root passes every permission check, so a child that must meet a read-only file or folder gives
// up root and runs as nobody; for any other user the permission bits already apply.
void dropRoot() {
    if (::geteuid() != 0)
        return;
    const passwd* nobody = ::getpwnam("nobody");
    const uid_t uid = nobody ? nobody->pw_uid : 65534;
    const gid_t gid = nobody ? nobody->pw_gid : 65534;
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
        std::_Exit(3);
}

// The owner of a folder and the files in it becomes nobody, who the child runs as when the tests
// run as root.
void handToNobody(const QString& folder) {
    if (::geteuid() != 0)
        return;
    const passwd* nobody = ::getpwnam("nobody");
    const uid_t uid = nobody ? nobody->pw_uid : 65534;
    const gid_t gid = nobody ? nobody->pw_gid : 65534;
    ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), uid, gid), 0);
    for (const QString& name : QDir(folder).entryList(QDir::Files))
        ASSERT_EQ(::chown(QFile::encodeName(folder + "/" + name).constData(), uid, gid), 0);
}

void setMode(const QString& path, mode_t mode) {
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

QByteArray fileHash(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// ---- a session of the program in this process (or in a child) -----------------------------------

// Person 001 of the test user with one entry in each of the three lists.
void addPerson001(const support::TempDatabase& db) {
    db.exec("INSERT INTO Detailed_list (project_name, project_content, project_pinyin, user_name) "
            "VALUES ('001', '张三', 'ZS', 'tester')");
    db.exec("INSERT INTO Content_list (auto_title, auto_content, user_name, project_name) "
            "VALUES ('身高', '180', 'tester', '001')");
    db.exec("INSERT INTO Score_table (Character_Content, Character_Score, user_name, "
            "project_name, Good_or_bad) VALUES ('勤奋', 5, 'tester', '001', 1)");
    db.exec("INSERT INTO Score_table (Character_Content, Character_Score, user_name, "
            "project_name, Good_or_bad) VALUES ('急躁', 2, 'tester', '001', 0)");
}

// Collects what went wrong, so that a child can report it.
struct Findings {
    QStringList failures;
    void check(bool ok, const QString& what) {
        if (!ok)
            failures << what;
    }
    QString report() const { return failures.join(QLatin1Char('\n')); }
};

// The program's dialogs on one notebook, opened as the program opens them.
class Session {
public:
    QStringList boxes; // every box shown, in order
    std::unique_ptr<CLoginDlg> login;
    std::unique_ptr<CDetailDlg> ws;
    NotebookSession session;

    explicit Session(const QString& notebook) {
        ui::testing::reset();
        session.m_pConnection.CreateInstance();
        try {
            session.m_pConnection->Open(notebook);
        } catch (const ComError& e) {
            connectError = e.message();
        }
    }
    ~Session() {
        ws.reset();
        login.reset();
        session.m_pConnection.Release();
        ui::testing::reset();
    }
    QString connectError;

    // The boxes shown since the last call, joined by "|", also kept in `boxes`.
    QString take() {
        QStringList texts;
        for (const ui::testing::BoxRecord& box : ui::testing::boxes())
            texts << box.text;
        ui::testing::clearBoxes();
        boxes << texts;
        return texts.join(QLatin1Char('|'));
    }
    void openLogin() {
        login = std::make_unique<CLoginDlg>(session);
        login->OnInitDialog();
        login->show();
    }
    void openWorkspace() {
        session.strUserName = driver::kUser;
        ws = std::make_unique<CDetailDlg>(session);
        ws->OnInitDialog();
        ws->show();
    }
    // Selects person 001 by a click on its row; false when it is not listed.
    bool select001() { return driver::select(*ws, QStringLiteral("001")); }
    // What the workspace shows of the persons and of person 001's three lists.
    QString shown() {
        QString out = columnTexts(ws->personList(), 1) + "/" + columnTexts(ws->personList(), 2);
        if (select001()) {
            for (ui::ListView* list : {ws->basicInfoList(), ws->strengthList(), ws->weaknessList()})
                out += "/" + columnTexts(list, 1) + ":" + columnTexts(list, 2);
        }
        return out;
    }
};

// The writes a user can make in the workspace, each on person 001 and, where it needs one, on the
// first row of one of its lists.
struct WorkspaceWrite {
    const char* name;
    enum Needs { Nothing, Person, BasicInfoRow, StrengthRow } needs;
    std::function<void(Session&)> run;

    // Whether the workspace shows what the write is made on; selects person 001.
    bool possible(Session& s) const {
        if (needs == Nothing)
            return true;
        if (!s.select001())
            return false;
        if (needs == BasicInfoRow)
            return s.ws->basicInfoList()->GetItemCount() > 0;
        if (needs == StrengthRow)
            return s.ws->strengthList()->GetItemCount() > 0;
        return true;
    }
};

const WorkspaceWrite kWorkspaceWrites[] = {
    {"add person", WorkspaceWrite::Nothing,
     [](Session& s) {
         typeInto(*s.ws, idc::Number, "900");
         typeInto(*s.ws, idc::Name, "新人");
         clickButton(*s.ws, idc::AddPerson);
     }},
    {"rename person", WorkspaceWrite::Person,
     [](Session& s) {
         s.select001();
         typeInto(*s.ws, idc::Name, "改名");
         clickButton(*s.ws, idc::ModifyPerson);
     }},
    {"add basic information", WorkspaceWrite::Person,
     [](Session& s) {
         s.select001();
         typeInto(*s.ws, idc::Title, "体重");
         typeInto(*s.ws, idc::Content, "70");
         clickButton(*s.ws, idc::AddBasicInfo);
     }},
    {"modify basic information", WorkspaceWrite::BasicInfoRow,
     [](Session& s) {
         s.select001();
         clickRow(s.ws->basicInfoList(), 0);
         typeInto(*s.ws, idc::Content, "181");
         clickButton(*s.ws, idc::ModifyBasicInfo);
     }},
    {"delete basic information", WorkspaceWrite::BasicInfoRow,
     [](Session& s) {
         s.select001();
         ui::testing::setNextAnswer(ui::IDYES);
         doubleClickRow(s.ws->basicInfoList(), 0);
     }},
    {"add strength", WorkspaceWrite::Person,
     [](Session& s) {
         s.select001();
         typeInto(*s.ws, idc::StrengthContent, "守时");
         typeInto(*s.ws, idc::StrengthScore, "4");
         clickButton(*s.ws, idc::AddStrength);
     }},
    {"modify strength", WorkspaceWrite::StrengthRow,
     [](Session& s) {
         s.select001();
         clickRow(s.ws->strengthList(), 0);
         typeInto(*s.ws, idc::StrengthScore, "9");
         clickButton(*s.ws, idc::ModifyStrength);
     }},
    {"delete strength", WorkspaceWrite::StrengthRow,
     [](Session& s) {
         s.select001();
         clickRow(s.ws->strengthList(), 0);
         ui::testing::setNextAnswer(ui::IDYES);
         doubleClickRow(s.ws->strengthList(), 0);
     }},
    {"add weakness", WorkspaceWrite::Person,
     [](Session& s) {
         s.select001();
         typeInto(*s.ws, idc::WeaknessContent, "拖延");
         typeInto(*s.ws, idc::WeaknessScore, "3");
         clickButton(*s.ws, idc::AddWeakness);
     }},
    {"change the formula", WorkspaceWrite::Person,
     [](Session& s) {
         s.select001();
         typeInto(*s.ws, idc::Formula, "1+2");
     }},
    {"show the percentage (on and off)", WorkspaceWrite::Nothing,
     [](Session& s) {
         support::clickCheckBox(*s.ws, idc::ShowPercentage);
         support::clickCheckBox(*s.ws, idc::ShowPercentage);
     }},
    {"hide the input boxes (on and off)", WorkspaceWrite::Nothing,
     [](Session& s) {
         support::clickCheckBox(*s.ws, idc::HideInput);
         support::clickCheckBox(*s.ws, idc::HideInput);
     }},
    {"delete person", WorkspaceWrite::Person,
     [](Session& s) {
         s.select001();
         ui::testing::setNextAnswer(ui::IDYES);
         doubleClickRow(s.ws->personList(), driver::rowOf(s.ws->personList(), 1, "001"));
     }},
};

// Every box of `shown` is the engine's error `message`, apart from the questions asked first.
bool onlyTheError(const QString& shown, const QString& message) {
    const QStringList texts = shown.split(QLatin1Char('|'));
    bool error = false;
    for (const QString& t : texts) {
        if (t == kDeleteQuestion || t == kDeleteUserPrompt)
            continue;
        if (t != message)
            return false;
        error = true;
    }
    return error;
}

// ---- missing tables and corrupted pages --------------------------------------------------------

// Opens the login and the workspace and tries a write in each list; returns every box shown.
QString useEverything(const QString& notebook, QString* connectError = nullptr) {
    Session s(notebook);
    if (connectError)
        *connectError = s.connectError;
    if (!s.connectError.isEmpty())
        return {};
    s.openLogin();
    s.openWorkspace();
    s.take();
    // Each write the workspace offers; one that has nothing to be made on is left out.
    for (const WorkspaceWrite& write : kWorkspaceWrites) {
        if (write.name != std::string("delete person") && write.possible(s))
            write.run(s);
    }
    if (s.select001())
        support::clickButton(*s.ws, idc::Compute);
    s.take();
    return s.boxes.join(QLatin1Char('|'));
}

class MissingTable : public ::testing::TestWithParam<support::Engine> {};
INSTANTIATE_TEST_SUITE_P(SQLite, MissingTable, ::testing::Values(support::Engine::SQLite));
INSTANTIATE_TEST_SUITE_P(PostgreSQL, MissingTable, ::testing::Values(support::Engine::PostgreSQL));

TEST_P(MissingTable, ReportedAtEachUseWhileTheOtherTablesKeepWorking) {
    struct Case {
        const char* table;
        const char* stillWorks; // a row the session adds to another table, "" for none
    } cases[] = {
        {"Users_table", "SELECT project_name FROM Detailed_list WHERE project_name = '900'"},
        {"parameter_talbe", "SELECT project_name FROM Detailed_list WHERE project_name = '900'"},
        {"Detailed_list", ""},
        {"Content_list",
         "SELECT Character_Content FROM Score_table WHERE Character_Content = '拖延'"},
        {"Score_table", "SELECT auto_title FROM Content_list WHERE auto_title = '体重'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        support::TempDatabase db(GetParam());
        driver::prepareDatabase(db);
        addPerson001(db);
        db.exec(QStringLiteral("DROP TABLE ") + c.table);
        const QString boxes = useEverything(db.notebook());
        EXPECT_TRUE(boxes.contains(db.missingTableError(c.table))) << boxes.toStdString();
        if (*c.stillWorks) {
            EXPECT_FALSE(db.query(c.stillWorks).isEmpty()) << boxes.toStdString();
        }
        if (GetParam() == support::Engine::SQLite) {
            EXPECT_EQ(db.query("PRAGMA integrity_check"), "ok");
        }
    }
}

// The page numbers of the tables' first pages and the page size.
int rootPage(const support::TempDatabase& db, const char* table) {
    return db
        .query(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = '%1'").arg(table))
        .toInt();
}

// Overwrites pages [first, last] with fixed pseudo-random bytes; the first byte of each page, the
// page kind, is made one that no page has.
void corruptPages(const QString& file, int first, int last, int pageSize) {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    std::mt19937 rng(static_cast<unsigned>(first * 131 + last));
    for (int page = first; page <= last; ++page) {
        QByteArray garbage(pageSize, '\0');
        for (char& b : garbage)
            b = static_cast<char>(rng());
        if (page > 1)
            garbage[0] = '\x01';
        ASSERT_TRUE(f.seek(qint64(page - 1) * pageSize));
        ASSERT_EQ(f.write(garbage), pageSize);
    }
}

TEST(CorruptedPages, ShownAsTheEnginesErrorWithoutHarm) {
    struct Case {
        const char* what;
        const char* table; // its first page; nullptr: every page after the schema
    } cases[] = {{"persons", "Detailed_list"},
                 {"basic information", "Content_list"},
                 {"scores", "Score_table"},
                 {"users", "Users_table"},
                 {"every page but the first", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        support::TempDatabase db;
        driver::prepareDatabase(db);
        addPerson001(db);
        // Enough persons for the list to span several pages.
        db.exec("WITH RECURSIVE n(i) AS (SELECT 100 UNION ALL SELECT i + 1 FROM n WHERE i < 399) "
                "INSERT INTO Detailed_list (project_name, project_content, project_pinyin, "
                "user_name) SELECT i, '名字' || i, 'MZ', 'tester' FROM n");
        const int pageSize = db.query("PRAGMA page_size").toInt();
        const int pages = db.query("PRAGMA page_count").toInt();
        if (c.table) {
            const int root = rootPage(db, c.table);
            corruptPages(db.file(), root, root, pageSize);
        } else {
            corruptPages(db.file(), 2, pages, pageSize);
        }
        QString connectError;
        const QString boxes = useEverything(db.file(), &connectError);
        EXPECT_TRUE(boxes.contains(QStringLiteral("database disk image is malformed")) ||
                    connectError.contains(QStringLiteral("malformed")))
            << boxes.toStdString() << connectError.toStdString();
    }
}

TEST(CorruptedPages, ASchemaPageThatCannotBeReadFailsTheStart) {
    support::TempDatabase db;
    driver::prepareDatabase(db);
    const int pageSize = db.query("PRAGMA page_size").toInt();
    QFile f(db.file());
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // The schema follows the 100-byte file header on the first page.
    ASSERT_TRUE(f.seek(100));
    f.write(QByteArray(pageSize - 100, '\x07'));
    f.close();
    QString connectError;
    useEverything(db.file(), &connectError);
    EXPECT_TRUE(connectError.contains(QStringLiteral("malformed"))) << connectError.toStdString();
}

// ---- a read-only file --------------------------------------------------------------------------

// In the child: every write of the login and the workspace, each of which must show the engine's
// error and nothing else, with what the dialogs show unchanged.
QString writeEverythingReadOnly(const QString& file) {
    Findings found;
    Session s(file);
    found.check(s.connectError.isEmpty(), "cannot open the file: " + s.connectError);
    if (!s.connectError.isEmpty())
        return found.report();

    s.openLogin();
    found.check(s.take().isEmpty(), "boxes at the login's start");
    const int lines = s.login->userList()->GetCount();
    s.login->SetDlgItemText(idc::UserName, "新用户");
    s.login->SetDlgItemText(idc::Password, "pw");
    QTest::mouseClick(s.login->button(idc::Login), Qt::LeftButton);
    QString shown = s.take();
    found.check(onlyTheError(shown, kReadOnly), "registering: " + shown);
    found.check(s.login->userList()->GetCount() == lines, "registering listed the user");

    // The second user: a click on the first line, selected from the start, selects nothing new.
    QListWidget* users = s.login->userList();
    const QPoint line = users->visualItemRect(users->item(1)).center();
    QTest::mouseClick(users->viewport(), Qt::LeftButton, {}, line);
    ui::testing::setNextAnswer(ui::IDYES);
    ui::testing::setNextPassword(QStringLiteral("pw2"));
    QTest::mouseDClick(users->viewport(), Qt::LeftButton, {}, line);
    shown = s.take();
    found.check(onlyTheError(shown, kReadOnly), "deleting the user: " + shown);
    found.check(s.login->userList()->GetCount() == lines, "deleting unlisted the user");

    s.openWorkspace();
    // The clean-up at the start deletes; it may report the same error.
    shown = s.take();
    found.check(shown.isEmpty() || onlyTheError(shown, kReadOnly), "workspace start: " + shown);
    const QString before = s.shown();
    for (const WorkspaceWrite& write : kWorkspaceWrites) {
        found.check(write.possible(s), QString(write.name) + ": nothing to make it on");
        s.take();
        write.run(s);
        shown = s.take();
        found.check(onlyTheError(shown, kReadOnly), QString(write.name) + ": " + shown);
        const QString after = s.shown();
        found.check(after == before, QString(write.name) + " changed the lists: " + after);
        s.take();
    }
    return found.report();
}

TEST(ReadOnlyDatabase, EveryWriteShowsTheEnginesErrorAndTheFileStaysAsItWas) {
    support::TempDatabase db;
    driver::prepareDatabase(db);
    addPerson001(db);
    db.exec(QStringLiteral("INSERT INTO Users_table VALUES ('other', '%1')")
                .arg(EncodePassword(QStringLiteral("pw2"))));
    // Neither the file nor its folder (where the engine's journal would go) can be written; the
    // child runs as nobody when the tests run as root.
    setMode(db.file(), 0444);
    setMode(db.folder(), 0555);
    const QByteArray before = fileHash(db.file());
    const QString report =
        support::inChild({.prepare = dropRoot}, [&] { return writeEverythingReadOnly(db.file()); });
    setMode(db.folder(), 0700);
    setMode(db.file(), 0600);
    EXPECT_EQ(report, "") << report.toStdString();
    EXPECT_EQ(fileHash(db.file()), before);
    EXPECT_EQ(QDir(db.folder()).entryList(QDir::Files), QStringList{"Book_library.mdb"});
    EXPECT_EQ(db.query("PRAGMA integrity_check"), "ok");
}

// ---- a lock held longer than the busy wait -----------------------------------------------------

// The lock is the file's own.
class LockedFile : public support::WorkspaceFixture {
protected:
    LockedFile() : WorkspaceFixture(support::Engine::SQLite) {}
};

TEST_F(LockedFile, TheWriteFailsWithTheEnginesErrorAndSucceedsOnceTheLockIsGone) {
    addPerson001(db);
    openWorkspace();
    takeBoxes();
    {
        LockHolder holder(db.file());
        ASSERT_TRUE(holder.holding());
        typeInto(*dlg, idc::Number, "002");
        typeInto(*dlg, idc::Name, "李四");
        clickButton(*dlg, idc::AddPerson);
        // The failed add also puts the formula back, which stores it: a second write, refused
        // the same way.
        const QString shown = takeBoxes();
        EXPECT_TRUE(onlyTheError(shown, kLocked)) << shown.toStdString();
        EXPECT_EQ(columnTexts(dlg->personList(), 1), "001");

        selectPerson("001");
        typeInto(*dlg, idc::Title, "体重");
        typeInto(*dlg, idc::Content, "70");
        clickButton(*dlg, idc::AddBasicInfo);
        EXPECT_EQ(takeBoxes(), kLocked);
        EXPECT_EQ(columnTexts(dlg->basicInfoList(), 1), "身高");
    }
    // The lock is gone: the same clicks (the edits kept their texts) now succeed.
    clickButton(*dlg, idc::AddBasicInfo);
    EXPECT_EQ(takeBoxes(), "添加成功!");
    EXPECT_EQ(columnTexts(dlg->basicInfoList(), 1), "身高,体重");
    typeInto(*dlg, idc::Number, "002");
    typeInto(*dlg, idc::Name, "李四");
    clickButton(*dlg, idc::AddPerson);
    EXPECT_EQ(takeBoxes(), "登记成功!");
    EXPECT_EQ(columnTexts(dlg->personList(), 1), "001,002");
    EXPECT_EQ(db.query("SELECT project_name FROM Detailed_list ORDER BY 1"), "001|002");
    EXPECT_EQ(db.query("SELECT auto_title FROM Content_list ORDER BY 1"), "体重|身高");
}

// ---- export to a folder that cannot be written, and to a full disk ----------------------------

// In the child: exports person 001 to `target` after `limit` (run once the workspace is up) and,
// with `tryAWrite`, then adds a person; reports what differs from a refused export (and write).
QString exportRefused(const QString& file, const QString& target,
                      const std::function<void()>& limit, bool tryAWrite) {
    Findings found;
    Session s(file);
    s.openWorkspace();
    found.check(s.select001(), "person 001 is not listed");
    s.take();
    limit();
    ui::testing::setNextFileName(target);
    clickButton(*s.ws, idc::Export);
    const QString shown = s.take();
    const QString expected = QStringLiteral("导出失败：无法写入文件“%1”。\n原因：")
                                 .arg(QDir::toNativeSeparators(target));
    found.check(shown.startsWith(expected) && shown.size() > expected.size(), "export: " + shown);
    found.check(ui::testing::openedFiles().isEmpty(), "a file was opened");
    if (!tryAWrite)
        return found.report();

    const QString before = s.shown();
    typeInto(*s.ws, idc::Number, "900");
    typeInto(*s.ws, idc::Name, "新人");
    clickButton(*s.ws, idc::AddPerson);
    found.check(!s.take().isEmpty(), "a write past the limit showed nothing");
    found.check(s.shown() == before, "a write past the limit changed the lists");
    return found.report();
}

TEST(ExportRefused, AFolderThatCannotBeWrittenGetsNoFile) {
    support::TempDatabase db;
    driver::prepareDatabase(db);
    addPerson001(db);
    handToNobody(db.folder());
    QTemporaryDir out;
    setMode(out.path(), 0555);
    const QString target = out.filePath("导出资料.txt");
    const QString report = support::inChild({.prepare = dropRoot}, [&] {
        return exportRefused(
            db.file(), target, [] {}, false);
    });
    setMode(out.path(), 0700);
    EXPECT_EQ(report, "") << report.toStdString();
    EXPECT_TRUE(QDir(out.path()).isEmpty());
}

TEST(ExportRefused, AFullDiskLeavesNoFileAndAnEarlierFileWhole) {
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "over an earlier export" : "new file");
        support::TempDatabase db;
        driver::prepareDatabase(db);
        addPerson001(db);
        QTemporaryDir out;
        const QString target = out.filePath("导出资料.txt");
        if (earlier) {
            QFile f(target);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("earlier export\r\n");
        }
        const QByteArray before = fileHash(db.file());
        // A full disk: no file of the child may grow past 64 bytes. Past the limit a write fails
        // with EFBIG instead of the signal that would end the process.
        const QString report = support::inChild({}, [&] {
            return exportRefused(
                db.file(), target,
                [] {
                    std::signal(SIGXFSZ, SIG_IGN);
                    const rlimit limit{64, 64};
                    ::setrlimit(RLIMIT_FSIZE, &limit);
                },
                true);
        });
        EXPECT_EQ(report, "") << report.toStdString();
        EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Hidden),
                  earlier ? QStringList{"导出资料.txt"} : QStringList{});
        if (earlier) {
            QFile f(target);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), "earlier export\r\n");
        }
        EXPECT_EQ(db.query("PRAGMA integrity_check"), "ok");
        EXPECT_EQ(db.query("SELECT count(*) FROM Detailed_list WHERE project_name = '900'"), "0");
        EXPECT_EQ(fileHash(db.file()), before);
    }
}

// ---- two copies under different names ----------------------------------------------------------

TEST(TwoCopies, UnderDifferentNamesWorkOnTheSameFileAndLoseNothing) {
    support::TempDatabase db;
    driver::prepareDatabase(db);
    addPerson001(db);
    QTemporaryDir locks;
    driver::Program a(db.folder(), locks.path(), "tandemry");
    driver::Program b(db.folder(), locks.path(), "tandemry-copy");
    ASSERT_EQ(a.start(), "ready") << a.errors().toStdString();
    ASSERT_EQ(b.start(), "ready") << b.errors().toStdString();
    {
        // A third start under a name in use ends at once, without a word.
        driver::Program again(db.folder(), locks.path(), "tandemry-copy");
        EXPECT_EQ(again.start(), "ended\t");
    }

    EXPECT_EQ(a.command("add\t002\t李四"), "登记成功!");
    EXPECT_EQ(b.command("add\t003\t王五"), "登记成功!");
    // Both rename person 001 from what they read at their start: the first change is kept; the
    // second is refused once, saying so, since the row changed after that copy read it, and that
    // copy then holds the row as it is, so that its next change works.
    EXPECT_EQ(a.command("rename\t001\t张三丰"), "");
    EXPECT_EQ(b.command("rename\t001\t张无忌"), kChangedByAnother);
    EXPECT_EQ(db.query("SELECT project_content FROM Detailed_list WHERE project_name = '001'"),
              "张三丰");
    EXPECT_EQ(b.command("rename\t001\t张无忌"), "");
    // Now the first copy's row is the old one: its delete is refused once, then done.
    EXPECT_EQ(a.command("delete\t001"), kDeleteQuestion + "|" + kChangedByAnother);
    EXPECT_EQ(a.command("info\t001\t体重\t70"), "添加成功!");
    EXPECT_EQ(a.command("delete\t001"), kDeleteQuestion);
    // The second copy still lists the person; its change is refused once, as the row is gone.
    EXPECT_EQ(b.command("rename\t001\t张翠山"), kDeletedByAnother);
    EXPECT_EQ(b.command("rename\t001\t张翠山"), "");
    EXPECT_EQ(b.command("info\t001\t视力\t5.0"), "添加成功!");
    EXPECT_TRUE(a.quit());
    EXPECT_TRUE(b.quit());

    EXPECT_EQ(db.query("SELECT project_name || '=' || project_content || '=' || project_pinyin "
                       "FROM Detailed_list ORDER BY 1"),
              "002=李四=LS|003=王五=WW");
    EXPECT_EQ(db.query("SELECT auto_title FROM Content_list ORDER BY Automatic_numbering"),
              "身高|体重|视力");
    EXPECT_EQ(db.query("PRAGMA integrity_check"), "ok");
}

// The settings row, changed by one copy, is read again by the other at its next write of it: the
// formula edit and the percentage check box each say so once, and the next keystroke or click is
// stored.
TEST(TwoCopies, ASettingTheOtherCopyStoredIsReadAgainAndToldOnce) {
    support::TempDatabase db;
    driver::prepareDatabase(db);
    addPerson001(db);
    QTemporaryDir locks;
    driver::Program a(db.folder(), locks.path(), "tandemry");
    driver::Program b(db.folder(), locks.path(), "tandemry-copy");
    ASSERT_EQ(a.start(), "ready") << a.errors().toStdString();
    ASSERT_EQ(b.start(), "ready") << b.errors().toStdString();
    const auto stored = [&db] {
        return db.query("SELECT Formula || ',' || Percentage FROM parameter_talbe");
    };

    EXPECT_EQ(a.command("formula\t001\t1+1"), "");
    EXPECT_EQ(stored(), "1+1,0");
    // The first key finds the row changed; the keys after it are stored.
    EXPECT_EQ(b.command("formula\t001\t2*3"), kChangedByAnother);
    EXPECT_EQ(stored(), "2*3,0");
    EXPECT_EQ(b.command("percentage\t001"), "");
    EXPECT_EQ(stored(), "2*3,1");
    // The first copy's click finds the row changed; its next click is stored.
    EXPECT_EQ(a.command("percentage\t001"), kChangedByAnother);
    EXPECT_EQ(stored(), "2*3,1");
    EXPECT_EQ(a.command("percentage\t001"), "");
    EXPECT_EQ(stored(), "2*3,0");
    EXPECT_EQ(b.command("formula\t001\t5+5"), kChangedByAnother);
    EXPECT_EQ(stored(), "5+5,0");
    EXPECT_TRUE(a.quit());
    EXPECT_TRUE(b.quit());
}

} // namespace
