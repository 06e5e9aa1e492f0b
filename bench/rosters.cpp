#include "rosters.h"
#include "probe.h"
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <stdexcept>

namespace bench {

// The rosters of 10,000 persons with four more columns (gender, class, post, date of entry), made
// once by writers other than the program: the workbook by openpyxl, the CSV by Python in UTF-8
// and turned into GB18030 by iconv, as a Chinese Excel saves "CSV". Their numbers are no
// generated person's.
QString rosterFile(const QString& folder, const QString& extension) {
    const QString path = QDir(folder).filePath(QStringLiteral("roster.") + extension);
    if (QFileInfo::exists(path))
        return path;
    static const char* const kScript = R"(
import datetime, random, subprocess, sys, openpyxl
folder, persons = sys.argv[1], int(sys.argv[2])
random.seed(20261218)
surnames = "王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗"
given = "伟芳娜敏静丽强磊军洋勇艳杰娟涛明超秀霞平刚桂英华"
header = ["工号", "姓名", "性别", "部门", "职务", "入职日期"]
rows = []
for p in range(persons):
    name = random.choice(surnames) + "".join(random.choice(given) for _ in range(random.randint(1, 2)))
    rows.append(["R%05d" % p, name, random.choice("男女"), "第%d部" % random.randint(1, 40),
                 random.choice(["教师", "主任", "干事", "校长助理"]),
                 datetime.date(2000, 1, 1) + datetime.timedelta(days=random.randint(0, 9000))])
book = openpyxl.Workbook(write_only=True)
sheet = book.create_sheet("名单")
sheet.append(header)
for row in rows:
    sheet.append(row)
book.save(folder + "/roster.xlsx")
with open(folder + "/roster-utf8.csv", "w", encoding="utf-8", newline="") as f:
    f.write(",".join(header) + "\r\n")
    for row in rows:
        f.write(",".join(str(cell) for cell in row) + "\r\n")
with open(folder + "/roster.csv", "wb") as out:
    subprocess.run(["iconv", "-f", "UTF-8", "-t", "GB18030", folder + "/roster-utf8.csv"],
                   stdout=out, check=True)
)";
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QString::fromUtf8(kScript), folder,
                  QString::number(kRosterPersons)});
    if (!python.waitForFinished(120000) || python.exitCode() != 0)
        throw std::runtime_error("the rosters were not made: " +
                                 python.readAllStandardError().toStdString());
    return path;
}

// The roster's persons and entries taken out again (not timed), so that the next run imports
// them anew.
void removeRosterPersons(Connection& connection) {
    for (const char* table : {"Content_list", "Detailed_list"})
        connection.Execute(QStringLiteral("DELETE FROM %1 WHERE user_name = ?1 AND "
                                          "project_name LIKE 'R%'")
                               .arg(QLatin1String(table)),
                           {benchUser()});
}

} // namespace bench
