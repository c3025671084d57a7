// tools/league/safe_file.cpp -- openat with O_NOFOLLOW from directory
// descriptors, fstat checks for regular files, replacement by rename.
#include "league/safe_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace {

// Does its work relative to an open directory descriptor, so renaming or swapping a parent path
// between two calls does not move the work elsewhere. Reading, appending and locking open the file
// first and then check that same descriptor with fstat, so the file checked is the file used.
// Replacing, creating and appending to a missing name go through writeNew. A SafeDir has to stay
// open for as long as calls use it, and a lock lasts as long as its descriptor.
constexpr int OPEN_FLAGS = O_CLOEXEC | O_NOFOLLOW | O_NOCTTY;

// Has to run before any further system call, since a close or unlink may overwrite errno.
std::string errnoText() { return safeErrorText(errno); }

// write may take only part of the data, so the loop goes on from done. A return of 0 counts as
// failure, which rules out an endless loop; a failure can leave the first part written.
bool writeAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string setOwner(int fd, uid_t owner, gid_t group) {
    if (owner == static_cast<uid_t>(-1) && group == static_cast<gid_t>(-1)) return "";
    if (fchown(fd, owner, group) != 0) return "cannot give it to its user: " + errnoText();
    return "";
}

// A fresh file of dir written whole, flushed; "" when it worked. The file is
// removed again when anything fails.
std::string writeNew(const SafeDir& dir, const std::string& name, const std::string& data,
                     mode_t mode, uid_t owner, gid_t group, bool synced = true) {
    // O_EXCL fails when the name is taken, even by a symbolic link, so the steps below, the unlink
    // included, follow only a create that succeeded here.
    int fd = openat(dir.fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | OPEN_FLAGS, mode);
    if (fd < 0) return errno == EEXIST ? "exists" : errnoText();
    // Owner and mode are set while the file is still empty, so the data lands under its final
    // ones. Each step runs only while fault is empty, which keeps the first failure as the one
    // reported.
    std::string fault = setOwner(fd, owner, group);
    // With mode 0664 and a umask of 022, openat creates 0644 and fchmod brings it back to 0664.
    if (fault.empty() && fchmod(fd, mode) != 0) fault = errnoText();  // past the umask
    if (fault.empty() && !writeAll(fd, data)) fault = errnoText();
    if (fault.empty() && synced && fsync(fd) != 0) fault = errnoText();
    if (close(fd) != 0 && fault.empty()) fault = errnoText();
    if (!fault.empty()) unlinkat(dir.fd, name.c_str(), 0);
    return fault;
}

}  // namespace

SafeDir::SafeDir(SafeDir&& other) noexcept
    : fd(std::exchange(other.fd, -1)), path(std::move(other.path)) {}

SafeDir& SafeDir::operator=(SafeDir&& other) noexcept {
    // Without this test a self-move would close the descriptor it is meant to keep.
    if (this != &other) {
        if (fd >= 0) close(fd);
        fd = std::exchange(other.fd, -1);
        path = std::move(other.path);
    }
    return *this;
}

SafeDir::~SafeDir() {
    if (fd >= 0) close(fd);
}

std::string safeErrorText(int err) { return std::strerror(err); }

std::string safeOpenDir(SafeDir& dir, const std::string& path) {
    // A trailing slash makes the kernel follow a link in the last component despite O_NOFOLLOW, so
    // "/srv/out//" becomes "/srv/out". A lone "/" stays.
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    int fd = open(trimmed.c_str(), O_RDONLY | O_DIRECTORY | OPEN_FLAGS);
    if (fd < 0) {
        if (errno == ELOOP) return "is a symbolic link; give the directory it points to";
        return errnoText();
    }
    // Comes after the open has succeeded: a failure leaves the caller's directory as it was, and
    // the assignment closes one it held before.
    dir = SafeDir{};
    dir.fd = fd;
    dir.path = trimmed;
    return "";
}

std::string safeOpenSubdir(SafeDir& sub, const SafeDir& dir, const std::string& name, mode_t mode) {
    // EEXIST is accepted because the openat that follows takes only a real directory. The mode
    // counts just for a directory made now, less the umask.
    if (mkdirat(dir.fd, name.c_str(), mode) != 0 && errno != EEXIST) return errnoText();
    int fd = openat(dir.fd, name.c_str(), O_RDONLY | O_DIRECTORY | OPEN_FLAGS);
    if (fd < 0) return errno == ELOOP ? "is a symbolic link" : errnoText();
    sub = SafeDir{};
    sub.fd = fd;
    sub.path = dir.path + "/" + name;
    return "";
}

