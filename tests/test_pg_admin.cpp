// The mistakes a team's administrator makes most, on the private cluster: each ends in a message,
// from the program and from the tools, that names the fix. And the README's certificate commands,
// run as written, give a server that desktops reach with sslmode=verify-full.
#include "app/app.h"
#include "data/pg_session.h"
#include "helpers/pg_cluster.h"
#include "helpers/support.h"
#include "helpers/workspace_fixture.h"
#include "ui/testing.h"
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>
#include <gtest/gtest.h>

namespace {

using support::ToolRun;
using tests::pgCluster;

void asSuperuser(const QString& sql) {
    pg::Session admin;
    admin.open(pgCluster().conninfo());
    admin.executeScript(sql.toUtf8().constData());
}

ToolRun tool(const char* program, const QStringList& arguments,
             const QString& locale = support::kEnglish) {
    return support::runTool(QString::fromLatin1(program), arguments, support::inLocale(locale));
}

// The one message box of a start of the program on `notebook`, which must fail.
QString startMessage(const QString& notebook) {
    ui::testing::reset();
    const QString previousName = QCoreApplication::applicationName();
    // A name of its own each time: this process keeps every lock it takes.
    QCoreApplication::setApplicationName(QStringLiteral("tandemry-admin-") +
                                         QUuid::createUuid().toString(QUuid::Id128));
    QString text;
    {
        CTandemryApp theApp;
        theApp.m_notebook = notebook;
        EXPECT_FALSE(theApp.InitInstance());
        EXPECT_EQ(ui::testing::boxes().size(), 1u) << support::takeBoxes().toStdString();
        if (!ui::testing::boxes().empty())
            text = ui::testing::boxes().front().text;
        theApp.ExitInstance();
    }
    QCoreApplication::setApplicationName(previousName);
    ui::testing::reset();
    return text;
}

// The cluster's role that must give its password, with the password "Right-s3cret" (made once).
void makePasswordRole() {
    asSuperuser(QStringLiteral("DO $$BEGIN CREATE ROLE %1 LOGIN PASSWORD 'Right-s3cret'; "
                               "EXCEPTION WHEN duplicate_object THEN NULL; END$$")
                    .arg(QLatin1String(tests::PgCluster::kPasswordRole)));
}

void writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(content), content.size());
}

// A role that another line of pg_hba.conf lets in but that was never granted the members' group:
// one message that names the role, the group and the GRANT, from the program and the tools.
TEST(PgAdministrator, ARoleOutsideTheMembersGroupIsToldWhichGrantAdmitsIt) {
    const QString database = pgCluster().createDatabase();
    const QString owner = QStringLiteral("owner_") + database;
    const QString group = QStringLiteral("members_") + database;
    const QString outsider = QStringLiteral("zhao_") + database;
    asSuperuser(QStringLiteral("CREATE ROLE %1 LOGIN CREATEROLE; CREATE ROLE %2 LOGIN; ALTER "
                               "DATABASE %3 OWNER TO %1")
                    .arg(owner, outsider, database));
    const QString asOwner = pgCluster().tlsConninfo(database, owner);
    ASSERT_EQ(tool(TANDEMRY_NEWDB, {QStringLiteral("--members"), group, asOwner}).exitCode, 0);
    const QString asOutsider = pgCluster().tlsConninfo(database, outsider);

    EXPECT_EQ(startMessage(asOutsider),
              QStringLiteral("数据库连接失败，数据库服务器“localhost”（端口 %1）上的数据库“%2”是"
                             "有成员的记事本，数据库角色“%3”不是成员组“%4”的成员，不能读写其中的"
                             "任何资料!\n请数据库管理员在服务器上执行：GRANT %4 TO %3;")
                  .arg(QString::number(pgCluster().port()), database, outsider, group));

    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("copy.mdb"));
    const struct {
        QStringList arguments;
        QString locale;
        QString says;
    } runs[] = {
        {{asOutsider, file},
         support::kEnglish,
         QStringLiteral("tandemry-copy: role %1 is not a member of %2, the group of the "
                        "notebook's members, and may read none of its rows; an administrator "
                        "admits it with GRANT %2 TO %1.\nNothing was changed.\n")
             .arg(outsider, group)},
        {{file, asOutsider},
         support::kChinese,
         QStringLiteral("tandemry-copy：角色 %1 不是记事本成员组 %2 的成员，读写不了其中任何一"
                        "行；由管理员执行 GRANT %2 TO %1 即可让它加入。\n没有做任何改动。\n")
             .arg(outsider, group)},
    };
    // The second copies out of a file the first would have made: make one.
    ASSERT_EQ(tool(TANDEMRY_NEWDB, {folder.path()}).exitCode, 0);
    const QString made = folder.filePath(QStringLiteral("Book_library.mdb"));
    for (const auto& r : runs) {
        QStringList arguments = r.arguments;
        if (arguments.front() == file)
            arguments.front() = made;
        const ToolRun run = tool(TANDEMRY_COPY, arguments, r.locale);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, r.says);
    }
    EXPECT_FALSE(QFile::exists(file));

    // Granted the group, the role opens the notebook as a member.
    asSuperuser(QStringLiteral("GRANT %1 TO %2").arg(group, outsider));
    EXPECT_EQ(tool(TANDEMRY_COPY, {asOutsider, file}).exitCode, 0);
}

