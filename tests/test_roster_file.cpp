// Reading roster files. Every fixture is made here by a writer independent of the program: iconv
// for the encodings, openpyxl for .xlsx, xlwt for .xls, Python's zipfile for hand-made and hostile
// workbooks, and plain bytes for the text's edge cases.
#include "roster/roster_file.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Turns the QString cells into UTF-8 std::string, so a failed comparison can print both tables in
// full. Positions are kept: a blank row stays in the result as an empty vector, which lets the
// tests check where gaps fall.
Rows rowsOf(const roster::Sheet& sheet) {
    Rows rows;
    for (const QStringList& row : sheet.rows) {
        // The row is added before its cells are looked at, so a row without cells still takes its
        // place in the result.
        rows.emplace_back();
        for (const QString& cell : row)
            rows.back().push_back(cell.toStdString());
    }
    return rows;
}

class RosterFile : public ::testing::Test {
protected:
    // Joins the name to the temporary directory and creates nothing; the writer called with the
    // result makes the file.
    QString path(const QString& name) const { return dir_.filePath(name); }

    // Opening with WriteOnly truncates, so the loops below can write one case after another under
    // the same name. The file object closes when the function returns, so its buffered bytes are
    // on disk before the caller hands the path to the reader.
    QString writeBytes(const QString& name, const QByteArray& bytes) const {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path(name);
    }

