#include "app/single_instance.h"
#include <QDir>
#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int openFolder(const QString& path) {
    return ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Whether the folder open as `fd` is the user's own and closed to everyone else: another user
// could take the lock first there, or plant files in it.
bool isPrivateFolder(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
           (info.st_mode & 07777) == 0700;
}

bool isPrivateFolder(const QString& path) {
    const int fd = openFolder(path);
    const bool own = fd >= 0 && isPrivateFolder(fd);
    if (fd >= 0)
        ::close(fd);
    return own;
}

// The folder "tandemry" in the user's state folder, made when missing; the user's own, so it is
// closed to others when it is not yet. Empty when it cannot be made, or belongs to another user.
QString ownStateFolder() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (!QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    const QString folder = state + QStringLiteral("/tandemry");
    QDir().mkpath(state);
    ::mkdir(QFile::encodeName(folder).constData(), 0700);
    const int fd = openFolder(folder);
    if (fd < 0)
        return {};
    struct stat info {};
    const bool own = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
    const bool usable = own && (isPrivateFolder(fd) || ::fchmod(fd, 0700) == 0);
    ::close(fd);
    return usable ? folder : QString();
}

} // namespace

QString lockFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime) && isPrivateFolder(runtime))
        return runtime;
    return ownStateFolder();
}

bool acquireSingleInstanceLock(const QString& name) {
    const QString folder = lockFolder();
    const int dir = folder.isEmpty() ? -1 : openFolder(folder);
    if (dir < 0)
        return true;
    // Checked again on the folder as opened, where the lock file is then made.
    if (!isPrivateFolder(dir)) {
        ::close(dir);
        return true;
    }
    // O_NOFOLLOW: a link in place of the lock file is not followed to make or open a file
    // elsewhere.
    const int fd = ::openat(dir, QFile::encodeName(name + QStringLiteral(".lock")).constData(),
                            O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    ::close(dir);
    if (fd < 0)
        return true;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        return !held;
    }
    return true; // fd stays open for the life of the process
}

void useOwnRuntimeFolder() {
    const QString folder = lockFolder();
    if (!folder.isEmpty() && folder != qEnvironmentVariable("XDG_RUNTIME_DIR"))
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder));
}