// The server asks for a password that the password file has no line for: the message names the
// file and the line it needs. A file libpq passes over (mode 0644) is named with its mode
// instead, by the program and, now, by the tools as well.
TEST(PgAdministrator, AMissingOrUnsafePasswordFileLineIsNamed) {
    makePasswordRole();
    const QString database = pgCluster().createDatabase();
    ASSERT_EQ(tool(TANDEMRY_NEWDB, {pgCluster().conninfo(database)}).exitCode, 0);
    const QString role = QLatin1String(tests::PgCluster::kPasswordRole);
    QTemporaryDir home;
    const QString passfile = home.filePath(QStringLiteral("pgpass"));
    // A line for another database only.
    writeFile(passfile,
              QByteArray("*:*:postgres:") + tests::PgCluster::kPasswordRole + ":Right-s3cret\n");
    ASSERT_TRUE(QFile::setPermissions(passfile, QFile::ReadOwner | QFile::WriteOwner));
    const QString notebook =
        pgCluster().tlsConninfo(database, role) + QStringLiteral(" passfile=%1").arg(passfile);
    const QString line = QStringLiteral("localhost:%1:%2:%3")
                             .arg(QString::number(pgCluster().port()), database, role);

    const QString missing = startMessage(notebook);
    EXPECT_TRUE(missing.contains(QStringLiteral("no password supplied"))) << missing.toStdString();
    EXPECT_TRUE(missing.endsWith(QStringLiteral("\n口令文件“%1”中没有这个连接的口令：请在其中加上"
                                                "一行 %2:口令（文件只能由您自己读写：chmod 600）。")
                                     .arg(passfile, line)))
        << missing.toStdString();
    const QString file = home.filePath(QStringLiteral("copy.mdb"));
    ToolRun copied = tool(TANDEMRY_COPY, {notebook, file});
    EXPECT_EQ(copied.exitCode, 1);
    EXPECT_TRUE(copied.err.endsWith(
        QStringLiteral("\nThe password file %1 holds no password for this connection: add the line "
                       "%2:PASSWORD to it (readable by you only: chmod 600).\nNothing was "
                       "changed.\n")
            .arg(passfile, line)))
        << copied.err.toStdString();

    // The line, in a file that others may read: libpq passes over it, and the mode is what to
    // mend, not the line.
    writeFile(passfile, line.toUtf8() + ":Right-s3cret\n");
    ASSERT_TRUE(QFile::setPermissions(passfile, QFile::ReadOwner | QFile::WriteOwner |
                                                    QFile::ReadGroup | QFile::ReadOther));
    const QString unsafe = startMessage(notebook);
    EXPECT_FALSE(unsafe.contains(QStringLiteral("加上一行"))) << unsafe.toStdString();
    EXPECT_TRUE(unsafe.endsWith(QStringLiteral("\n口令文件“%1”的权限是 0644，组内或其他用户也能使用"
                                               "它，因此没有被读取：请用 chmod 600 %1 改正。")
                                    .arg(passfile)))
        << unsafe.toStdString();
    const struct {
        QString locale;
        QString ends;
    } tools[] = {
        {support::kEnglish,
         QStringLiteral("\nThe password file %1 has the mode 0644, so that the group or others may "
                        "use it, and was not read: chmod 600 %1 mends it.\nNothing was changed.\n")
             .arg(passfile)},
        {support::kChinese,
         QStringLiteral("\n口令文件 %1 的权限是 0644，组内或其他用户也能使用它，因此没有被读取："
                        "用 chmod 600 %1 即可改正。\n没有做任何改动。\n")
             .arg(passfile)},
    };
    for (const auto& t : tools) {
        copied = tool(TANDEMRY_COPY, {notebook, file}, t.locale);
        EXPECT_EQ(copied.exitCode, 1);
        EXPECT_TRUE(copied.err.endsWith(t.ends)) << copied.err.toStdString();
        EXPECT_FALSE(copied.err.contains(QStringLiteral("s3cret")));
    }

    // Mended, the connection is made.
    ASSERT_TRUE(QFile::setPermissions(passfile, QFile::ReadOwner | QFile::WriteOwner));
    pg::Session mended;
    EXPECT_NO_THROW(mended.open(notebook));
}

// The README's certificate commands, with the name a desktop connects to.
QString readmeCertificateCommands(const QString& serverName) {
    QFile readme(QStringLiteral(TANDEMRY_SOURCE_DIR "/README.md"));
    if (!readme.open(QIODevice::ReadOnly))
        return {};
    const QStringList lines = QString::fromUtf8(readme.readAll()).split(QLatin1Char('\n'));
    QStringList commands;
    bool inside = false;
    for (const QString& line : lines) {
        if (line.trimmed() == QLatin1String("# the team's own certificate authority"))
            inside = true;
        if (inside && line.trimmed().isEmpty())
            break;
        if (inside)
            commands << line.trimmed();
    }
    return commands.join(QLatin1Char('\n')).replace(QLatin1String("db.example"), serverName);
}