    // Runs a program with `input` on its standard input; its standard output.
    static QByteArray run(const QString& program, const QStringList& arguments,
                          const QByteArray& input = {}) {
        // The checks here are EXPECT and not ASSERT because the function returns a value, and a
        // fatal check is allowed only in a void function. After a failure the test is marked as
        // failed but goes on with whatever output there was.
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Makes Python use UTF-8 whatever the locale of the machine: the scripts and the file
        // names in the arguments contain Chinese text. Setting it does not disturb iconv, which
        // runs through the same helper.
        environment.insert(QStringLiteral("PYTHONUTF8"), QStringLiteral("1"));
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        EXPECT_TRUE(process.waitForStarted()) << program.toStdString();
        process.write(input);
        // Signals the end of the input. Without it, iconv or a script that reads its standard
        // input to the end would keep waiting until the time limit below.
        process.closeWriteChannel();
        // Two minutes in place of Qt's default of 30 seconds, since some scripts build and
        // compress 100 MB parts or write 30000 rows.
        EXPECT_TRUE(process.waitForFinished(120000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return process.readAllStandardOutput();
    }

    // The UTF-8 text in another encoding, as iconv writes it.
    static QByteArray iconv(const QString& encoding, const QString& text) {
        // iconv stops with an error at a character the target encoding lacks, and the exit code
        // check in run then fails the test. That is why GBK and GB2312 need a text of their own.
        // The targets that name a byte order produce no byte order mark, so a case that wants one
        // adds it itself.
        return run(QStringLiteral("/usr/bin/iconv"),
                   {QStringLiteral("-f"), QStringLiteral("UTF-8"), QStringLiteral("-t"), encoding},
                   text.toUtf8());
    }

    // Runs a Python script with the fixture's path as its argument.
    QString python(const QString& name, const char* script) const {
        // With -c, sys.argv[0] is "-c" itself, so the script finds the path in sys.argv[1].
        run(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"), QString::fromUtf8(script), path(name)});
        return path(name);
    }

    // A workbook made by zipfile from parts given as texts (each part compressed).
    QString zipOf(const QString& name,
                  const std::vector<std::pair<QString, QString>>& parts) const {
        // Names and texts alternate in the input, each closed by a NUL, so split yields one empty
        // piece after the last NUL and the loop runs to len(parts) - 1. Two parts give four
        // strings and five pieces, and i takes the values 0 and 2.
        QString script =
            QStringLiteral("import sys, zipfile\n"
                           "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
                           "parts = sys.stdin.buffer.read().decode('utf-8').split('\\0')\n"
                           "for i in range(0, len(parts) - 1, 2):\n"
                           "    z.writestr(parts[i], parts[i + 1])\n"
                           "z.close()\n");
        // NUL can separate the pieces because XML text cannot contain it. Going through standard
        // input keeps long parts, such as a cell of 32767 characters, out of the argument list.
        QByteArray input;
        for (const auto& [part, text] : parts)
            input += part.toUtf8() + '\0' + text.toUtf8() + '\0';
        run(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path(name)}, input);
        return path(name);
    }

    // Passes no progress callback. A ReadError is not caught here, so a file that should be
    // readable but is refused fails the test through the exception.
    static Rows read(const QString& file, int sheet = 0, const roster::Limits& limits = {}) {
        return rowsOf(roster::readSheet(file, sheet, {}, limits));
    }

    // The message of the refusal, by inspect or by readSheet; empty where neither refuses.
    static QString refusal(const QString& file, const roster::Limits& limits = {}, int sheet = 0) {
        // Both entry points run, inspect first, so a fault counts whichever of them finds it. The
        // sheet index reaches only readSheet. Exceptions other than ReadError pass through and
        // fail the test, so a refusal of the wrong kind is not taken for a proper one.
        try {
            roster::inspect(file, limits);
            roster::readSheet(file, sheet, {}, limits);
        } catch (const roster::ReadError& e) {
            // An empty return value means that the file was read, so a refusal without a message
            // would look like success to the callers.
            EXPECT_FALSE(e.message.isEmpty());
            return e.message;
        }
        return {};
    }

    // GoogleTest builds a new fixture object for each test, so each test has its own directory,
    // which is removed with its contents when the object is destroyed.
    QTemporaryDir dir_;
};

// --- Text -----------------------------------------------------------------------------------

// A roster as Chinese offices write it, with a name character outside GBK (U+4DAE) and one
// outside the Basic Multilingual Plane (U+2003E), which GB18030 writes in four bytes.
const QString rosterText = QStringLiteral("学号,姓名,性别,班级\r\n"
                                          "2024001,张三,男,高一（1）班\r\n"
                                          "2024002,李四,女,高一（1）班\r\n"
                                          "2024003,王䶮,男,高一（2）班\r\n"
                                          "2024004,赵\U0002003E,女,高一（2）班\r\n"
                                          "2024005,欧阳明月,女,高一（3）班\r\n");
// The heading line counts as a row like the others, and the line break that ends the last record
// adds no seventh row. The full-width brackets of the class names must come through unchanged.
const Rows rosterRows = {{"学号", "姓名", "性别", "班级"},
                         {"2024001", "张三", "男", "高一（1）班"},
                         {"2024002", "李四", "女", "高一（1）班"},
                         {"2024003", "王䶮", "男", "高一（2）班"},
                         {"2024004", "赵\U0002003E", "女", "高一（2）班"},
                         {"2024005", "欧阳明月", "女", "高一（3）班"}};
// The same without the characters GBK lacks.
const QString gbkText = QStringLiteral("工号,姓名,部门,职务\r\n"
                                       "1001,张三,人事处,处长\r\n"
                                       "1002,李四,教务处,科员\r\n"
                                       "1003,王五,财务处,会计\r\n"
                                       "1004,钱多多,后勤处,主任\r\n");
// What gbkText must give, shared by the GBK and GB2312 cases.
const Rows gbkRows = {{"工号", "姓名", "部门", "职务"},
                      {"1001", "张三", "人事处", "处长"},
                      {"1002", "李四", "教务处", "科员"},
                      {"1003", "王五", "财务处", "会计"},
                      {"1004", "钱多多", "后勤处", "主任"}};

// One encoding to try: which text to convert, what to put in front of it and which encoding name
// the reader must report.
struct EncodingCase {
    const char* name;
    const char* iconvTarget; // empty: the text's UTF-8
    // Put in front of the converted text byte for byte, because neither toUtf8 nor iconv's
    // UTF-16LE and UTF-16BE output carries a mark.
    QByteArray bom;
    bool gbkOnly; // the GBK text in place of the one with characters outside GBK
    // The name expected in Book::encoding. It can differ from the encoding the file was written
    // in: GBK and GB2312 files are reported as GB18030, which covers both and gives the same
    // characters for their bytes.
    const char* shown;
};

TEST_F(RosterFile, ReadsEachEncodingExactly) {
    const std::vector<EncodingCase> cases = {
        {"utf8", "", {}, false, "UTF-8"},
        {"utf8_bom", "", "\xEF\xBB\xBF", false, "UTF-8"},
        {"utf16le", "UTF-16LE", "\xFF\xFE", false, "UTF-16LE"},
        {"utf16be", "UTF-16BE", "\xFE\xFF", false, "UTF-16BE"},
        {"gb18030", "GB18030", {}, false, "GB18030"},
        {"gbk", "GBK", {}, true, "GB18030"},
        {"gb2312", "GB2312", {}, true, "GB18030"},
    };
    for (const EncodingCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString& text = c.gbkOnly ? gbkText : rosterText;
        // The first character of the target name decides: an empty name has only its terminating
        // NUL there, so iconv is skipped and the text stays UTF-8.
        const QByteArray body =
            *c.iconvTarget ? iconv(QString::fromLatin1(c.iconvTarget), text) : text.toUtf8();
        if (QByteArray(c.name) == "gb18030") { // the four-byte forms are there
            ASSERT_TRUE(body.contains(iconv(QStringLiteral("GB18030"), QStringLiteral("䶮"))));
        }
        // The Chinese file name means each case also opens a path outside ASCII.
        const QString file = writeBytes(
            QStringLiteral("名单_%1.csv").arg(QString::fromLatin1(c.name)), c.bom + body);
        const roster::Book book = roster::inspect(file);
        EXPECT_EQ(book.format, roster::Format::Text);
        EXPECT_EQ(book.encoding.toStdString(), c.shown);
        EXPECT_EQ(book.delimiter, QChar(u','));
        EXPECT_EQ(book.sheetNames.size(), 1);
        // inspect and readSheet each get only the path, so the rows show that readSheet decodes
        // correctly too and not just that inspect names the right encoding.
        EXPECT_EQ(read(file), c.gbkOnly ? gbkRows : rosterRows);
    }
}

TEST_F(RosterFile, RefusesEncodingsOtherThanUtfAndGb) {
    struct Case {
        const char* name;
        const char* iconvTarget;
        QString text;
    };
    // Bytes of these encodings can also form valid GB18030 pairs, so accepting whatever decodes
    // would yield wrong names without an error. In Latin-1, for example, the "ür" of "Jürgen" is
    // FC 72, which GB18030 reads as one Chinese character.
    const std::vector<Case> cases = {
        {"big5", "BIG5",
         QStringLiteral("編號,姓名,職稱\r\n1,陳大文,教師\r\n2,張小明,學生\r\n3,黃美麗,主任\r\n"
                        "4,劉德華,會計\r\n")},
        {"shift_jis", "SHIFT_JIS",
         QStringLiteral("番号,名前,部署\r\n1,山田太郎,営業部\r\n2,鈴木花子,総務部\r\n"
                        "3,佐藤健一,技術部\r\n")},
        {"latin1", "ISO-8859-1",
         QStringLiteral("Nummer,Name,Stadt\r\n1,Jürgen Müller,München\r\n2,Zoë Dubois,Besançon\r\n"
                        "3,José Peña,Málaga\r\n")},
        {"euc_kr", "EUC-KR",
         QStringLiteral("번호,이름,부서\r\n1,김철수,영업부\r\n2,이영희,총무부\r\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = writeBytes(QStringLiteral("%1.csv").arg(QString::fromLatin1(c.name)),
                                        iconv(QString::fromLatin1(c.iconvTarget), c.text));
        const QString message = refusal(file);
        // The message has to say that the encoding is the trouble and also name UTF-8 as one that
        // can be read, so the user knows what to save the file as.
        EXPECT_TRUE(message.contains(QStringLiteral("编码"))) << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("UTF-8"))) << message.toStdString();
    }
}

TEST_F(RosterFile, RefusesBrokenText) {
    struct Case {
        const char* name;
        // The cases that contain NUL bytes pass an explicit length, since the constructor from a
        // plain literal would stop at the first NUL. Change the length together with the literal:
        // "1,", six bytes of 张三, a line feed, "2,a", NUL, "b" and a line feed make 15.
        QByteArray bytes;
        const char* expected; // a part of the message
    };
    // Left uninitialized because the loop below sets each of the 4096 bytes.
    QByteArray random(4096, Qt::Uninitialized);
    // A fixed seed gives the same bytes on each run, so a failure can be repeated. The second
    // array continues the same sequence, so drawing more or fewer numbers for the first one
    // changes it as well.
    QRandomGenerator generator(38);
    for (char& b : random)
        b = static_cast<char>(generator.bounded(256));
    // Values from 0x80 to 0xFF, so there is no NUL, delimiter or line break that could cause
    // another refusal first; the encoding itself has to be what is rejected.
    QByteArray highBytes(4096, Qt::Uninitialized);
    for (char& b : highBytes)
        b = static_cast<char>(0x80 + generator.bounded(128));
    const std::vector<Case> cases = {
        {"nul", QByteArray("1,\xE5\xBC\xA0\xE4\xB8\x89\n2,a\0b\n", 15), "空字符"},
        {"utf16 nul",
         QByteArray("\xFF\xFE"
                    "1\0,\0a\0\0\0\n\0",
                    12),
         "空字符"},
        {"unterminated quote", "编号,姓名\n1,张三\n2,\"李四\n3,王五\n", "第 3 行"},
        {"text after closing quote", "编号,姓名\n1,\"张三\"x,男\n", "第 2 行"},
        {"utf16 odd length",
         QByteArray("\xFF\xFE"
                    "1\0,\0a",
                    7),
         "奇数"},
        {"utf16 lone high surrogate",
         QByteArray("\xFF\xFE"
                    "1\0,\0\x3D\xD8"
                    "a\0",
                    10),
         "代理项"},
        {"utf16 lone low surrogate",
         QByteArray("\xFE\xFF\0"
                    "1\0,\xDC\x00",
                    8),
         "代理项"},
        {"utf8 bom then invalid bytes",
         "\xEF\xBB\xBF"
         "1,\xC0\xAF\n",
         "UTF-8"},
        {"empty", "", "空的"},
        {"random bytes", random, ""},
        {"random high bytes", highBytes, "编码"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString message = refusal(writeBytes(QStringLiteral("坏.csv"), c.bytes));
        EXPECT_FALSE(message.isEmpty());
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.expected))) << message.toStdString();
    }
}

