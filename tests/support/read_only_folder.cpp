/*
 * Sets the immutable flag on a folder for the life of an object and clears it again in release(),
 * which the destructor calls too.
 */
#include "support/read_only_folder.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace brenvoly::testing {

namespace {

// Sets or clears the immutable flag of `path`; the system's reason on failure.
bool setImmutable(const QString& path, bool on, QString* whyNot) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        if (whyNot) *whyNot = qt_error_string(errno);
        return false;
    }
    // The current flags are read first so that the folder's other flags survive the change.
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    // Read before close(), which may overwrite errno.
    if (!ok && whyNot) *whyNot = qt_error_string(errno);
    ::close(fd);
    return ok;
}

}  // namespace

ReadOnlyFolder::ReadOnlyFolder(QString path) : path_(std::move(path)) {
    held_ = setImmutable(path_, true, &whyNot_);
}

ReadOnlyFolder::~ReadOnlyFolder() { release(); }

void ReadOnlyFolder::release() {
    // Clears the flag only if this object set it, so a second call does nothing.
    if (held_) setImmutable(path_, false, nullptr);
    held_ = false;
}

}  // namespace brenvoly::testing
