// tandemry-copy between notebook files and the private test cluster.
#include "data/catalogue.h"
#include "data/pg_session.h"
#include "data/schema.h"
#include "helpers/pg_cluster.h"
#include "helpers/support.h"
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <pty.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using tests::firstColumn;
using tests::pgCluster;

using support::ToolRun;

// In Chinese unless another locale is given: the checks of the copy's texts below are in Chinese.
ToolRun run(const char* program, const QStringList& arguments,
            const QString& locale = support::kChinese) {
    return support::runTool(QString::fromLatin1(program), arguments, support::inLocale(locale));
}

// Either side may be a notebook file's path or a PostgreSQL connection string, and the order of
// the arguments alone decides the direction: copy(file, server) fills the database, copy(server,
// file) writes the file.
ToolRun copy(const QString& source, const QString& target) {
    return run(TANDEMRY_COPY, {source, target});
}

// The ASSERT returns from this helper alone: a statement that fails marks the test as failed, but
// the caller goes on with its next line.
void exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << error;
}

// A notebook file with the five tables, and then whatever sql does.
void makeFile(const QString& path, const char* sql) {
    // sqlite3_open creates the file when there is none, so callers pass a path that is not yet in
    // use.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    // The tables come first so that sql can fill them, and can also drop or replace them, which
    // the tests of refused sources rely on.
    exec(db, schema::kCreateTables);
    exec(db, sql);
    sqlite3_close(db);
}

// Every row of every table with its key, each value as its type and its bytes.
QString dump(const QString& path) {
    sqlite3* db = nullptr;
    // Opened read-only, so that taking a dump can neither create a missing file nor change the one
    // being compared. The checks here are EXPECTs because an ASSERT cannot be used in a function
    // that returns a value.
    EXPECT_EQ(
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr),
        SQLITE_OK);
    QString text;
    for (const catalogue::Table& table : catalogue::kTables) {
        sqlite3_stmt* statement = nullptr;
        // The rowid is selected explicitly since * leaves it out for a table without an integer
        // key of its own. Two dumps are therefore equal only if such hidden keys agree too, and
        // ORDER BY makes the text independent of the scan order.
        const QByteArray sql = QByteArray("SELECT rowid, * FROM ") + table.name + " ORDER BY rowid";
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr), SQLITE_OK);
        text += QLatin1String(table.name) + QLatin1Char('\n');
        while (sqlite3_step(statement) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(statement); ++c) {
                // The type is read before the blob call, which may convert the value and leave its
                // type undefined. It also keeps apart values with the same bytes: NULL gives "5:",
                // an empty text "3:". The integer -3 is converted to its digits and gives
                // "1:2d33".
                const int type = sqlite3_column_type(statement, c);
                const QByteArray bytes(static_cast<const char*>(sqlite3_column_blob(statement, c)),
                                       sqlite3_column_bytes(statement, c));
                text += QStringLiteral("%1:%2 ").arg(type).arg(QString::fromLatin1(bytes.toHex()));
            }
            text += QLatin1Char('\n');
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return text;
}

// NULLs, empty texts, Chinese and a character outside the BMP, keys with gaps up to near the
// largest integer, and users whose order of entry is not alphabetical, with a gap left by a
// deleted one.
const char* const kRows = R"sql(
INSERT INTO Users_table VALUES ('zhang', 'pw1'), ('li', NULL), ('wang', ''), ('王五', '密码');
DELETE FROM Users_table WHERE user_name = 'li';
INSERT INTO Users_table VALUES ('adam', 'x');
INSERT INTO parameter_talbe VALUES ('1', '{1}+{2}', '态度', '', NULL, '{1}+{2}', '1', '考评');
INSERT INTO parameter_talbe VALUES (NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
INSERT INTO Detailed_list VALUES (1, '张三', '销售部', 'zhangsan', 'zhang');
INSERT INTO Detailed_list VALUES (7, '', NULL, '', 'zhang');
INSERT INTO Detailed_list VALUES (2147483000, '李四', '第一行' || char(13, 10) || '第二行', 'lisi', 'wang');
INSERT INTO Content_list VALUES (3, '标题', '内容 😀', 'zhang', '张三');
INSERT INTO Content_list VALUES (100000, NULL, '', 'wang', '李四');
INSERT INTO Score_table VALUES (5, '迟到', -3, 'zhang', '张三', 0);
INSERT INTO Score_table VALUES (6, '', 0, 'zhang', '张三', NULL);
INSERT INTO Score_table VALUES (2000000000, '加班', NULL, 'wang', '李四', 1);
)sql";