// Each case checks the delimiter chosen for the whole file as well as the cells, so a wrong choice
// shows up as such and not just as oddly split rows.
TEST_F(RosterFile, ParsesDelimitersQuotesAndLineEnds) {
    struct Case {
        const char* name;
        QByteArray bytes;
        char16_t delimiter;
        Rows rows;
    };
    // The delimiter has to fit the file as a whole: in the tab case one remark holds a comma and
    // another a semicolon, and in the semicolon case "3,5" has a comma in one row only. Where
    // nothing outside quotes separates cells, the comma is reported. A row of bare delimiters such
    // as ",," becomes an empty row like a blank line, and "3,,男," keeps its inner gap but loses
    // the last cell.
    const std::vector<Case> cases = {
        {"comma, LF",
         "编号,姓名\n1,张三\n2,李四\n",
         u',',
         {{"编号", "姓名"}, {"1", "张三"}, {"2", "李四"}}},
        {"tab, CRLF",
         "学号\t姓名\t备注\r\n1\t张三\t甲,乙\r\n2\t李四\t丙;丁\r\n",
         u'\t',
         {{"学号", "姓名", "备注"}, {"1", "张三", "甲,乙"}, {"2", "李四", "丙;丁"}}},
        {"semicolon with decimal commas",
         "序号;姓名;成绩\r\n1;张三;3,5\r\n2;李四;4\r\n",
         u';',
         {{"序号", "姓名", "成绩"}, {"1", "张三", "3,5"}, {"2", "李四", "4"}}},
        {"CR line ends",
         "编号,名称\r1,甲\r2,乙",
         u',',
         {{"编号", "名称"}, {"1", "甲"}, {"2", "乙"}}},
        {"quotes as spreadsheets write them",
         "编号,姓名,备注\r\n1,\"张,三\",\"他说\"\"好\"\"\"\r\n2,李四,\"第一行\r\n第二行\"\r\n"
         "3,\"\",\"\"\"\"\r\n",
         u',',
         {{"编号", "姓名", "备注"},
          {"1", "张,三", "他说\"好\""},
          {"2", "李四", "第一行\r\n第二行"},
          {"3", "", "\""}}},
        {"a delimiter only inside quotes",
         "\"姓名,别名\"\n\"张三,小张\"\n",
         u',',
         {{"姓名,别名"}, {"张三,小张"}}},
        {"single column", "姓名\n张三\n李四\n", u',', {{"姓名"}, {"张三"}, {"李四"}}},
        {"empty rows keep their places, trailing ones go",
         "编号,姓名\n\n1,张三\n,,\n2,李四\n\n\n",
         u',',
         {{"编号", "姓名"}, {}, {"1", "张三"}, {}, {"2", "李四"}}},
        {"empty cells inside kept, at the end dropped",
         "编号,姓名,,\n,张三,,\n3,,男,\n",
         u',',
         {{"编号", "姓名"}, {"", "张三"}, {"3", "", "男"}}},
        {"no trimming, no final line break",
         " 1 ,  张三 \n2,李 四",
         u',',
         {{" 1 ", "  张三 "}, {"2", "李 四"}}},
        {"quote inside an unquoted cell",
         "编号,姓名\n1,张\"三\n",
         u',',
         {{"编号", "姓名"}, {"1", "张\"三"}}},
        {"ragged rows",
         "工号,姓名,职务,电话\n1,张三\n2,李四,科员\n3,王五,处长,123\n",
         u',',
         {{"工号", "姓名", "职务", "电话"},
          {"1", "张三"},
          {"2", "李四", "科员"},
          {"3", "王五", "处长", "123"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = writeBytes(QStringLiteral("名单.txt"), c.bytes);
        // The expected delimiter is a char16_t and is wrapped in a QChar so that both sides of the
        // comparison have the same type.
        EXPECT_EQ(roster::inspect(file).delimiter, QChar(c.delimiter));
        EXPECT_EQ(read(file), c.rows);
    }
}

// Small limits keep the fixtures short enough to count by eye. Each refused case must name the
// limit it broke, so a refusal for some other reason does not pass.
TEST_F(RosterFile, TextWithinItsLimits) {
    roster::Limits limits;
    limits.cellChars = 10;
    limits.columns = 5;
    // Rows are counted apart from cells: five rows of one cell break this limit while staying well
    // below the 12 cells allowed.
    limits.rows = 4;
    // The case for this limit has 5 + 5 + 3 = 13 cells in three rows, so neither the row nor the
    // column limit can refuse it first.
    limits.cells = 12;
    // The 5000 bytes of the last case are 5000 / 1024 = 4.88, shown as 4.9 KB against 4.0 KB. They
    // also form one cell far over cellChars, so the message shows that the size of the file is
    // checked before its cells.
    limits.fileBytes = 4096;
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* expected; // empty: read
    };
    // In the first case the longest cell has exactly 10 characters and the widest rows have 5
    // cells, so a limit is the last value allowed and not the first one refused. The long cell has
    // 11 characters, and its message must give both row and column.
    const std::vector<Case> cases = {
        {"at every limit", "1234567890,b,c,d,e\n1,2,3,4,5\n1\n\n", ""},
        {"a long cell", "编号,姓名\n1,\"12345678901\"\n", "第 2 行第 2 列"},
        {"too many columns", "1,2,3,4,5,6\n", "5 列"},
        {"empty cells past the columns are no content", "1,2,3,4,5,,,,,,,,,\n", ""},
        {"too many rows", "1\n2\n3\n4\n5\n", "4 行"},
        {"too many cells", "1,2,3,4,5\n1,2,3,4,5\n1,2,3\n", "12 个"},
        {"too large a file", QByteArray(5000, 'a'), "有 4.9 KB，超过了能读入的 4.0 KB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString message = refusal(writeBytes(QStringLiteral("限.csv"), c.bytes), limits);
        if (*c.expected)
            EXPECT_TRUE(message.contains(QString::fromUtf8(c.expected))) << message.toStdString();
        else
            EXPECT_TRUE(message.isEmpty()) << message.toStdString();
    }
}

TEST_F(RosterFile, ALongCellIsRefusedAsItGrows) {
    // 64 MB in one quoted cell: the reading stops at the cell's limit.
    QByteArray bytes = "编号,姓名\n1,\"";
    // 64 << 20 is 67108864 characters, 64 times the 1048576 named in the message. The closing
    // quote added next makes the text well formed, so its length is the only thing wrong with it.
    // The default file size limit has to lie above this size, or the message would be about the
    // file instead.
    bytes += QByteArray(64 << 20, 'x');
    bytes += "\"\n";
    const QString message = refusal(writeBytes(QStringLiteral("长.csv"), bytes));
    EXPECT_TRUE(message.contains(QStringLiteral("1048576"))) << message.toStdString();
}

// --- .xlsx ----------------------------------------------------------------------------------

const char* openpyxlRoster = R"(
import sys, datetime, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = '学生名单'
ws.append(['学号', '姓名', '出生日期', '报到时间', '在籍', '成绩', '备注'])
ws.append([2024001, '张三', datetime.date(2008, 5, 1), datetime.datetime(2024, 9, 1, 8, 30, 5),
           True, 3.5, None])
ws.append([2024002, '李四', datetime.date(1900, 1, 1), datetime.datetime(2024, 9, 1), False,
           0.1 + 0.2, '#N/A'])
ws.append([])
ws.append([123456789012345, '王五', datetime.date(1900, 2, 28), datetime.time(12, 30), None,
           -2.5, '  留空格  '])
ws.append([1234567890123456, '赵六', datetime.date(1900, 3, 1), None, None, 1e-7, 1.5e20])
ws['C7'] = datetime.date(2023, 12, 31)
ws['C7'].number_format = 'yyyy"年"m"月"d"日"'
ws['D7'] = 45000.25
ws['D7'].number_format = '[$-804]yyyy/m/d h:mm'
ws['E7'] = 45000
ws['E7'].number_format = '0.00;[Red]-0.00'
ws['F7'] = 7
ws['F7'].number_format = '"第"0"名"'
staff = wb.create_sheet('教职工')
staff.append(['工号', '姓名', '职务'])
staff.append(['T001', '钱七', '教师'])
staff['B5'] = '孙八'
wb.save(sys.argv[1])
)";

TEST_F(RosterFile, ReadsAWorkbookAsASpreadsheetShowsIt) {
    const QString file = python(QStringLiteral("学生名单.xlsx"), openpyxlRoster);
    const roster::Book book = roster::inspect(file);
    EXPECT_EQ(book.format, roster::Format::Xlsx);
    EXPECT_EQ(book.sheetNames, (QStringList{QStringLiteral("学生名单"), QStringLiteral("教职工")}));
    // Numbers show at most 15 significant digits: 0.1 + 0.2 becomes 0.3, and the 16 digits of
    // 1234567890123456 turn into 1.23456789012346E+15 while 15 digits stay whole. Under a date
    // format, 45000.25 is a date plus a quarter of a day, 06:00. The "d" in [Red] and the quoted
    // text around 0 do not make a format a date, so 45000 and 7 stay numbers. Empty cells at the
    // end of a row are dropped.
    const Rows expected = {
        {"学号", "姓名", "出生日期", "报到时间", "在籍", "成绩", "备注"},
        {"2024001", "张三", "2008-05-01", "2024-09-01 08:30:05", "TRUE", "3.5"},
        {"2024002", "李四", "1900-01-01", "2024-09-01", "FALSE", "0.3", "#N/A"},
        {},
        {"123456789012345", "王五", "1900-02-28", "12:30:00", "", "-2.5", "  留空格  "},
        {"1.23456789012346E+15", "赵六", "1900-03-01", "", "", "1E-07", "1.5E+20"},
        {"", "", "2023-12-31", "2023-03-15 06:00:00", "45000", "7"},
    };
    EXPECT_EQ(read(file), expected);
    // In the second sheet B5 is written on its own, so rows 3 and 4 appear as empty rows and
    // column A of row 5 as an empty cell.
    EXPECT_EQ(read(file, 1),
              (Rows{{"工号", "姓名", "职务"}, {"T001", "钱七", "教师"}, {}, {}, {"", "孙八"}}));
    // The workbook has sheets 0 and 1, so index 2 is the first one past the end. inspect accepts
    // the file; the refusal has to come from readSheet.
    EXPECT_FALSE(refusal(file, {}, 2).isEmpty());
}

TEST_F(RosterFile, ReadsTheDate1904System) {
    const QString file = python(QStringLiteral("1904.xlsx"), R"(
import sys, datetime, openpyxl
from openpyxl.utils.datetime import CALENDAR_MAC_1904
wb = openpyxl.Workbook()
wb.epoch = CALENDAR_MAC_1904
wb.active.append(['入职日期', datetime.date(2020, 2, 29), datetime.datetime(1904, 1, 2, 6, 0)])
wb.save(sys.argv[1])
)");
    // This workbook counts days from 1904-01-01, so 1904-01-02 06:00 is stored as 1.25. Read by
    // the usual 1900 system, the same number would be 1900-01-01 06:00, and the first date would
    // come out 1462 days early.
    EXPECT_EQ(read(file), (Rows{{"入职日期", "2020-02-29", "1904-01-02 06:00:00"}}));
}

// The parts of a workbook around a sheet's XML, with the styles and shared strings given.
std::vector<std::pair<QString, QString>> workbookParts(const QString& sheetData,
                                                       const QString& sharedStrings = {},
                                                       const QString& styles = {}) {
    // The second namespace is needed for r:id, the attribute by which the workbook's sheet element
    // points to a relationship.
    const QString ns = QStringLiteral(
        "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"");
    const QString rel =
        QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/");
    // Left without its closing tag so that the shared strings and the styles can add their
    // relationships below; the tag is appended when the part is stored at the end.
    QString workbookRels =
        QStringLiteral("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                       "relationships\"><Relationship Id=\"rId1\" Type=\"%1worksheet\" "
                       "Target=\"worksheets/sheet1.xml\"/>")
            .arg(rel);
    // Keep the order: WorkbookCellsAtTheirLimits replaces the sheet by its index, parts[3]. The
    // root relationship has an absolute target, "/xl/workbook.xml", while "worksheets/sheet1.xml"
    // is relative to the workbook's folder, so the reader must resolve both forms. Passing ns and
    // sheetData in one arg call keeps a "%1" within the sheet's text from being replaced.
    std::vector<std::pair<QString, QString>> parts = {
        {QStringLiteral("[Content_Types].xml"),
         QStringLiteral("<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                        "content-types\"/>")},
        {QStringLiteral("_rels/.rels"),
         QStringLiteral("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                        "relationships\"><Relationship Id=\"rId1\" Type=\"%1officeDocument\" "
                        "Target=\"/xl/workbook.xml\"/></Relationships>")
             .arg(rel)},
        {QStringLiteral("xl/workbook.xml"),
         QStringLiteral("<workbook %1><sheets><sheet name=\"名单\" sheetId=\"1\" r:id=\"rId1\"/>"
                        "</sheets></workbook>")
             .arg(ns)},
        {QStringLiteral("xl/worksheets/sheet1.xml"),
         QStringLiteral("<worksheet %1><sheetData>%2</sheetData></worksheet>").arg(ns, sheetData)},
    };
    // The part and its relationship are added together or not at all, so a test that passes no
    // strings also checks a workbook that has no such part.
    if (!sharedStrings.isEmpty()) {
        workbookRels += QStringLiteral("<Relationship Id=\"rId2\" Type=\"%1sharedStrings\" "
                                       "Target=\"sharedStrings.xml\"/>")
                            .arg(rel);
        parts.emplace_back(QStringLiteral("xl/sharedStrings.xml"),
                           QStringLiteral("<sst %1>%2</sst>").arg(ns, sharedStrings));
    }
    if (!styles.isEmpty()) {
        workbookRels +=
            QStringLiteral("<Relationship Id=\"rId3\" Type=\"%1styles\" Target=\"styles.xml\"/>")
                .arg(rel);
        parts.emplace_back(QStringLiteral("xl/styles.xml"),
                           QStringLiteral("<styleSheet %1>%2</styleSheet>").arg(ns, styles));
    }
    // Stored last because its text is complete only after both optional parts have had their turn.
    parts.emplace_back(QStringLiteral("xl/_rels/workbook.xml.rels"),
                       workbookRels + QStringLiteral("</Relationships>"));
    return parts;
}

TEST_F(RosterFile, ReadsCellsByReferenceWithTheirTypes) {
    // Rows and cells without a reference follow on from the one before: after C2 comes D2, after
    // row 2 comes row 3, and the jump to row 5 leaves row 4 empty. The runs of an inline string
    // are joined, but the phonetic text in rPh is left out. A formula cell gives its stored result
    // and not the formula.
    const QString sheet = QStringLiteral(
        "<row r=\"2\"><c r=\"C2\" t=\"s\"><v>0</v></c><c t=\"s\"><v>1</v></c></row>"
        "<row><c t=\"inlineStr\"><is><r><t>欧阳</t></r><r><rPr><b/></rPr><t xml:space=\"preserve\">"
        " 明月</t></r><rPh sb=\"0\" eb=\"2\"><t>オウヤン</t></rPh></is></c>"
        "<c t=\"str\"><f>A1&amp;\"x\"</f><v>公式结果</v></c><c t=\"e\"><v>#DIV/0!</v></c>"
        "<c t=\"b\"><v>1</v></c><c s=\"1\"><v>60</v></c><c s=\"1\"><v>45292.5</v></c>"
        "<c s=\"2\"><v>45292</v></c><c s=\"3\"><v>0.75</v></c><c "
        "t=\"d\"><v>2024-01-02T03:04:05</v></c>"
        "</row><row r=\"5\"><c r=\"B5\"><v>2024001</v></c></row>");
    // Cells refer to these by position: 0 is 姓名, 1 is 张 and 三 joined from two runs without the
    // phonetic text.
    const QString strings = QStringLiteral(
        "<si><t>姓名</t></si><si><r><t>张</t></r><r><t>三</t></r><rPh><t>チョウ</t></rPh></si>");
    // A cell's s attribute is an index into cellXfs, counted from 0. s="1" leads to format 22, a
    // built-in date and time format that needs no numFmt entry. s="2" leads to a quoted "d" before
    // a 0, which is text and no date, so 45292 stays a number. s="3" leads to [h]:mm, a time, so
    // 0.75 is 18:00:00.
    const QString styles =
        QStringLiteral("<numFmts><numFmt numFmtId=\"164\" formatCode=\"&quot;d&quot;0\"/>"
                       "<numFmt numFmtId=\"165\" formatCode=\"[h]:mm\"/></numFmts>"
                       "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"22\"/><xf numFmtId=\"164\"/>"
                       "<xf numFmtId=\"165\"/></cellXfs>");
    const QString file = zipOf(QStringLiteral("手写.xlsx"), workbookParts(sheet, strings, styles));
    // Serial 60 gives 1900-02-29, a day that never existed but that the 1900 date system counts. A
    // value without a fraction shows no time even under a format that has one, while 45292.5 shows
    // noon.
    EXPECT_EQ(read(file), (Rows{{},
                                {"", "", "姓名", "张三"},
                                {"欧阳 明月", "公式结果", "#DIV/0!", "TRUE", "1900-02-29",
                                 "2024-01-01 12:00:00", "45292", "18:00:00", "2024-01-02 03:04:05"},
                                {},
                                {"", "2024001"}}));
}

TEST_F(RosterFile, WorkbookCellsAtTheirLimits) {
    // A cell as long as a spreadsheet's own cells may be.
    roster::Limits limits;
    // Well below the default of 1048576, so the messages with 32767 show that the limit passed in
    // is the one applied.
    limits.cellChars = 32767;
    // 名 is one QChar but three bytes in UTF-8, so a limit that counted bytes would wrongly refuse
    // this string, which takes 98301 of them.
    const QString exact(32767, u'名');
    const QString over = exact + u'x';
    struct Case {
        const char* name;
        QString sheet;
        QString strings;
        const char* expected; // empty: read
    };
    // Column letters count in base 26: XFD is 24 * 676 + 6 * 26 + 4 = 16384, the last column, and
    // XFE is one more. The sixteen Z's stand for a number beyond 64 bits, so the column limit has
    // to take effect before the sum overflows. The runs case checks that the length is measured
    // over the joined text, since its second run alone is a single character.
    const std::vector<Case> cases = {
        {"shared string at the limit", "<row><c t=\"s\"><v>0</v></c></row>",
         "<si><t>" + exact + "</t></si>", ""},
        {"shared string past it", "<row><c t=\"s\"><v>0</v></c></row>",
         "<si><t>" + over + "</t></si>", "32767"},
        {"inline string past it", "<row><c t=\"inlineStr\"><is><t>" + over + "</t></is></c></row>",
         "", "32767"},
        {"runs together past it",
         "<row><c t=\"inlineStr\"><is><r><t>" + exact + "</t></r><r><t>x</t></r></is></c></row>",
         "", "32767"},
        {"a far column", "<row><c r=\"XFE1\"><v>1</v></c></row>", "", "16384 列"},
        {"a column past any", "<row><c r=\"ZZZZZZZZZZZZZZZZ1\"><v>1</v></c></row>", "", "16384 列"},
        {"the last column", "<row><c r=\"XFD1\"><v>1</v></c></row>", "", ""},
        {"a row past the last", "<row r=\"1048577\"><c><v>1</v></c></row>", "", "1048576 行"},
        {"a shared string that is not there", "<row><c t=\"s\"><v>3</v></c></row>",
         "<si><t>a</t></si>", "共享文字"},
        {"a document type definition", "</sheetData></worksheet>", "", "DTD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto parts = workbookParts(c.sheet, c.strings);
        // Replaces the whole sheet part, so the sheet text given in the table is not used for this
        // case. The entity would expand to ten others, but the declaration alone must be enough
        // for the refusal.
        if (QByteArray(c.name) == "a document type definition")
            parts[3].second = QStringLiteral(
                "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol2 "
                "\"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">]><worksheet><sheetData>"
                "<row><c t=\"inlineStr\"><is><t>&lol2;</t></is></c></row></sheetData></worksheet>");
        const QString message = refusal(zipOf(QStringLiteral("限.xlsx"), parts), limits);
        if (*c.expected)
            EXPECT_TRUE(message.contains(QString::fromUtf8(c.expected))) << message.toStdString();
        else
            EXPECT_TRUE(message.isEmpty()) << message.toStdString();
    }
}

// Hostile workbooks made by zipfile, each part compressed so that the file stays small.
const char* hostileWorkbooks = R"(
import sys, zipfile
kind, path = sys.argv[1], sys.argv[2]
ns = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
rel = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
def book(sheet, strings=None):
    z = zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED)
    z.writestr('_rels/.rels', '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="' + rel + 'officeDocument" Target="xl/workbook.xml"/></Relationships>')
    z.writestr('xl/workbook.xml', '<workbook ' + ns + '><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>')
    rels = '<Relationship Id="rId1" Type="' + rel + 'worksheet" Target="worksheets/sheet1.xml"/>'
    if strings is not None:
        rels += '<Relationship Id="rId2" Type="' + rel + 'sharedStrings" Target="sharedStrings.xml"/>'
        z.writestr('xl/sharedStrings.xml', strings)
    z.writestr('xl/_rels/workbook.xml.rels', '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' + rels + '</Relationships>')
    z.writestr('xl/worksheets/sheet1.xml', sheet)
    z.close()
head = '<worksheet ' + ns + '><sheetData>'
tail = '</sheetData></worksheet>'
big = 'A' * (100 << 20)
if kind == 'rows':
    book(head + '<row><c><v>1</v></c></row>' * 400000 + tail)
elif kind == 'spaces':
    book(head + ' ' * (100 << 20) + tail)
elif kind == 'cells':
    book(head + '<row>' + '<c><v>1</v></c>' * 1000000 + '</row>' + tail)
elif kind == 'shared':
    book(head + '<row><c t="s"><v>0</v></c></row>' + tail, '<sst ' + ns + '><si><t>' + big + '</t></si></sst>')
elif kind == 'inline':
    book(head + '<row><c t="inlineStr"><is><t>' + big + '</t></is></c></row>' + tail)
elif kind == 'attribute':
    book(head + '<row><c r="A1" x="' + big + '"><v>1</v></c></row>' + tail)
elif kind == 'comment':
    book(head + '<!--' + '<>' * (50 << 20) + '-->' + tail)
elif kind == 'not a workbook':
    z = zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED)
    z.writestr('readme.txt', '名单')
    z.close()
elif kind == 'a document':
    z = zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED)
    z.writestr('_rels/.rels', '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="' + rel + 'officeDocument" Target="word/document.xml"/></Relationships>')
    z.writestr('word/document.xml', '<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body/></w:document>')
    z.close()
