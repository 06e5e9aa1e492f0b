// tandemry-newdb on a folder: a new notebook file holding the five tables, readable by its owner
// only, whose keys only grow; a notebook already there is kept.
#include "data/connection.h"
#include "data/recordset.h"
#include "data/schema.h"
#include "helpers/support.h"
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Runs the tool as a separate process on a temporary folder and judges it by exit code, file mode
// and what the database then returns. The first test opens the new file through Connection and
// Recordset; the other two go through a TempDatabase, using its exec and query. Each test builds
// its own folder or database, so they can run in any order.
TEST(NewDb, CreatesTheFiveTablesOwnerOnly) {
    QTemporaryDir dir;
    // Only the folder is passed; the tool picks the file name itself. A tool that cannot start or
    // crashes gives a negative result, which fails here too.
    ASSERT_EQ(QProcess::execute(QStringLiteral(TANDEMRY_NEWDB), {dir.path()}), 0);
    const QString file = dir.filePath(QStringLiteral("Book_library.mdb"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    // st_mode also carries the file type, so the mask keeps just the permission bits.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    Connection c;
    c.Open(file);
    // The names are compared as one joined string, so a missing, extra, renamed or reordered
    // column fails.
    struct Table {
        const char* select;
        const char* columns;
    } tables[] = {
        {schema::kSelectUsers, "user_name,user_pwd"},
        {schema::kSelectParameters, "Display_parameter,Display_formula,Content_of_1,Content_of_2,"
                                    "Content_of_3,Formula,Percentage,Program_name"},
        {schema::kSelectDetailed,
         "serial_number,project_name,project_content,project_pinyin,user_name"},
        {schema::kSelectContent,
         "Automatic_numbering,auto_title,auto_content,user_name,project_name"},
        {schema::kSelectScore, "Auto_Snumber,Character_Content,Character_Score,user_name,"
                               "project_name,Good_or_bad"},
    };
    for (const Table& t : tables) {
        Recordset rs;
        rs.Open(QString::fromLatin1(t.select), c);
        QStringList names(rs.fieldNames().begin(), rs.fieldNames().end());
        EXPECT_EQ(names.join(QLatin1Char(',')), QString::fromLatin1(t.columns));
        EXPECT_TRUE(rs.BOF()) << "a new database holds no row";
    }
}

TEST(NewDb, KeysOnlyGrow) {
    support::TempDatabase db;
    db.exec("INSERT INTO Detailed_list (project_name) VALUES ('a'), ('b')");
    // Deletes the highest key, 2. Numbering from the highest key left would hand out 2 again; 'c'
    // must get 3.
    db.exec("DELETE FROM Detailed_list WHERE project_name = 'b'");
    db.exec("INSERT INTO Detailed_list (project_name) VALUES ('c')");
    EXPECT_EQ(db.query("SELECT serial_number FROM Detailed_list"), QStringLiteral("1|3"));
}

// Refused in the locale's language.
TEST(NewDb, RefusesAnExistingFile) {
    support::TempDatabase db;
    // A marker row: a file created afresh would not hold it.
    db.exec("INSERT INTO Users_table VALUES ('keep', 'ME')");
    const QString file = db.folder() + QStringLiteral("/Book_library.mdb");
    const struct {
        QString locale;
        QString says;
    } cases[] = {
        {support::kEnglish,
         QStringLiteral("tandemry-newdb: %1 already exists; nothing was changed.\n").arg(file)},
        {support::kChinese,
         QStringLiteral("tandemry-newdb：%1 已经存在；没有做任何改动。\n").arg(file)},
    };
    // Both runs meet the same file, so the second also needs the first to have left it in place.
    for (const auto& c : cases) {
        const support::ToolRun run = support::runTool(QStringLiteral(TANDEMRY_NEWDB), {db.folder()},
                                                      support::inLocale(c.locale));
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, c.says);
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
        EXPECT_EQ(db.query("SELECT user_name FROM Users_table"), QStringLiteral("keep"));
    }
}

} // namespace
