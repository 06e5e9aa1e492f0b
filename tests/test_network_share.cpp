// A notebook file on a network file system is for one desktop at a time: which file systems count
// as network ones, and, on a real file whose file system is made to read as NFS, a second
// connection or process turned away with the one message while the first works on; a file on
// this machine's disks stays open to several at once. Where FUSE file systems can be mounted, the
// same on a real sshfs mount.
#include "app/app.h"
#include "app/connection_message.h"
#include "data/connection.h"
#include "data/file_system.h"
#include "data/recordset.h"
#include "data/schema.h"
#include "helpers/support.h"
#include "ui/message_box.h"
#include "ui/testing.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUuid>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

using file_system::Mount;

constexpr std::uint32_t kNfs = 0x6969, kExt4 = 0xEF53, kFuse = 0x65735546;

TEST(FileSystemKind, NetworkByMagicNumberAndFuseType) {
    const struct Case {
        std::uint32_t magic;
        const char* type;
        bool network;
    } cases[] = {
        {0x6969, "nfs4", true},           // NFS
        {0xFF534D42, "cifs", true},       // SMB/CIFS
        {0xFE534D42, "smb3", true},       // SMB2/3
        {0x517B, "smbfs", true},          // the old smbfs
        {0x01021997, "9p", true},         // 9p
        {0x73757245, "coda", true},       // Coda
        {0x5346414F, "afs", true},        // OpenAFS
        {0x6B414653, "afs", true},        // kAFS
        {0x00C36400, "ceph", true},       // Ceph
        {0x0BD00BD0, "lustre", true},     // Lustre
        {0x786F4256, "vboxsf", true},     // VirtualBox's shared folder
        {kFuse, "fuse.sshfs", true},      // network FUSE
        {kFuse, "fuse.rclone", true},     //
        {kFuse, "fuse.gvfsd-fuse", true}, // GNOME's smb:// and sftp:// folders
        {kFuse, "virtiofs", true},        // a virtual machine's host folder
        {kFuse, "fuse.someonesfs", true}, // a FUSE type not known
        {kFuse, "", true},                // a FUSE mount whose type could not be read
        {kFuse, "fuseblk", false},        // an NTFS or exFAT disk
        {kFuse, "fuse.gocryptfs", false}, // an encrypted folder here
        {kFuse, "fuse.portal", false},    // the sandboxes' document portal
        {kFuse, "fuse.bindfs", false},    //
        {kExt4, "ext4", false},           // the disks of this machine
        {0x9123683E, "btrfs", false},     //
        {0x58465342, "xfs", false},       //
        {0x01021994, "tmpfs", false},     //
        {0x794C7630, "overlay", false},   //
        {0x4D44, "vfat", false},          //
        {0x00000000, "", false},          // not known: a file that could not be asked about
        {kExt4, "fuse.sshfs", false},     // the type is read for FUSE only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::asprintf("0x%X %s", c.magic, c.type).toStdString());
        EXPECT_EQ(file_system::isNetwork(Mount{c.magic, QString::fromLatin1(c.type)}), c.network);
    }
}

TEST(FileSystemKind, TheTypeOfAMountFromMountinfo) {
    const QByteArray mountinfo =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw,errors=remount-ro\n"
        "45 22 0:41 / /home/ann/share rw,nosuid,nodev,relatime shared:30 - fuse.sshfs "
        "ann@server:/srv rw,user_id=1000,group_id=1000\n"
        "46 22 0:42 / /run/user/1000/gvfs rw,nosuid,nodev,relatime - fuse.gvfsd-fuse gvfsd-fuse "
        "rw,user_id=1000,group_id=1000\n"
        "47 22 0:43 / /mnt/plain rw - fuse /dev/fuse rw\n";
    const struct Case {
        unsigned major, minor;
        const char* type;
    } cases[] = {{0, 41, "fuse.sshfs"},
                 {0, 42, "fuse.gvfsd-fuse"},
                 {0, 43, "fuse"},
                 {8, 1, "ext4"},
                 {0, 4, ""},
                 {41, 0, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::asprintf("%u:%u", c.major, c.minor).toStdString());
        EXPECT_EQ(file_system::mountType(mountinfo, c.major, c.minor), QLatin1String(c.type));
    }
}

TEST(FileSystemKind, TheKernelIsAskedAboutTheFileItself) {
    support::TempDatabase db;
    EXPECT_NE(file_system::mountOf(db.file()).magic, 0u);
    EXPECT_EQ(file_system::mountOf(db.folder() + QStringLiteral("/missing.mdb")).magic, 0u);
}

// The file systems of the files named: every file reads as lying on `magic`'s, until the end of
// the scope.
class OnFileSystem {
public:
    explicit OnFileSystem(std::uint32_t magic) {
        file_system::setProbeForTesting([magic](const QString&) { return Mount{magic, {}}; });
    }
    ~OnFileSystem() { file_system::setProbeForTesting(nullptr); }
};