// A desktop's connection string over TLS to `cluster`, naming the server `host` and checking its
// certificate against the CA certificate `ca`.
QString desktopConninfo(const tests::PgCluster& cluster, const QString& host, const QString& ca) {
    return QStringLiteral("host=%1 hostaddr=127.0.0.1 port=%2 dbname=postgres user=%3 "
                          "sslmode=verify-full sslrootcert=%4")
        .arg(host, QString::number(cluster.port()), QLatin1String(tests::PgCluster::kSuperuser),
             ca);
}

// Serves the certificate and key made in `folder` (for the name `host`) from `cluster`, and waits
// (five seconds at most) until a desktop that checks them against the CA made there gets in.
void serveCertificate(tests::PgCluster& cluster, const QString& folder, const QString& host) {
    for (const char* name : {"server.crt", "server.key"}) {
        QFile made(folder + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(made.open(QIODevice::ReadOnly));
        // Written into the cluster's own files, which keep their owner and mode.
        writeFile(QString::fromStdString(cluster.folder()) + QLatin1Char('/') + QLatin1String(name),
                  made.readAll());
    }
    pg::Session admin;
    admin.open(cluster.socketConninfo());
    admin.execute(QStringLiteral("SELECT pg_reload_conf()"));
    // The server reads the files again in its own time after the signal.
    const QString conninfo =
        desktopConninfo(cluster, host, folder + QStringLiteral("/team-ca.crt"));
    QString reason;
    for (int attempt = 0; attempt < 50; ++attempt) {
        try {
            pg::Session desktop;
            desktop.open(conninfo);
            return;
        } catch (const pg::Error& e) {
            reason = e.message();
        }
        QThread::msleep(100);
    }
    FAIL() << "the server does not serve the new certificate: " << reason.toStdString();
}

// The README's commands make a CA and a server certificate that a desktop checks with
// verify-full against that CA; a certificate for another name is refused, and the message says
// what to check, from the program and the tools.
TEST(PgAdministrator, TheReadmesCertificateCommandsGiveAServerThatVerifyFullAccepts) {
    tests::PgCluster cluster;
    cluster.start();
    const QString accepted = readmeCertificateCommands(QStringLiteral("localhost"));
    ASSERT_TRUE(accepted.contains(QLatin1String("openssl req"))) << accepted.toStdString();

    QTemporaryDir made;
    QProcess shell;
    shell.setWorkingDirectory(made.path());
    shell.start(QStringLiteral("bash"), {QStringLiteral("-e"), QStringLiteral("-c"), accepted});
    ASSERT_TRUE(shell.waitForFinished(60000));
    ASSERT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
    // The desktop's root.crt is the team's CA, and the name it connects to is the certificate's.
    serveCertificate(cluster, made.path(), QStringLiteral("localhost"));

    // The same commands for another name than the one the desktop connects to.
    QTemporaryDir other;
    shell.setWorkingDirectory(other.path());
    shell.start(QStringLiteral("bash"), {QStringLiteral("-e"), QStringLiteral("-c"),
                                         readmeCertificateCommands(QStringLiteral("db.example"))});
    ASSERT_TRUE(shell.waitForFinished(60000));
    ASSERT_EQ(shell.exitCode(), 0);
    serveCertificate(cluster, other.path(), QStringLiteral("db.example"));
    const QString elsewhere = desktopConninfo(cluster, QStringLiteral("localhost"),
                                              other.filePath(QStringLiteral("team-ca.crt")));
    const QString message = startMessage(elsewhere);
    EXPECT_TRUE(message.contains(QStringLiteral("does not match host name \"localhost\"")))
        << message.toStdString();
    EXPECT_TRUE(message.endsWith(
        QStringLiteral("\n请检查：本机用来核对服务器证书的 CA 证书（默认是 ~/.postgresql/root.crt，"
                       "或连接字符串中 sslrootcert= 指定的文件）是否正是签发服务器证书的那一个；"
                       "服务器证书中的名称是否就是连接的主机名“localhost”。")))
        << message.toStdString();
    const ToolRun copied =
        tool(TANDEMRY_COPY, {elsewhere, other.filePath(QStringLiteral("copy.mdb"))});
    EXPECT_EQ(copied.exitCode, 1);
    EXPECT_TRUE(copied.err.endsWith(
        QStringLiteral("\nCheck that the CA certificate this computer checks the server's "
                       "certificate against (~/.postgresql/root.crt, or the file sslrootcert= "
                       "names) is the one that signed it, and that the server's certificate names "
                       "the host connected to, localhost.\nNothing was changed.\n")))
        << copied.err.toStdString();
    // And a CA that signed nothing the server shows: the first folder's.
    const QString wrongCa = QString(elsewhere).replace(other.path(), made.path());
    EXPECT_TRUE(startMessage(wrongCa).contains(QStringLiteral("请检查：本机用来核对服务器证书")));
    cluster.stop();
}

} // namespace