elif kind == 'empty zip':
    zipfile.ZipFile(path, 'w').close()
elif kind == 'encrypted':
    # The sheet's entry marked as encrypted (bit 0 of its flags) in its local header and in the
    # central directory alike, as a zip with a password has it.
    book(head + '<row><c><v>1</v></c></row>' + tail)
    data = bytearray(open(path, 'rb').read())
    z = zipfile.ZipFile(path)
    info = z.getinfo('xl/worksheets/sheet1.xml')
    z.close()
    data[info.header_offset + 6] |= 1
    name = info.filename.encode()
    central = data.rfind(b'PK\x01\x02' + bytes(data[info.header_offset + 4:info.header_offset + 6]))
    while data[central + 46:central + 46 + len(name)] != name:
        central = data.rfind(b'PK\x01\x02', 0, central)
    data[central + 8] |= 1
    open(path, 'wb').write(data)
)";

TEST_F(RosterFile, RefusesHostileWorkbooks) {
    roster::Limits small;
    // Applies to the "rows" case only. Its 400000 rows of 26 bytes unpack to about 10 MB, and
    // their number is below the row limit of 1048576, so the unpacked size is what must stop the
    // reading.
    small.unpackedBytes = 1 << 20;
    struct Case {
        const char* kind;
        roster::Limits limits;
        const char* expected;
    };
    // The cases with default limits show which check meets each kind of excess. White space
    // between tags counts as text and falls under the same length limit as a cell, whereas an
    // attribute or a comment is one piece of markup that is too long. A plain zip, a text document
    // and an empty zip all open as archives, so they have to be refused by what they contain.
    const std::vector<Case> cases = {
        {"rows", small, "解压后超过 1.0 MB"}, // 10 MB of rows
        {"spaces", {}, "1048576"},            // 100 MB of text between two tags
        {"cells", {}, "16384 列"},            // a row of a million cells
        {"shared", {}, "1048576"},            // a shared string of 100 MB
        {"inline", {}, "1048576"},            // an inline string of 100 MB
        {"attribute", {}, "过长的标记"},      // an attribute of 100 MB
        {"comment", {}, "过长的标记"},        // a comment of 100 MB
        {"not a workbook", {}, "不是 Excel 工作簿"},
        {"a document", {}, "不是 Excel 工作簿"},
        {"empty zip", {}, "不是 Excel 工作簿"},
        {"encrypted", {}, "加密"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const QString file = path(QStringLiteral("恶意.xlsx"));
        // Called directly and not through python(), because this script takes two arguments: the
        // kind in sys.argv[1] and the path in sys.argv[2].
        run(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"), QString::fromUtf8(hostileWorkbooks), QString::fromUtf8(c.kind),
             file});
        const QString message = refusal(file, c.limits);
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.expected))) << message.toStdString();
        // All cases share one path; removing the file means that a script which fails cannot leave
        // the previous case's workbook to be tested again.
        QFile::remove(file);
    }
}