SafeRead safeReadFile(const SafeDir& dir, const std::string& name, std::size_t maxBytes,
                      std::string& data, std::string& why) {
    data.clear();
    // Non-blocking, so a FIFO planted under the name cannot hold the tool.
    int fd = openat(dir.fd, name.c_str(), O_RDONLY | O_NONBLOCK | OPEN_FLAGS);
    if (fd < 0) {
        if (errno == ENOENT) return SafeRead::missing;
        why = errno == ELOOP ? "is a symbolic link" : errnoText();
        return SafeRead::refused;
    }
    struct stat st {
    }, dirSt{};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        why = "is not a regular file";
        return SafeRead::refused;
    }
    // A second name for another user's file (a hard link made where the
    // kernel allows it) would have root read that file for whoever made it.
    if (st.st_nlink > 1 && st.st_uid != geteuid() &&
        (fstat(dir.fd, &dirSt) != 0 || st.st_uid != dirSt.st_uid)) {
        close(fd);
        why = "has other names (hard links) and belongs to another user";
        return SafeRead::refused;
    }
    if (static_cast<std::size_t>(st.st_size) > maxBytes) {
        close(fd);
        return SafeRead::tooBig;
    }
    // The spare byte leaves room for the read that returns 0 at the end. A 100-byte file gets a
    // buffer of 101: one read may bring 100, the next 0. If the file has grown and fills all 101,
    // the buffer doubles to 202, since a read into no space would also return 0 and look like the
    // end.
    data.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t got = 0;
    for (;;) {
        ssize_t n = read(fd, data.data() + got, data.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = errnoText();
            close(fd);
            data.clear();
            return SafeRead::refused;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
        if (got > maxBytes) {  // grew while read
            close(fd);
            data.clear();
            return SafeRead::tooBig;
        }
        if (got == data.size()) data.resize(data.size() * 2);
    }
    close(fd);
    data.resize(got);
    return SafeRead::ok;
}

std::string safeReplaceFile(const SafeDir& dir, const std::string& name, const std::string& data,
                            mode_t mode, uid_t owner, gid_t group) {
    // The copy sits in the same directory, hence on one file system, as rename needs. For name
    // "table" and pid 812 it is ".table.new812".
    std::string copy = "." + name + ".new" + std::to_string(getpid());
    unlinkat(dir.fd, copy.c_str(), 0);  // left by a writer of this pid that died
    std::string fault = writeNew(dir, copy, data, mode, owner, group);
    if (!fault.empty()) return fault;
    if (renameat(dir.fd, copy.c_str(), dir.fd, name.c_str()) != 0) {
        fault = errnoText();
        unlinkat(dir.fd, copy.c_str(), 0);
        return fault;
    }
    // writeNew has already flushed the contents, so the new name does not reach the disk ahead of
    // them; this flush is for the directory entry itself.
    fsync(dir.fd);
    return "";
}

std::string safeCreateFile(const SafeDir& dir, const std::string& name, const std::string& data,
                           mode_t mode, uid_t owner, gid_t group, bool synced) {
    return writeNew(dir, name, data, mode, owner, group, synced);
}

std::string safeAppendFile(const SafeDir& dir, const std::string& name, const std::string& data,
                           mode_t mode, uid_t owner, gid_t group) {
    int fd = openat(dir.fd, name.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | OPEN_FLAGS);
    if (fd < 0 && errno == ENOENT) return writeNew(dir, name, data, mode, owner, group);
    if (fd < 0) return errno == ELOOP ? "is a symbolic link" : errnoText();
    struct stat st {
    }, dirSt{};
    std::string fault;
    if (fstat(fd, &st) != 0 || fstat(dir.fd, &dirSt) != 0) fault = errnoText();
    else if (!S_ISREG(st.st_mode)) fault = "is not a regular file";
    else if (st.st_nlink != 1) fault = "has other names (hard links)";
    else if (st.st_uid != dirSt.st_uid && st.st_uid != geteuid()) fault = "belongs to another user";
    // O_APPEND places each write at the current end of the file. A failure part way leaves the
    // bytes already added.
    if (fault.empty() && !writeAll(fd, data)) fault = errnoText();
    if (fault.empty() && fsync(fd) != 0) fault = errnoText();
    close(fd);
    return fault;
}

SafeLock::~SafeLock() {
    if (fd >= 0) close(fd);  // releases the flock
}

// The lock must come in empty, since fd is overwritten without closing an older one. The lock file
// itself stays in the directory after release.
std::string safeLock(SafeLock& lock, const SafeDir& dir, const std::string& name) {
    int fd = openat(dir.fd, name.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | OPEN_FLAGS, 0600);
    if (fd < 0) return errno == ELOOP ? "is a symbolic link" : errnoText();
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return "is not a regular file";
    }
    while (flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            std::string fault = errnoText();
            close(fd);
            return fault;
        }
    }
    lock.fd = fd;
    return "";
}