QString titles(Connection& connection) {
    Recordset rs;
    rs.Open(QString::fromLatin1(schema::kSelectContent), connection);
    QStringList out;
    for (; !rs.IsEOF(); rs.MoveNext())
        out << rs.GetCollectText(QStringLiteral("auto_title"));
    return out.join(QLatin1Char('|'));
}

void add(Connection& connection, const QString& title) {
    connection.Execute(
        QStringLiteral("INSERT INTO Content_list (auto_title, user_name) VALUES (?1, 'ann')"),
        {title});
}

QString openingFailure(Connection& connection, const QString& file) {
    try {
        connection.Open(file);
    } catch (const ComError& e) {
        EXPECT_EQ(e.resultCode(), hr::HELD_ELSEWHERE) << e.message().toStdString();
        return connectionMessage(file, e);
    }
    return QStringLiteral("opened");
}

QString heldMessage(const QString& file) {
    return QStringLiteral("数据库连接失败，数据库文件“%1”已在另一台电脑上打开!\n"
                          "网络共享上的记事本文件同一时间只能在一台电脑上打开；团队要共用一个"
                          "记事本，请把它放在 PostgreSQL 数据库服务器上。")
        .arg(QFileInfo(file).absoluteFilePath());
}

TEST(NetworkShare, OneDesktopAloneHasTheFileAndWorksOn) {
    support::TempDatabase db;
    db.exec("INSERT INTO Content_list (auto_title, user_name) VALUES ('before', 'ann')");
    const OnFileSystem nfs(kNfs);
    auto first = std::make_unique<Connection>();
    first->Open(db.file());

    // Another connection of this process and another process opening the notebook as the program
    // does are turned away, each after the engine's wait for a lock.
    Connection second;
    EXPECT_EQ(openingFailure(second, db.file()), heldMessage(db.file()));
    EXPECT_EQ(second.State(), Connection::adStateClosed);
    EXPECT_EQ(support::inChild({},
                               [&] {
                                   Connection other;
                                   return openingFailure(other, db.file());
                               }),
              heldMessage(db.file()));
    // tandemry-copy keeps the engine's ordinary locks: it is turned away, from the file as into
    // it, and changes nothing.
    support::TempDatabase empty;
    const QString copyFile = empty.folder() + QStringLiteral("/copy.mdb");
    for (const QStringList& arguments :
         {QStringList{db.file(), copyFile}, QStringList{empty.file(), db.file()}}) {
        const support::ToolRun copy = support::runTool(QStringLiteral(TANDEMRY_COPY), arguments,
                                                       support::inLocale(support::kEnglish));
        EXPECT_NE(copy.exitCode, 0);
        EXPECT_TRUE(copy.err.contains(QLatin1String("database is locked")))
            << copy.err.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(copyFile));

    // The first reads and writes on, through a statement and through a recordset.
    add(*first, QStringLiteral("during"));
    {
        Recordset rs;
        rs.Open(QString::fromLatin1(schema::kSelectContent), *first);
        rs.AddNew();
        rs.PutCollect(QStringLiteral("auto_title"), QStringLiteral("added"));
        rs.PutCollect(QStringLiteral("user_name"), QStringLiteral("ann"));
        rs.Update();
    }
    EXPECT_EQ(titles(*first), QStringLiteral("before|during|added"));
    EXPECT_EQ(openingFailure(second, db.file()), heldMessage(db.file())) << "still held";

    // Once the first has closed, the next one has it, with everything the first wrote.
    first->Close();
    second.Open(db.file());
    EXPECT_EQ(titles(second), QStringLiteral("before|during|added"));
    add(second, QStringLiteral("after"));
    second.Close();
    EXPECT_EQ(db.query("SELECT auto_title FROM Content_list"),
              QStringLiteral("before|during|added|after"));
}

// On this machine's own disks, as ever: several connections and programs share the file.
TEST(NetworkShare, ALocalFileIsSharedAsEver) {
    support::TempDatabase db;
    const OnFileSystem ext4(kExt4);
    Connection first, second;
    first.Open(db.file());
    second.Open(db.file());
    add(first, QStringLiteral("one"));
    add(second, QStringLiteral("two"));
    db.exec("INSERT INTO Content_list (auto_title, user_name) VALUES ('three', 'ann')");
    EXPECT_EQ(titles(first), QStringLiteral("one|two|three"));
    EXPECT_EQ(titles(second), QStringLiteral("one|two|three"));
}