TEST_F(RosterFile, RefusesDamagedWorkbooks) {
    const QString whole = python(QStringLiteral("完整.xlsx"), openpyxlRoster);
    QFile file(whole);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Bytes inside the sheet's compressed data, after its local header and name.
    QByteArray flipped = bytes;
    // The first occurrence of the name is the one in the entry's local header, as the zip's
    // central directory comes at the end of the file.
    const qsizetype sheet = bytes.indexOf("xl/worksheets/sheet1.xml");
    // indexOf gives -1 when the name is missing, and the loop below would then damage the wrong
    // bytes.
    ASSERT_GT(sheet, 0);
    // The name is 24 bytes long, so the damage starts 16 bytes after its end and covers 40 bytes.
    // XOR with a value other than zero changes each of them. Headers and central directory stay
    // whole, so the archive still opens and the fault has to be noticed while the sheet is
    // unpacked.
    for (qsizetype i = sheet + 40; i < sheet + 80; ++i)
        flipped[i] = static_cast<char>(flipped[i] ^ 0x5A);
    // One missing byte already cuts into the record that ends a zip file. The test asks for some
    // message but not for a certain one, because the cases break at different stages of the
    // reading.
    const std::vector<std::pair<const char*, QByteArray>> cases = {
        {"truncated to half", bytes.left(bytes.size() / 2)},
        {"truncated by one byte", bytes.left(bytes.size() - 1)},
        {"only its start", bytes.left(10)},
        {"damaged data", flipped},
    };
    for (const auto& [name, damaged] : cases) {
        SCOPED_TRACE(name);
        const QString message = refusal(writeBytes(QStringLiteral("坏.xlsx"), damaged));
        EXPECT_FALSE(message.isEmpty());
    }
}