// Each test gets its own temporary folder and makes its own databases, so no rows pass from one
// test to another. The tools run as separate processes; the fixture's session looks at the
// server's side from outside, before and after a copy.
class PgCopyTest : public ::testing::Test {
protected:
    // The path is only named here, not created: some tests fill it with makeFile, and one checks
    // that a refused copy leaves no file there.
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        file = folder.filePath(QStringLiteral("Book_library.mdb"));
    }

    // A new database with the five tables, opened in session.
    QString newServerNotebook() {
        // The tables are made by tandemry-newdb rather than by a script, so the copies run against
        // what that tool really produces.
        const QString conninfo = pgCluster().conninfo(pgCluster().createDatabase());
        EXPECT_EQ(run(TANDEMRY_NEWDB, {conninfo}).exitCode, 0);
        // The session moves to the newest database at each call, so counts() and the direct
        // queries see that one and no longer an earlier one.
        session.close();
        session.open(conninfo);
        return conninfo;
    }

    // The row counts in the catalogue's order: Users_table, parameter_talbe, Detailed_list,
    // Content_list, Score_table. "0 0 0 0 1" thus means a single row in Score_table. The names go
    // in unquoted, and the server folds them to its lower-case ones.
    QString counts() {
        QStringList all;
        for (const catalogue::Table& table : catalogue::kTables)
            all << firstColumn(
                session, QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(table.name)));
        return all.join(QLatin1Char(' '));
    }

    QTemporaryDir folder;
    QString file;
    pg::Session session;
};