// The start-up of a second desktop shows the one message, for the default file as for a file
// named; once the first desktop is gone, the start goes on to the login.
TEST(NetworkShare, TheStartOfASecondDesktopSaysSoAndEndsInOrder) {
    const QString previousDir = QDir::currentPath();
    const QString previousName = QCoreApplication::applicationName();
    support::TempDatabase db; // Book_library.mdb in a folder of its own
    QDir::setCurrent(db.folder());
    const OnFileSystem nfs(kNfs);
    for (const QString& named : {QString(), db.file()}) {
        SCOPED_TRACE(named.toStdString());
        ui::testing::reset();
        auto holder = std::make_unique<Connection>();
        holder->Open(db.file());
        CTandemryApp theApp;
        theApp.m_notebook = named;
        // A name of its own each time: this process keeps every single-instance lock it takes.
        QCoreApplication::setApplicationName(QStringLiteral("tandemry-share-") +
                                             QUuid::createUuid().toString(QUuid::Id128));
        EXPECT_FALSE(theApp.InitInstance());
        ASSERT_EQ(ui::testing::boxes().size(), 1u);
        EXPECT_EQ(ui::testing::boxes().front().text, heldMessage(db.file()));
        EXPECT_EQ(ui::testing::boxes().front().icon, ui::IconExclamation);
        EXPECT_EQ(theApp.ExitInstance(), 0);

        holder.reset();
        ui::testing::clearBoxes();
        QCoreApplication::setApplicationName(QStringLiteral("tandemry-share-") +
                                             QUuid::createUuid().toString(QUuid::Id128));
        const support::StartResult start = support::startEndingTheLogin(theApp);
        EXPECT_TRUE(start.loginRan);
        EXPECT_TRUE(ui::testing::boxes().empty());
        theApp.ExitInstance();
    }
    QDir::setCurrent(previousDir);
    QCoreApplication::setApplicationName(previousName);
    ui::testing::reset();
}

// A folder of this machine mounted through sshfs, whose SFTP server is started at once instead of
// through ssh: a real network FUSE file system, where this machine lets FUSE file systems be
// mounted. why() says what was missing when it could not be made.
class SshfsMount {
public:
    SshfsMount() {
        const QString sshfs = QStandardPaths::findExecutable(QStringLiteral("sshfs"));
        const QString server = QStringLiteral("/usr/lib/openssh/sftp-server");
        if (sshfs.isEmpty() || !QFileInfo(server).isExecutable()) {
            m_why = QStringLiteral("sshfs or openssh-sftp-server is not installed");
            return;
        }
        QDir(m_dir.path()).mkpath(QStringLiteral("server"));
        QDir(m_dir.path()).mkpath(QStringLiteral("mount"));
        QFile ssh(m_dir.filePath(QStringLiteral("ssh")));
        if (!ssh.open(QIODevice::WriteOnly) ||
            ssh.write("#!/bin/sh\nexec " + QFile::encodeName(server) + "\n") < 0 ||
            !ssh.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner)) {
            m_why = QStringLiteral("cannot write the stand-in for ssh");
            return;
        }
        ssh.close();
        const support::ToolRun mount = support::runTool(
            sshfs,
            {QStringLiteral("-o"), QStringLiteral("ssh_command=") + ssh.fileName(),
             QStringLiteral("localhost:") + m_dir.filePath(QStringLiteral("server")), folder()},
            {}, 20000);
        if (mount.exitCode != 0) {
            m_why = QStringLiteral("sshfs could not mount: ") + mount.err;
            return;
        }
        m_mounted = true;
    }
    ~SshfsMount() {
        if (m_mounted)
            support::runTool(QStringLiteral("fusermount3"), {QStringLiteral("-u"), folder()}, {},
                             20000);
    }
    QString why() const { return m_why; }
    QString folder() const { return m_dir.filePath(QStringLiteral("mount")); }

private:
    QTemporaryDir m_dir;
    QString m_why;
    bool m_mounted = false;
};

TEST(NetworkShare, OnARealSshfsMountOneDesktopAloneHasTheFile) {
    SshfsMount share;
    if (!share.why().isEmpty())
        GTEST_SKIP() << "no network file system could be mounted here: "
                     << share.why().toStdString();
    ASSERT_EQ(support::runTool(QStringLiteral(TANDEMRY_NEWDB), {share.folder()}).exitCode, 0);
    const QString file = share.folder() + QStringLiteral("/Book_library.mdb");
    const Mount mount = file_system::mountOf(file);
    EXPECT_EQ(mount.type, QStringLiteral("fuse.sshfs"));
    EXPECT_TRUE(file_system::isNetwork(mount));

    Connection first;
    first.Open(file);
    EXPECT_EQ(support::inChild({},
                               [&] {
                                   Connection other;
                                   return openingFailure(other, file);
                               }),
              heldMessage(file));
    add(first, QStringLiteral("on the share"));
    EXPECT_EQ(titles(first), QStringLiteral("on the share"));
    first.Close();
    Connection second;
    second.Open(file);
    EXPECT_EQ(titles(second), QStringLiteral("on the share"));
}

} // namespace
