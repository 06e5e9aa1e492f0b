#include "app/connection_message.h"
#include "data/pg_options.h"
#include "data/pg_password_file.h"
#include "data/pg_session.h"
#include "data/schema.h"
#include <QDir>
#include <QFileInfo>
#include <cstring>
#include <libpq-fe.h>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The login name libpq uses when the string and PGUSER name no user.
QString loginName() {
    const passwd* entry = ::getpwuid(::geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

QString firstOf(std::initializer_list<QString> candidates) {
    for (const QString& c : candidates)
        if (!c.isEmpty())
            return c;
    return {};
}

// The server and database a connection string names, filled in as libpq fills them in: the PG*
// variables, and a database named after the user. A service's values are in its file, which only
// libpq reads: a notebook given by a service is named by the service where the string says no
// more.
QString serverNotebookName(const QString& conninfo) {
    char* error = nullptr;
    const pg::Options options(PQconninfoParse(conninfo.toUtf8().constData(), &error));
    PQfreemem(error);
    if (!options)
        return QStringLiteral("PostgreSQL 数据库（连接字符串无法解析）");
    const auto given = [&options](const char* keyword) {
        for (const PQconninfoOption* o = options.get(); o->keyword; ++o)
            if (std::strcmp(o->keyword, keyword) == 0 && o->val)
                return QString::fromUtf8(o->val);
        return QString();
    };
    const QString service = firstOf({given("service"), qEnvironmentVariable("PGSERVICE")});
    QString host = firstOf({given("host"), given("hostaddr")});
    QString port = given("port");
    QString database = given("dbname");
    if (service.isEmpty()) {
        host = firstOf({host, qEnvironmentVariable("PGHOST"), qEnvironmentVariable("PGHOSTADDR")});
        port = firstOf({port, qEnvironmentVariable("PGPORT")});
        database = firstOf({database, qEnvironmentVariable("PGDATABASE"), given("user"),
                            qEnvironmentVariable("PGUSER"), loginName()});
    }

    QString server;
    if (!host.isEmpty())
        server = QStringLiteral("数据库服务器“%1”").arg(host);
    else if (!service.isEmpty())
        server = QStringLiteral("服务“%1”的数据库服务器").arg(service);
    else
        server = QStringLiteral("本机的数据库服务器");
    if (!port.isEmpty())
        server += QStringLiteral("（端口 %1）").arg(port);
    return database.isEmpty() ? server + QStringLiteral("上的数据库")
                              : server + QStringLiteral("上的数据库“%1”").arg(database);
}

// libpq passes over a password file that the group or others may use, warning only on standard
// error, which a desktop's user never sees: then the message names the file and its mode.
QString unusedPasswordFileNote(const QString& conninfo) {
    const QString file = pg::passwordFile(conninfo);
    const std::optional<unsigned> mode = pg::passedOverPasswordFileMode(file);
    if (!mode)
        return {};
    return QStringLiteral("\n口令文件“%1”的权限是 %2，组内或其他用户也能使用它，因此没有被读取："
                          "请用 chmod 600 %1 改正。")
        .arg(file, QString::asprintf("%04o", *mode));
}

// What leads a server's failure to its fix, beside the reason.
QString serverHints(const QString& conninfo, const pg::Error& error) {
    QString hints;
    if (!error.certificateHost.isEmpty())
        hints += QStringLiteral("\n请检查：本机用来核对服务器证书的 CA 证书（默认是 "
                                "~/.postgresql/root.crt，或连接字符串中 sslrootcert= 指定的文件）"
                                "是否正是签发服务器证书的那一个；服务器证书中的名称是否就是连接的"
                                "主机名“%1”。")
                     .arg(error.certificateHost);
    // A file libpq passed over may hold the line: then its mode is what to mend.
    const QString file = pg::passwordFile(conninfo);
    if (!error.passwordLineWanted.isEmpty() && !pg::passedOverPasswordFileMode(file))
        hints += QStringLiteral("\n口令文件“%1”中没有这个连接的口令：请在其中加上一行 "
                                "%2:口令（文件只能由您自己读写：chmod 600）。")
                     .arg(file, error.passwordLineWanted);
    return hints + unusedPasswordFileNote(conninfo);
}

} // namespace

QString notebookName(const QString& notebook) {
    if (pg::isConnectionString(notebook))
        return serverNotebookName(notebook);
    return QStringLiteral("数据库文件“%1”").arg(QFileInfo(notebook).absoluteFilePath());
}

namespace {
// A failure to open the notebook, with the server's own account of it where there is one.
QString messageOf(const QString& notebook, const ComError& error, const pg::Error* server) {
    // A file on a network share is for one desktop at a time; a team's way is the server.
    if (error.resultCode() == hr::HELD_ELSEWHERE)
        return QStringLiteral("数据库连接失败，%1已在另一台电脑上打开!\n网络共享上的记事本文件"
                              "同一时间只能在一台电脑上打开；团队要共用一个记事本，请把它放在 "
                              "PostgreSQL 数据库服务器上。")
            .arg(notebookName(notebook.isEmpty() ? QString::fromLatin1(schema::kDatabaseFile)
                                                 : notebook));
    if (notebook.isEmpty())
        return QStringLiteral("数据库连接失败，确认数据库Book_library.mdb是否在当前路径下!");
    // A role that another line of pg_hba.conf lets in, but that the notebook's members' group
    // does not hold: say who must be granted what.
    if (server && !server->outsiderRole.isEmpty())
        return QStringLiteral("数据库连接失败，%1是有成员的记事本，数据库角色“%2”不是成员组“%3”的"
                              "成员，不能读写其中的任何资料!\n请数据库管理员在服务器上执行：GRANT "
                              "%3 TO %2;")
            .arg(notebookName(notebook), server->outsiderRole, server->membersGroup);
    // A server, or its pooler, with no room for another connection: one message, whatever the
    // server said.
    if (server && pg::refusedAsFull(server->message()))
        return QStringLiteral("数据库连接失败，无法打开%1!\n").arg(notebookName(notebook)) +
               pg::serverFullMessage(server->message());
    // A server database that no one made into a notebook: say what makes one.
    if (error.resultCode() == hr::NO_TABLE)
        return QStringLiteral("数据库连接失败，%1中没有记事本!\n请先用 tandemry-newdb "
                              "在这个数据库中建立记事本的五个表。")
            .arg(notebookName(notebook));
    // The engine's word for a missing file is only "unable to open database file".
    const QString reason = !pg::isConnectionString(notebook) && !QFileInfo::exists(notebook)
                               ? QStringLiteral("文件不存在")
                               : error.message();
    QString message = QStringLiteral("数据库连接失败，无法打开%1!").arg(notebookName(notebook));
    if (!reason.isEmpty())
        message += QStringLiteral("\n原因：") + reason;
    if (server)
        message += serverHints(notebook, *server);
    else if (pg::isConnectionString(notebook))
        message += unusedPasswordFileNote(notebook);
    return message;
}
} // namespace

QString connectionMessage(const QString& notebook, const pg::Error& error) {
    return messageOf(notebook, error, &error);
}

QString connectionMessage(const QString& notebook, const ComError& error) {
    return messageOf(notebook, error, nullptr);
}
