// A notebook file on a network file system is for one desktop at a time: which file systems count
// as network ones.
#include "data/file_system.h"
#include "support.h"
#include <gtest/gtest.h>

namespace {

using file_system::Mount;

constexpr std::uint32_t kExt4 = 0xEF53, kFuse = 0x65735546;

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
} // namespace
