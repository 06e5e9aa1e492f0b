#include "data/file_system.h"
#include "data/encoding.h"
#include <QFile>
#include <QList>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

namespace file_system {
namespace {

// statfs's f_type of each file system (linux/magic.h and statfs(2)).
constexpr std::uint32_t kFuse = 0x65735546;

constexpr std::uint32_t kNetworkMagic[] = {
    0x00006969, // NFS (every version)
    0x0000517B, // smbfs
    0xFF534D42, // CIFS
    0xFE534D42, // SMB2 and SMB3 ("smb3")
    0x01021997, // 9p (v9fs)
    0x73757245, // Coda
    0x5346414F, // AFS (OpenAFS)
    0x6B414653, // kAFS
    0x00C36400, // Ceph
    0x0BD00BD0, // Lustre
    0x0000564C, // NetWare (ncpfs)
    0x786F4256, // VirtualBox shared folder (vboxsf)
};

// FUSE types that keep their files on this machine: a disk through FUSE, an encrypted, bound or
// merged view of local folders, the sandboxes' document portal, a phone on USB.
const char* const kLocalFuseTypes[] = {
    "fuseblk",      "fuse.ntfs-3g",        "fuse.ntfs",       "fuse.exfat",
    "fuse.lxcfs",   "fuse.portal",         "fuse.gocryptfs",  "fuse.encfs",
    "fuse.cryfs",   "fuse.securefs",       "fuse.bindfs",     "fuse.mergerfs",
    "fuse.unionfs", "fuse.fuse-overlayfs", "fuse.squashfuse", "fuse.archivemount",
    "fuse.jmtpfs",  "fuse.simple-mtpfs",
};

std::function<Mount(const QString&)>& probe() {
    static std::function<Mount(const QString&)> p;
    return p;
}

} // namespace

bool isNetwork(const Mount& mount) {
    for (const std::uint32_t magic : kNetworkMagic)
        if (mount.magic == magic)
            return true;
    if (mount.magic != kFuse)
        return false;
    for (const char* local : kLocalFuseTypes)
        if (mount.type == QLatin1String(local))
            return false;
    return true;
}

QString mountType(const QByteArray& mountinfo, unsigned major, unsigned minor) {
    // A line: id parent major:minor root mount-point options [optional fields...] - type source
    // super-options.
    const QByteArray device = QByteArray::number(major) + ':' + QByteArray::number(minor);
    for (const QByteArray& line : mountinfo.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 3 || fields[2] != device)
            continue;
        const qsizetype separator = fields.indexOf("-", 6);
        if (separator > 0 && separator + 1 < fields.size())
            return QString::fromUtf8(fields[separator + 1]);
    }
    return {};
}

Mount mountOf(const QString& path) {
    if (probe())
        return probe()(path);
    const QByteArray name = text::toStorage(path);
    struct statfs fs {};
    if (path.isEmpty() || ::statfs(name.constData(), &fs) != 0)
        return {};
    Mount mount{static_cast<std::uint32_t>(fs.f_type), {}};
    struct stat st {};
    if (mount.magic == kFuse && ::stat(name.constData(), &st) == 0) {
        QFile mountinfo(QStringLiteral("/proc/self/mountinfo"));
        // A file of /proc tells no size: read it to its end.
        if (mountinfo.open(QIODevice::ReadOnly))
            mount.type = mountType(mountinfo.readAll(), major(st.st_dev), minor(st.st_dev));
    }
    return mount;
}

void setProbeForTesting(std::function<Mount(const QString& path)> p) {
    probe() = std::move(p);
}

} // namespace file_system