// --- .xls -----------------------------------------------------------------------------------

const char* xlwtRoster = R"(
import sys, datetime, xlwt
wb = xlwt.Workbook(encoding='utf-8')
ws = wb.add_sheet('学生名单')
date = xlwt.easyxf(num_format_str='YYYY-MM-DD')
stamp = xlwt.easyxf(num_format_str='YYYY-MM-DD hh:mm:ss')
clock = xlwt.easyxf(num_format_str='hh:mm:ss')
for col, text in enumerate(['学号', '姓名', '出生日期', '报到时间', '成绩', '在籍', '编号']):
    ws.write(0, col, text)
ws.write(1, 0, 2024001)
ws.write(1, 1, '张三')
ws.write(1, 2, datetime.date(2008, 5, 1), date)
ws.write(1, 3, datetime.datetime(2024, 9, 1, 8, 30, 5), stamp)
ws.write(1, 4, 3.5)
ws.write(1, 5, True)
ws.write(1, 6, 123456789012345)
ws.write(3, 0, 2024002)
ws.write(3, 1, '欧阳明月')
ws.write(3, 2, datetime.date(1900, 2, 28), date)
ws.write(3, 3, datetime.time(12, 30), clock)
ws.write(3, 4, 0.1 + 0.2)
ws.write(3, 6, 1.5e20)
staff = wb.add_sheet('教职工')
staff.write(0, 0, '工号')
staff.write(0, 1, '姓名')
staff.write(1, 0, 'T001')
staff.write(1, 1, '钱七')
wb.save(sys.argv[1])
)";

