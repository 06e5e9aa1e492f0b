#pragma once
// Which kind of file system holds a notebook file. Two desktops writing one SQLite file through a
// network file system can corrupt it, since such a file system's locks cannot be relied on between
// machines: Connection::Open opens a file there for one desktop alone.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>

namespace file_system {

// A mounted file system as the kernel describes it: statfs's f_type, and for FUSE, whose f_type
// is the same for every FUSE file system, the type /proc/self/mountinfo lists ("fuse.sshfs").
struct Mount {
    std::uint32_t magic = 0; // 0: not known
    QString type;
};

// Whether the files of a file system lie on another machine: NFS, SMB/CIFS, 9p, AFS, Coda, Ceph,
// Lustre, NetWare, a virtual machine's shared folder (VirtualBox, virtiofs), and every FUSE file
// system except those known to keep their files on this machine (an NTFS or exFAT disk, an
// encrypted folder, a bind, the desktop portal): sshfs, rclone, GNOME's gvfs and whatever FUSE type
// is not known count as network ones.
bool isNetwork(const Mount& mount);

// The FUSE type that the text of /proc/self/mountinfo gives for the mount of device
// major:minor; empty when no line names that device.
QString mountType(const QByteArray& mountinfo, unsigned major, unsigned minor);

// The file system holding an existing file (magic 0 when it cannot be told, e.g. no such file).
Mount mountOf(const QString& path);

// For tests only: `probe` stands in for the kernel's answer in mountOf (nullptr: the kernel's
// again), so that a test places a real file on a file system of any kind.
void setProbeForTesting(std::function<Mount(const QString& path)> probe);

} // namespace file_system