// The copy reports 14 rows: 4 users left after the deletion, 2 parameter rows, 3 persons, 2
// contents and 3 scores. The users' rowids are 1, 3, 4 and 5, and the comparison of the dumps
// requires the gap at 2 to survive both directions.
TEST_F(PgCopyTest, AFileCopiedToTheServerAndBackHoldsTheSameRowsByteForByte) {
    makeFile(file, kRows);
    const QString server = newServerNotebook();
    const ToolRun there = copy(file, server);
    ASSERT_EQ(there.exitCode, 0) << there.err.toStdString();
    EXPECT_TRUE(there.out.contains(QStringLiteral("已复制 14 行"))) << there.out.toStdString();
    EXPECT_TRUE(there.err.isEmpty()) << "no progress line without a terminal";
    // Ordered by the hidden key, the users come back in their order of entry; an alphabetical
    // order would put adam first.
    EXPECT_EQ(firstColumn(session, QStringLiteral("SELECT user_name FROM Users_table ORDER BY %1")
                                       .arg(QLatin1String(catalogue::kServerRowKey))),
              QStringLiteral("zhang|wang|王五|adam"));
    EXPECT_EQ(firstColumn(session, QString::fromLatin1(schema::kSelectDetailed)),
              QStringLiteral("1|7|2147483000"));

    // A file that does not exist yet is made as tandemry-newdb makes one.
    const QString back = folder.filePath(QStringLiteral("back.mdb"));
    const ToolRun returned = copy(server, back);
    ASSERT_EQ(returned.exitCode, 0) << returned.err.toStdString();
    EXPECT_EQ(dump(back), dump(file));
    struct stat info {};
    // The mask drops the file type bits and leaves the permissions: the new file may be read and
    // written by its owner alone.
    ASSERT_EQ(::stat(QFile::encodeName(back).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// Inserting explicit keys does not advance a PostgreSQL identity sequence, so the copy has to move
// it past the largest key itself. Otherwise the first new person would be given 1, a key already
// copied. The users' largest key is 5, since adam came after the rowids 1 to 4, so the next must
// be 6.
TEST_F(PgCopyTest, KeysHandedOutAfterTheCopyAreLargerThanEveryCopiedKey) {
    makeFile(file, kRows);
    ASSERT_EQ(copy(file, newServerNotebook()).exitCode, 0);
    struct Case {
        const char* insert;
        qint64 largestCopied;
    } cases[] = {
        {"INSERT INTO Users_table (user_name) VALUES ('new') RETURNING tandemry_row_key", 5},
        {"INSERT INTO parameter_talbe (Formula) VALUES ('1') RETURNING tandemry_row_key", 2},
        {"INSERT INTO Detailed_list (project_name) VALUES ('new') RETURNING serial_number",
         2147483000},
        {"INSERT INTO Content_list (auto_title) VALUES ('new') RETURNING Automatic_numbering",
         100000},
        {"INSERT INTO Score_table (Character_Score) VALUES (1) RETURNING Auto_Snumber", 2000000000},
    };
    // The largest key expected, 2147483001, still fits the server's integer, which ends at
    // 2147483647.
    for (const Case& c : cases)
        EXPECT_EQ(firstColumn(session, QString::fromLatin1(c.insert)).toLongLong(),
                  c.largestCopied + 1)
            << c.insert;
}

// The row that blocks the copy sits in the last table of the catalogue, so the zeros before it
// show that the four earlier tables were not left filled either. The second half turns the
// direction round, and there the first table holding rows, Users_table, is the one named.
TEST_F(PgCopyTest, ATargetHoldingRowsIsRefusedAndKeptAsItWas) {
    makeFile(file, kRows);
    const QString server = newServerNotebook();
    session.execute(QStringLiteral("INSERT INTO Score_table (Character_Content) VALUES ('kept')"));
    const ToolRun toServer = copy(file, server);
    EXPECT_EQ(toServer.exitCode, 1);
    EXPECT_TRUE(toServer.err.contains(QLatin1String("Score_table"))) << toServer.err.toStdString();
    EXPECT_TRUE(toServer.err.contains(QStringLiteral("没有做任何改动")))
        << toServer.err.toStdString();
    EXPECT_EQ(counts(), QStringLiteral("0 0 0 0 1"));
    EXPECT_EQ(firstColumn(session, QStringLiteral("SELECT Character_Content FROM Score_table")),
              QStringLiteral("kept"));

    const QString before = dump(file);
    const ToolRun toFile = copy(server, file);
    EXPECT_EQ(toFile.exitCode, 1);
    EXPECT_TRUE(toFile.err.contains(QLatin1String("Users_table"))) << toFile.err.toStdString();
    EXPECT_EQ(dump(file), before);
}

// The tables stay empty in these files except for what the case itself changes, so the refusal
// comes from the file's structure and not from a value. One server notebook serves all the cases,
// as a refusal has to leave it empty for the next.
TEST_F(PgCopyTest, ASourceFileThatIsNoPlainNotebookIsRefused) {
    const QString server = newServerNotebook();
    struct Case {
        const char* sql;
        const char* reason;
    } cases[] = {
        {"DROP TABLE Users_table; CREATE TABLE t (user_name, user_pwd); "
         "CREATE VIEW Users_table AS SELECT * FROM t",
         "视图"},
        {"CREATE TRIGGER touch AFTER INSERT ON Score_table BEGIN DELETE FROM Users_table; END",
         "触发器"},
        {"DROP TABLE Content_list", "Content_list"},
        // Stricter than the program's own open: a copy has no use for any view.
        {"CREATE VIEW persons AS SELECT * FROM Detailed_list", "视图 persons"},
        {"DROP TABLE Content_list; CREATE VIRTUAL TABLE Content_list USING "
         "fts5(auto_title, auto_content, user_name, project_name)",
         "虚拟表 Content_list"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A new name for each case, because makeFile creates the tables and would fail on a file
        // that already has them.
        const QString path = folder.filePath(QStringLiteral("bad%1.mdb").arg(++n));
        makeFile(path, c.sql);
        const ToolRun result = copy(path, server);
        EXPECT_EQ(result.exitCode, 1) << c.sql;
        EXPECT_TRUE(result.err.contains(QString::fromUtf8(c.reason))) << result.err.toStdString();
        EXPECT_EQ(counts(), QStringLiteral("0 0 0 0 0")) << c.sql;
    }
}

// Said in the locale's language.
TEST_F(PgCopyTest, AnEmptySourceFileLacksEveryTable) {
    const QString server = newServerNotebook();
    // A file of zero bytes is a valid, empty database to SQLite, so it opens and is refused for
    // the missing table, not as an unreadable file.
    QFile empty(file);
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    const struct {
        QString locale;
        QString says;
    } cases[] = {
        {support::kChinese,
         QStringLiteral(
             "tandemry-copy：%1 不是记事本文件：缺少表 Users_table。\n没有做任何改动。\n")
             .arg(file)},
        {support::kEnglish,
         QStringLiteral("tandemry-copy: %1 is not a notebook file: it lacks the table "
                        "Users_table.\nNothing was changed.\n")
             .arg(file)},
    };
    for (const auto& c : cases) {
        const ToolRun result = run(TANDEMRY_COPY, {file, server}, c.locale);
        EXPECT_EQ(result.exitCode, 1);
        // The whole error output is compared, so an extra line, such as progress, would fail here.
        EXPECT_EQ(result.err, c.says);
        EXPECT_EQ(counts(), QStringLiteral("0 0 0 0 0"));
    }
}

// For a server source the message lists all the missing tables in the catalogue's order, where the
// refusal of an empty file above names just the first. The target file must not come into being
// when the source is refused.
TEST_F(PgCopyTest, ASourceDatabaseWithoutTheTablesIsRefusedNamingThoseItLacks) {
    const QString partial = newServerNotebook();
    session.execute(QStringLiteral("DROP TABLE parameter_talbe"));
    session.execute(QStringLiteral("DROP TABLE Score_table"));
    const QString bare = pgCluster().conninfo(pgCluster().createDatabase());
    const struct Case {
        QString source;
        QString missing;
    } cases[] = {
        {partial, QStringLiteral("缺少表 parameter_talbe, Score_table。")},
        {bare,
         QStringLiteral(
             "缺少表 Users_table, parameter_talbe, Detailed_list, Content_list, Score_table。")},
    };
    for (const Case& c : cases) {
        const ToolRun result = copy(c.source, file);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_TRUE(result.err.contains(c.missing)) << result.err.toStdString();
        EXPECT_FALSE(QFile::exists(file));
    }
}

TEST_F(PgCopyTest, AValueTheServerCannotHoldFailsNamingItsRowAndCopiesNothing) {
    const QString server = newServerNotebook();
    // The values SQLite stores but the server's columns cannot take: bytes that are not UTF-8
    // (e4b8ff breaks off a three-byte character, c0af is an overlong form), a zero byte inside a
    // text, a fraction in an integer column, and a key above 2147483647. The users' bad row has
    // key 7: kRows ends at 5, and 'a' takes 6.
    struct Case {
        const char* sql;
        const char* row;
    } cases[] = {
        {"INSERT INTO Content_list VALUES (42, 't', CAST(x'e4b8ff' AS TEXT), 'zhang', 'p')",
         "Content_list 中键为 42 的行"},
        {"INSERT INTO Detailed_list VALUES (9, CAST(x'610062' AS TEXT), '', '', 'zhang')",
         "Detailed_list 中键为 9 的行"},
        {"INSERT INTO Users_table VALUES ('a', 'b'), (CAST(x'c0af' AS TEXT), 'overlong')",
         "Users_table 中键为 7 的行"},
        {"INSERT INTO Score_table VALUES (77, 'x', 1.5, 'zhang', 'p', 0)",
         "Score_table 中键为 77 的行"},
        {"INSERT INTO Score_table VALUES (3000000000, 'x', 1, 'zhang', 'p', 0)",
         "Score_table 中键为 3000000000 的行"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString path = folder.filePath(QStringLiteral("value%1.mdb").arg(++n));
        // Good rows in every table before the bad one, so a partial copy would show.
        makeFile(path, kRows);
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
        exec(db, c.sql);
        sqlite3_close(db);
        const ToolRun result = copy(path, server);
        EXPECT_EQ(result.exitCode, 1) << c.sql;
        EXPECT_TRUE(result.err.contains(QString::fromUtf8(c.row))) << result.err.toStdString();
        // The good rows of kRows must be gone along with the bad one: the copy is all or nothing.
        EXPECT_EQ(counts(), QStringLiteral("0 0 0 0 0")) << c.sql;
    }
}

// The exit codes differ: 1 for a copy that was refused, 2 for arguments the tool does not accept.
// The password must not be repeated in the error output, which may end up in a log.
TEST_F(PgCopyTest, RefusesATargetWithoutTheTablesOrAStringWithAPassword) {
    makeFile(file, kRows);
    const QString empty = pgCluster().conninfo(pgCluster().createDatabase());
    const ToolRun bare = copy(file, empty);
    EXPECT_EQ(bare.exitCode, 1);
    EXPECT_TRUE(bare.err.contains(QLatin1String("tandemry-newdb"))) << bare.err.toStdString();

    const ToolRun secret = copy(file, newServerNotebook() + QStringLiteral(" password=s3cret"));
    EXPECT_EQ(secret.exitCode, 2);
    EXPECT_FALSE(secret.err.contains(QLatin1String("s3cret")));
    // The session is on the second database by now, the one that has the tables to count.
    EXPECT_EQ(counts(), QStringLiteral("0 0 0 0 0"));
}

// The 2500 rows are chosen to show both kinds of progress line: one after each full thousand, and
// a last one at 2500 that is no multiple of it. An empty table reports 0/0.
TEST_F(PgCopyTest, ShowsItsProgressOnATerminal) {
    makeFile(file,
             "WITH RECURSIVE n (k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 2500) "
             "INSERT INTO Content_list (Automatic_numbering, auto_title) SELECT k, 't' FROM n");
    const QString server = newServerNotebook();
    int master = -1, terminal = -1;
    ASSERT_EQ(::openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
    QProcess tool;
    // This runs in the child before the tool is started, and gives it the terminal as its error
    // output alone; its standard output stays with QProcess.
    tool.setChildProcessModifier([terminal] { ::dup2(terminal, STDERR_FILENO); });
    tool.start(QStringLiteral(TANDEMRY_COPY), {file, server});
    // Nothing reads the terminal until the tool has ended, so its output has to fit in the
    // terminal's buffer, as these few short lines do.
    ASSERT_TRUE(tool.waitForFinished(120000));
    ::close(terminal);
    QByteArray shown;
    char buffer[4096];
    ssize_t n;
    // With the terminal side closed here and in the ended tool, reading past the buffered text
    // fails instead of waiting, and that ends the loop.
    while ((n = ::read(master, buffer, sizeof buffer)) > 0)
        shown.append(buffer, n);
    ::close(master);
    EXPECT_EQ(tool.exitCode(), 0) << shown.toStdString();
    for (const char* line : {"\rContent_list 1000/2500", "\rContent_list 2000/2500",
                             "\rContent_list 2500/2500", "\rScore_table 0/0"})
        EXPECT_TRUE(shown.contains(line)) << shown.toStdString();
    EXPECT_EQ(counts(), QStringLiteral("0 0 0 2500 0"));
}

// No fixture, as no database is needed. Help that was asked for goes to the standard output with
// code 0; the same usage text after a wrong number of arguments goes to the error output with code
// 2.
TEST(CopyArguments, HelpAnswersOnTheTerminal) {
    const struct {
        QString locale;
        QString usage;
    } cases[] = {{support::kEnglish, QStringLiteral("Usage: tandemry-copy SOURCE TARGET\n")},
                 {support::kChinese, QStringLiteral("用法：tandemry-copy 源 目标\n")}};
    for (const auto& c : cases) {
        const ToolRun help = run(TANDEMRY_COPY, {QStringLiteral("--help")}, c.locale);
        EXPECT_EQ(help.exitCode, 0);
        EXPECT_TRUE(help.out.startsWith(c.usage)) << help.out.toStdString();
        EXPECT_TRUE(help.err.isEmpty()) << help.err.toStdString();
        const ToolRun wrong = run(TANDEMRY_COPY, {QStringLiteral("only-one")}, c.locale);
        EXPECT_EQ(wrong.exitCode, 2);
        EXPECT_TRUE(wrong.err.startsWith(c.usage)) << wrong.err.toStdString();
    }
}

} // namespace