TEST_F(RosterFile, ReadsAnXlsWorkbook) {
    const QString file = python(QStringLiteral("学生名单.xls"), xlwtRoster);
    const roster::Book book = roster::inspect(file);
    EXPECT_EQ(book.format, roster::Format::Xls);
    EXPECT_EQ(book.sheetNames, (QStringList{QStringLiteral("学生名单"), QStringLiteral("教职工")}));
    // The boolean comes out as "1" here, where the .xlsx test expects "TRUE". The script skips row
    // index 2, which must stay as an empty row, and the unwritten cell before 1.5E+20 must be an
    // empty string so that the number keeps its column.
    const Rows expected = {
        {"学号", "姓名", "出生日期", "报到时间", "成绩", "在籍", "编号"},
        {"2024001", "张三", "2008-05-01", "2024-09-01 08:30:05", "3.5", "1", "123456789012345"},
        {},
        {"2024002", "欧阳明月", "1900-02-28", "12:30:00", "0.3", "", "1.5E+20"},
    };
    EXPECT_EQ(read(file), expected);
    EXPECT_EQ(read(file, 1), (Rows{{"工号", "姓名"}, {"T001", "钱七"}}));
    EXPECT_FALSE(refusal(file, {}, 2).isEmpty());

    roster::Limits limits;
    // The heading row has 7 cells, one more than this allows.
    limits.columns = 6;
    EXPECT_TRUE(refusal(file, limits).contains(QStringLiteral("6 列")));
    // Puts the defaults back first; otherwise the column limit could refuse the file before a
    // cell's length is looked at.
    limits = {};
    // The first two headings have 2 characters and 出生日期 in the third column has 4, so C1 is the
    // first cell past the limit. The message names the column by its letter, unlike the one for
    // text files, which gives a number.
    limits.cellChars = 3;
    EXPECT_TRUE(refusal(file, limits).contains(QStringLiteral("第 1 行第 C 列")));
}

TEST_F(RosterFile, RefusesDamagedXls) {
    const QString whole = python(QStringLiteral("完整.xls"), xlwtRoster);
    QFile file(whole);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Keeps the 8 bytes of the compound file signature, so the file still looks like an .xls and
    // the reader has to cope with nonsense in the structures behind it. The fixed seed keeps the
    // noise the same on each run.
    QByteArray noise = bytes.left(8);
    QRandomGenerator generator(38);
    while (noise.size() < 8192)
        noise += static_cast<char>(generator.bounded(256));
    // The header of a compound file takes 512 bytes, so the second case leaves it whole while the
    // sectors it points to are gone.
    const std::vector<std::pair<const char*, QByteArray>> cases = {
        {"truncated to half", bytes.left(bytes.size() / 2)},
        {"only its header", bytes.left(512)},
        {"noise after the signature", noise},
    };
    for (const auto& [name, damaged] : cases) {
        SCOPED_TRACE(name);
        const QString message = refusal(writeBytes(QStringLiteral("坏.xls"), damaged));
        EXPECT_FALSE(message.isEmpty());
    }
}

// --- Progress -------------------------------------------------------------------------------

TEST_F(RosterFile, ReportsProgressAndCancels) {
    QString text = QStringLiteral("编号,姓名\n");
    for (int i = 0; i < 50000; ++i)
        text += QStringLiteral("%1,姓名%1\n").arg(i);
    // One large file per format, so each reader's own way of reporting progress is tested. The
    // text is in GB18030, so its progress is also checked with decoding from an encoding other
    // than UTF-8. The 30000 rows stay below the 65536 that an .xls sheet can hold.
    const QString files[] = {
        writeBytes(QStringLiteral("大.csv"), iconv(QStringLiteral("GB18030"), text)),
        python(QStringLiteral("大.xlsx"), R"(
import sys, openpyxl
wb = openpyxl.Workbook()
for i in range(30000):
    wb.active.append([i, '姓名%d' % i])
wb.save(sys.argv[1])
)"),
        python(QStringLiteral("大.xls"), R"(
import sys, xlwt
wb = xlwt.Workbook(encoding='utf-8')
ws = wb.add_sheet('S')
for i in range(30000):
    ws.write(i, 0, i)
wb.save(sys.argv[1])
)"),
    };
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        // lastDone starts below zero so that a first report of 0 passes the check that progress
        // does not go back.
        qint64 calls = 0, lastDone = -1, lastTotal = 0;
        // The rules for a progress callback: done does not decrease from call to call and does not
        // exceed total, and returning true lets the reading go on.
        const roster::Sheet sheet = roster::readSheet(file, 0, [&](qint64 done, qint64 total) {
            EXPECT_GE(done, lastDone);
            EXPECT_LE(done, total);
            lastDone = done;
            lastTotal = total;
            ++calls;
            return true;
        });
        // A lower bound that fits all three files: 30000 rows in the workbooks and 50001 in the
        // text.
        EXPECT_GE(sheet.rows.size(), 30000u);
        // More than one call shows that there are reports along the way, and the cancelling below
        // depends on it.
        EXPECT_GT(calls, 1);
        // The last report must reach the total, or a progress bar would stop short of its end
        // after a successful read.
        EXPECT_EQ(lastDone, lastTotal);

        // The first call lowers this to 1 and returns true, the second lowers it to 0 and returns
        // false. The cancelling thus comes after a report that was accepted, and it must end in
        // Cancelled, with no sheet returned.
        int cancelAfter = 2;
        EXPECT_THROW(roster::readSheet(file, 0, [&](qint64, qint64) { return --cancelAfter > 0; }),
                     roster::Cancelled);
    }
}

} // namespace
