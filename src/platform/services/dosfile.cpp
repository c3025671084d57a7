// platform/services/dosfile.cpp -- DOS files on the host: name mapping, DOS error numbers,
// atomic replacement and lock files.
#include "platform/services/dosfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/board/program.h"

namespace {

// Answered when the process or the whole host is out of descriptors (EMFILE and ENFILE alike).
constexpr uint16_t DOS_TOO_MANY_OPEN_FILES = 4;

bool dosIsSeparator(char c) { return c == '\\' || c == '/'; }

// Folds ASCII letters without consulting the locale: 'A' (65) becomes 'a' (97), and bytes above
// 127 stay as they are, so accented letters match by exact byte.
char dosLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool dosSameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (dosLower(a[i]) != dosLower(b[i])) return false;
    return true;
}

// Uses lstat, so a symbolic link whose target is missing still counts as existing; dosHostPath
// then keeps that name instead of searching for another spelling.
bool dosExists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

bool dosIsDirectory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An empty dir gives the bare name, which keeps relative paths relative, and a dir ending in a
// slash gets no second one: "/" and "x" give "/x".
std::string dosJoin(const std::string& dir, std::string_view name) {
    if (dir.empty()) return std::string(name);
    if (dir.back() == '/') return dir + std::string(name);
    return dir + "/" + std::string(name);
}

// A bare name has the parent ".", and an entry of the root has "/": "a/b" gives "a", "/x" gives
// "/", "x" gives ".".
std::string dosParentOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The entry of dir whose name equals name without regard to case; the
// alphabetically first one when several do, so the choice is stable.
std::string dosMatchEntry(const std::string& dir, std::string_view name) {
    // Stays empty both when nothing matches and when the directory cannot be opened; the caller
    // treats the two alike.
    std::string found;
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return found;
    while (dirent* e = ::readdir(d)) {
        std::string_view entry = e->d_name;
        // The order is by byte value, so with README and readme both present README wins, in
        // whatever order readdir delivers them.
        if (dosSameIgnoringCase(entry, name) && (found.empty() || entry < found)) found = entry;
    }
    ::closedir(d);
    return found;
}

// The DOS error for a failed host call on path.
uint16_t dosErrorFrom(int err, const std::string& path) {
    // Works on the errno value passed in, since the directory test below makes a host call that
    // may overwrite errno itself.
    switch (err) {
        // The host reports ENOENT for a missing file and for a missing directory on the way;
        // looking at the parent separates the two DOS errors.
        case ENOENT: return dosIsDirectory(dosParentOf(path)) ? DOS_FILE_NOT_FOUND : DOS_PATH_NOT_FOUND;
        case ENOTDIR: case ENAMETOOLONG: case ELOOP: return DOS_PATH_NOT_FOUND;
        case EMFILE: case ENFILE: return DOS_TOO_MANY_OPEN_FILES;
        case EBADF: return DOS_INVALID_HANDLE;
        case ENOSPC: case EIO: case EDQUOT: case EFBIG: return DOS_WRITE_ERROR;
        default: return DOS_ACCESS_DENIED;  // EACCES, EPERM, EROFS, EISDIR, ETXTBSY...
    }
}

// A single write may take part of the data, so this goes on from where the last one stopped until
// n reaches 0. With n = 0 it succeeds without touching fd.
uint16_t dosWriteAll(int fd, const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return errno == EBADF ? DOS_INVALID_HANDLE : DOS_WRITE_ERROR;
        }
        // A write that accepts nothing without an error would otherwise repeat for ever.
        if (w == 0) return DOS_WRITE_ERROR;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return DOS_OK;
}

// DOS wildcard match: '?' one character, '*' any run; "*.*" takes every name
// and a trailing ".*" also names without an extension, as DOS did.
bool dosWildMatch(std::string_view pat, std::string_view name) {
    if (pat == "*.*" || pat == "*") return true;
    // The pattern "FOO.*" is tried as "FOO" against a name without a dot, so it matches "foo". A
    // name that has a dot goes straight to the general match below.
    if (pat.size() >= 2 && pat.substr(pat.size() - 2) == ".*" && name.find('.') == std::string_view::npos &&
        dosWildMatch(pat.substr(0, pat.size() - 2), name))
        return true;
    // Greedy match with one point of return: star is the place of the last '*' seen in the
    // pattern, mark the name position up to which that star has swallowed characters.
    size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
    while (n < name.size()) {
        if (p < pat.size() && (pat[p] == '?' || dosLower(pat[p]) == dosLower(name[n]))) {
            ++p;
            ++n;
        } else if (p < pat.size() && pat[p] == '*') {
            star = p++;
            mark = n;
        } else if (star != std::string_view::npos) {
            // On a mismatch the last star takes one character more and the match resumes after it.
            // With "*.dat" and "a.b.dat" the first dot matches, 'd' against 'b' fails, and the
            // star grows until it covers "a.b". Going back to an earlier star is not needed, as
            // the later one can absorb the same characters.
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pat.size() && pat[p] == '*') ++p;
    // What is left of the pattern after trailing stars must be nothing: "AB?" does not match "ab",
    // because '?' needs a character of its own.
    return p == pat.size();
}

// Notes a failed operation on a named file for the run-time error's report.
uint16_t dosFailed(uint16_t err, const char* operation, std::string_view dosName) {
    // Hands err back unchanged, so a caller can note the failure and return it in one statement.
    // The note gives both the absolute host path and the name the door used.
    programNoteFileFailure(err, std::string(operation) + " " + dosAbsolutePath(dosName) +
                                    " (DOS name " + std::string(dosName) +
                                    "): " + dosErrorText(err));
    return err;
}

// The file a path finally names: symbolic links followed (relative ones from
// their own directory) until a name that is not a link, even a missing one.
std::string dosFollowLinks(std::string path) {
    // The bound ends a ring of links; after 40 hops the path reached so far is returned, link or
    // not.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st;
        // A missing name ends the walk as well, so a link to a file not yet created leads to the
        // place where that file would be.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        char target[PATH_MAX];
        ssize_t n = ::readlink(path.c_str(), target, sizeof target);
        // readlink cuts a long target silently and adds no terminator, so a completely filled
        // buffer may hold half a path; the link's own path is returned then.
        if (n <= 0 || static_cast<size_t>(n) >= sizeof target) return path;
        std::string link(target, static_cast<size_t>(n));
        path = link.front() == '/' ? link : dosJoin(dosParentOf(path), link);
    }
    return path;
}

// Inode numbers are unique within one file system, so the device has to agree too.
bool dosSameInode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True while path names the file open as fd.
bool dosPathNames(const std::string& path, int fd) {
    struct stat held, named;
    // fstat still describes a file that has been deleted or renamed, while stat looks the name up
    // afresh; comparing them shows whether the name has moved on. A name that is gone gives false.
    return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && dosSameInode(held, named);
}

}  // namespace

// Maps the drive first, then walks the name component by component, taking an exact spelling
// before a case-blind one. With DOOR_DRIVE_C=/srv and an entry "bbs" in it but no "BBS",
// "C:\BBS\NEW.DAT" becomes "/srv/bbs/NEW.DAT" when no entry there matches NEW.DAT.
std::string dosHostPath(std::string_view dosName) {
    std::string path;
    std::string_view rest = dosName;
    if (rest.size() >= 2 && rest[1] == ':' &&
        ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'))) {
        // Clearing bit 20h turns a lower-case letter into its capital, so "c:" and "C:" read the
        // same variable.
        char letter = static_cast<char>(rest[0] & ~0x20);
        std::string var = std::string("DOOR_DRIVE_") + letter;
        rest.remove_prefix(2);
        // A mapped drive is rooted at its directory; an unmapped one is the host's own tree.
        if (const char* dir = std::getenv(var.c_str()); dir && *dir) {
            // With the leading separators dropped, "D:\A" and "D:A" both land directly under the
            // mapped directory. A variable that is set but empty counts as unmapped.
            path = dir;
            while (!rest.empty() && dosIsSeparator(rest.front())) rest.remove_prefix(1);
        }
    }
    // For an unmapped name a leading separator means the host's root, also after the drive prefix:
    // "C:\X" becomes "/X", while "C:X" stays relative to the current directory.
    if (path.empty() && !rest.empty() && dosIsSeparator(rest.front())) path = "/";

    bool resolving = true;  // once a component is missing, the rest is taken as given
    size_t i = 0;
    while (i < rest.size()) {
        size_t j = i;
        while (j < rest.size() && !dosIsSeparator(rest[j])) ++j;
        std::string_view comp = rest.substr(i, j - i);
        i = j + 1;
        // Doubled and trailing separators produce empty components, which leave no trace in the
        // result.
        if (comp.empty()) continue;
        std::string exact = dosJoin(path, comp);
        if (!resolving || comp == "." || comp == ".." || dosExists(exact)) {
            path = exact;
            continue;
        }
        std::string entry = dosMatchEntry(path, comp);
        if (entry.empty()) {
            // Nothing can exist below a missing component, so the directory search is skipped from
            // here on and a new file gets the spelling the door gave it.
            resolving = false;
            path = exact;
        } else {
            path = dosJoin(path, entry);
        }
    }
    if (path.empty()) path = ".";
    return path;
}

// A file still open in the same DosFile is closed first, so no descriptor leaks. When the open
// fails the handle stays negative, which the other calls answer with DOS_FILE_NOT_OPEN.
uint16_t dosOpen(DosFile& file, std::string_view dosName, DosMode mode) {
    if (file.handle >= 0) dosClose(file);
    std::string host = dosHostPath(dosName);
    int flags = O_CLOEXEC;
    switch (mode) {
        case DosMode::read: flags |= O_RDONLY; break;
        // Writing creates the file or empties an existing one; readWrite below has no O_CREAT and
        // so fails on a missing file.
        case DosMode::write: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
        case DosMode::readWrite: flags |= O_RDWR; break;
    }
    int fd;
    do fd = ::open(host.c_str(), flags, 0666);
    while (fd < 0 && errno == EINTR);
    const char* operation = mode == DosMode::read    ? "open for reading"
                            : mode == DosMode::write ? "create"
                                                     : "open for update";
    if (fd < 0) return dosFailed(dosErrorFrom(errno, host), operation, dosName);
    // The host lets a directory be opened for reading, so it is refused here rather than at the
    // first read.
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return dosFailed(DOS_ACCESS_DENIED, operation, dosName);
    }
    file.handle = fd;
    file.hostPath = host;
    return DOS_OK;
}

uint16_t dosClose(DosFile& file) {
    if (file.handle < 0) return DOS_FILE_NOT_OPEN;
    int rc = ::close(file.handle);
    file.handle = -1;
    // The handle is given up whatever close answers, and close is not retried: after EINTR the
    // number may already belong to another file. Other errors can be late write failures and are
    // passed on.
    return (rc < 0 && errno != EINTR) ? DOS_WRITE_ERROR : DOS_OK;
}

// Reads on until n bytes are there or the file ends, so DOS_OK with got below n means end of file.
// After an error got still counts the bytes that arrived.
uint16_t dosRead(DosFile& file, void* buffer, std::size_t n, std::size_t& got) {
    got = 0;
    if (file.handle < 0) return DOS_FILE_NOT_OPEN;
    char* p = static_cast<char*>(buffer);
    while (got < n) {
        ssize_t r = ::read(file.handle, p + got, n - got);
        if (r < 0) {
            if (errno == EINTR) continue;
            return errno == EBADF ? DOS_INVALID_HANDLE : DOS_ACCESS_DENIED;
        }
        if (r == 0) break;
        got += static_cast<size_t>(r);
    }
    return DOS_OK;
}

uint16_t dosReadExact(DosFile& file, void* buffer, std::size_t n) {
    size_t got = 0;
    if (uint16_t err = dosRead(file, buffer, n, got)) return err;
    // A short tail has been consumed all the same: the file position has moved and the start of
    // the buffer is filled.
    return got == n ? DOS_OK : DOS_READ_PAST_END;
}

uint16_t dosWrite(DosFile& file, const void* data, std::size_t n) {
    if (file.handle < 0) return DOS_FILE_NOT_OPEN;
    return dosWriteAll(file.handle, data, n);
}

uint16_t dosSeek(DosFile& file, uint32_t position) {
    if (file.handle < 0) return DOS_FILE_NOT_OPEN;
    if (::lseek(file.handle, static_cast<off_t>(position), SEEK_SET) < 0) return DOS_ACCESS_DENIED;
    return DOS_OK;
}

uint16_t dosSize(DosFile& file, uint32_t& size) {
    size = 0;
    if (file.handle < 0) return DOS_FILE_NOT_OPEN;
    struct stat st;
    if (::fstat(file.handle, &st) < 0) return DOS_INVALID_HANDLE;
    size = static_cast<uint32_t>(st.st_size);
    return DOS_OK;
}

uint16_t dosFlush(DosFile& file) {
    if (file.handle < 0) return DOS_FILE_NOT_OPEN;
    // EINVAL and EROFS mean that this kind of file or file system has nothing to sync, which is no
    // lost data and passes as success.
    if (::fsync(file.handle) < 0 && errno != EINVAL && errno != EROFS) return DOS_WRITE_ERROR;
    return DOS_OK;
}

// pread leaves the file position alone, so these calls can be mixed with dosRead and dosSeek.
// Unlike dosRead, reaching the end before n bytes is an error here.
uint16_t dosReadAt(DosFile& file, uint32_t position, void* buffer, std::size_t n) {
    if (file.handle < 0) return DOS_FILE_NOT_OPEN;
    char* p = static_cast<char*>(buffer);
    size_t got = 0;
    while (got < n) {
        ssize_t r = ::pread(file.handle, p + got, n - got, static_cast<off_t>(position + got));
        if (r < 0) {
            if (errno == EINTR) continue;
            return errno == EBADF ? DOS_INVALID_HANDLE : DOS_ACCESS_DENIED;
        }
        if (r == 0) return DOS_READ_PAST_END;
        got += static_cast<size_t>(r);
    }
    return DOS_OK;
}

// Writes without moving the file position. Starting beyond the end extends the file, and the gap
// reads as zeros.
uint16_t dosWriteAt(DosFile& file, uint32_t position, const void* data, std::size_t n) {
    if (file.handle < 0) return DOS_FILE_NOT_OPEN;
    const char* p = static_cast<const char*>(data);
    size_t put = 0;
    while (put < n) {
        ssize_t w = ::pwrite(file.handle, p + put, n - put, static_cast<off_t>(position + put));
        if (w < 0) {
            if (errno == EINTR) continue;
            return errno == EBADF ? DOS_INVALID_HANDLE : DOS_WRITE_ERROR;
        }
        if (w == 0) return DOS_WRITE_ERROR;
        put += static_cast<size_t>(w);
    }
    return DOS_OK;
}

uint16_t dosReadFile(std::string_view dosName, std::string& data) {
    data.clear();
    DosFile f;
    if (uint16_t err = dosOpen(f, dosName, DosMode::read)) return err;
    char chunk[65536];
    for (;;) {
        size_t got = 0;
        if (uint16_t err = dosRead(f, chunk, sizeof chunk, got)) {
            dosClose(f);
            return err;
        }
        // dosRead fills the whole chunk unless the file ends, so an empty read is the end: a file
        // of 65536 bytes takes one full pass and one empty one.
        if (got == 0) break;
        data.append(chunk, got);
    }
    dosClose(f);
    return DOS_OK;
}

bool dosStillNames(std::string_view dosName, const DosFile& file) {
    std::string host = dosHostPath(dosName);
    // A DosFile that is not open stands for a file that was absent, so the answer is true as long
    // as the name still leads to nothing.
    if (file.handle < 0) return !dosExists(host);
    return dosPathNames(host, file.handle);
}

uint16_t dosReadSmallFile(std::string_view dosName, std::string& data, std::size_t maxBytes) {
    data.clear();
    std::string host = dosHostPath(dosName);
    int fd;
    // O_NONBLOCK keeps the open of a FIFO without a writer from hanging, and O_NOCTTY keeps a
    // terminal from becoming the controlling one; both are then turned away by the regular-file
    // test below.
    do fd = ::open(host.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    const char* operation = "open for reading";
    if (fd < 0) return dosFailed(dosErrorFrom(errno, host), operation, dosName);
    DosFile f;
    f.handle = fd;
    f.hostPath = host;
    struct stat st;
    // Tested on the open descriptor, not on the name, so the answer holds for the very file that
    // is read next.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        dosClose(f);
        return dosFailed(DOS_ACCESS_DENIED, operation, dosName);
    }
    // One byte past the bound tells a file that is too large from one that fits.
    data.resize(maxBytes + 1);
    std::size_t got = 0;
    uint16_t err = dosRead(f, data.data(), data.size(), got);
    dosClose(f);
    // With maxBytes = 100 the buffer has 101 bytes: got = 100 fits, got = 101 is too large. Any
    // error leaves data empty, so no cut-off content reaches the caller.
    if (!err && got > maxBytes) err = DOS_NOT_ENOUGH_MEMORY;
    data.resize(err ? 0 : got);
    return err ? dosFailed(err, "read", dosName) : DOS_OK;
}

bool dosFileExists(std::string_view dosName) {
    std::string host = dosHostPath(dosName);
    struct stat st;
    // A directory or device does not count as a file here, nor does a file this process may not
    // read; a symbolic link is judged by its target.
    return ::stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(host.c_str(), R_OK) == 0;
}

// Starts a replacement: the new content goes to a locked copy beside the target, and
// dosReplaceCommit renames it into place. A replacement still pending in r is dropped first.
uint16_t dosReplaceBegin(DosReplacement& r, std::string_view dosName) {
    dosReplaceAbort(r);
    r = DosReplacement{};
    // Links are followed so that the rename replaces the file itself; otherwise it would put a
    // plain file where the link was.
    std::string host = dosFollowLinks(dosHostPath(dosName));
    std::string dir = dosParentOf(host);
    if (!dosIsDirectory(dir)) return dosFailed(DOS_PATH_NOT_FOUND, "replace", dosName);
    size_t slash = host.find_last_of('/');
    std::string base = host.substr(slash == std::string::npos ? 0 : slash + 1);
    // The copy sits in the target's own directory because rename cannot cross file systems. For
    // "/d/users.dat" the template is "/d/.users.dat.XXXXXX", the form dosRemoveStaleCopies looks
    // for.
    std::string pattern = dosJoin(slash == std::string::npos ? "" : dir, "." + base + ".XXXXXX");

    // The copy is locked from its creation to its rename, so a clean-up never takes
    // it; a clean-up that came between the two has removed it, and a new one is made.
    std::vector<char> name;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        // mkostemp writes the chosen name over the template, so each attempt needs a fresh one
        // with its terminator.
        name.assign(pattern.begin(), pattern.end());
        name.push_back('\0');
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) return dosFailed(dosErrorFrom(errno, host), "replace", dosName);
        while (::flock(fd, LOCK_EX) < 0 && errno == EINTR) {
        }
        // The clean-up may have held the lock while this call waited for it, and deleted the copy;
        // the descriptor then works but no name leads to it, so a later rename would fail.
        if (!dosPathNames(name.data(), fd)) {
            ::close(fd);
            fd = -1;
            if (attempt > 100) return dosFailed(DOS_ACCESS_DENIED, "replace", dosName);
        }
    }

    // The new copy keeps the old file's permissions (other nodes may run as
    // other users of the same group); a new file gets the usual 0666 less umask.
    struct stat old;
    mode_t mode;
    if (::stat(host.c_str(), &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        // The umask can be read only by setting it, so it is put back at once. With 022 a new file
        // gets 0644.
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    // The fields are filled before fchmod because dosReplaceAbort finds the copy to delete through
    // them.
    r.handle = fd;
    r.copyPath = name.data();
    r.targetPath = host;
    r.dosName = dosName;
    // mkostemp creates the copy with mode 0600, which would shut out other users once it carries
    // the target's name.
    if (::fchmod(fd, mode) < 0) {
        dosReplaceAbort(r);
        return dosFailed(DOS_ACCESS_DENIED, "replace", dosName);
    }
    return DOS_OK;
}

uint16_t dosReplaceWrite(DosReplacement& r, const void* data, std::size_t n) {
    if (r.handle < 0) return DOS_FILE_NOT_OPEN;
    // The first error sticks and later writes are skipped, so a caller may ignore the results of
    // single writes: dosReplaceCommit refuses a copy with an error.
    if (!r.error) r.error = dosWriteAll(r.handle, data, n);
    return r.error;
}

uint16_t dosReplaceFlush(DosReplacement& r) {
    if (r.handle < 0) return DOS_FILE_NOT_OPEN;
    // fsync runs at the first call at most; a caller may flush early, and a synced commit then
    // does not repeat it.
    if (!r.error && !r.flushed && ::fsync(r.handle) < 0) r.error = DOS_WRITE_ERROR;
    r.flushed = true;
    return r.error;
}

// The order matters: content to disk, rename, close, then the directory. Renaming before the
// content is synced could leave an incomplete file under the real name after a power failure.
uint16_t dosReplaceCommit(DosReplacement& r, bool synced) {
    if (r.handle < 0) return DOS_FILE_NOT_OPEN;
    if (synced) dosReplaceFlush(r);
    uint16_t err = r.error;
    // rename swaps the name in one step, so a reader opening the file gets the old content or the
    // new, never a mixture.
    if (!err && ::rename(r.copyPath.c_str(), r.targetPath.c_str()) < 0) err = dosErrorFrom(errno, r.targetPath);
    if (err) {
        // Until the rename succeeds the target is untouched, so a failure costs just the copy.
        dosReplaceAbort(r);
        return dosFailed(err, "replace", r.dosName);
    }
    // Closing after the rename keeps the copy locked until it carries the file's name.
    if (::close(r.handle) < 0 && errno != EINTR) err = DOS_WRITE_ERROR;
    r.handle = -1;
    if (synced) {
        // The rename itself must reach the disk too.
        int dfd = ::open(dosParentOf(r.targetPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // A directory that cannot be opened or synced does not turn the commit into a failure, as
        // the new file is already in place.
        if (dfd >= 0) {
            ::fsync(dfd);
            ::close(dfd);
        }
    }
    return err;
}

// Does nothing when no replacement is pending, so it can follow a commit or be called on a fresh
// DosReplacement.
void dosReplaceAbort(DosReplacement& r) {
    if (r.handle < 0) return;
    ::unlink(r.copyPath.c_str());
    ::close(r.handle);
    r.handle = -1;
}

uint16_t dosReplaceFile(std::string_view dosName, const void* data, std::size_t n) {
    DosReplacement r;
    if (uint16_t err = dosReplaceBegin(r, dosName)) return err;
    // The result can be dropped here, since r.error carries it into the commit.
    dosReplaceWrite(r, data, n);
    return dosReplaceCommit(r);
}

void dosRemoveStaleCopies(std::string_view dosName) {
    std::string host = dosFollowLinks(dosHostPath(dosName));
    std::size_t slash = host.find_last_of('/');
    std::string dir = slash == std::string::npos ? "." : host.substr(0, slash);
    // For a file in the root the part before the slash is empty.
    if (dir.empty()) dir = "/";
    std::string prefix = "." + host.substr(slash == std::string::npos ? 0 : slash + 1) + ".";
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    // Copies are named ".NAME.XXXXXX" (six characters chosen by mkostemp). Only a
    // copy whose lock can be had belongs to no live writer; it is removed while
    // that lock is held, and only when its name still names it.
    while (dirent* e = ::readdir(d)) {
        std::string_view entry(e->d_name);
        // For "users.dat" the prefix ".users.dat." has 11 characters, so just names of 17 that
        // begin with it are considered.
        if (entry.size() != prefix.size() + 6 || entry.substr(0, prefix.size()) != prefix) continue;
        // Opening relative to the directory being read keeps to that directory even if its path
        // changes. O_NOFOLLOW refuses a link, and O_NONBLOCK avoids hanging on a FIFO.
        int fd = ::openat(::dirfd(d), e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat held, named;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 &&
            ::fstatat(::dirfd(d), e->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && dosSameInode(held, named))
            ::unlinkat(::dirfd(d), e->d_name, 0);
        ::close(fd);
    }
    ::closedir(d);
}

uint16_t dosDelete(std::string_view dosName) {
    std::string host = dosHostPath(dosName);
    // Looks through links, so a link to a directory is refused too; a link to a file is itself
    // removed, not its target.
    if (dosIsDirectory(host)) return DOS_ACCESS_DENIED;
    if (::unlink(host.c_str()) < 0) return dosErrorFrom(errno, host);
    return DOS_OK;
}

// The lock lies on a separate ".lck" file: dosReplaceCommit puts a new inode under the data file's
// name, and a lock on the old inode would not cover it. Following links first makes different
// links to one file share one lock. Waits as long as another holder keeps it.
uint16_t dosLock(DosLock& lock, std::string_view dosName) {
    if (lock.handle >= 0) dosUnlock(lock);
    std::string host = dosFollowLinks(dosHostPath(dosName)) + ".lck";
    for (;;) {
        int fd;
        do fd = ::open(host.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        while (fd < 0 && errno == EINTR);
        if (fd < 0) return dosFailed(dosErrorFrom(errno, host), "lock", dosName);
        while (::flock(fd, LOCK_EX) < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return DOS_ACCESS_DENIED;
        }
        // Deleted or replaced while this process waited: a newcomer may hold the
        // file the path names now, so the lock is taken on that one.
        if (dosPathNames(host, fd)) {
            lock.handle = fd;
            lock.path = host;
            return DOS_OK;
        }
        ::close(fd);
    }
}

bool dosLockHeld(const DosLock& lock) {
    // The descriptor stays locked after its file is deleted or replaced, but newcomers then lock
    // another inode, so the lock counts as held only while the path still leads to it.
    return lock.handle >= 0 && dosPathNames(lock.path, lock.handle);
}

// The ".lck" file stays on disk, so that processes waiting on it and later ones meet on the same
// inode.
void dosUnlock(DosLock& lock) {
    if (lock.handle < 0) return;
    ::flock(lock.handle, LOCK_UN);
    ::close(lock.handle);
    lock.handle = -1;
}

std::vector<std::string> dosFindFiles(std::string_view dosPattern) {
    std::vector<std::string> names;
    size_t cut = dosPattern.find_last_of("\\/");
    std::string_view pat = cut == std::string_view::npos ? dosPattern : dosPattern.substr(cut + 1);
    // The separator stays with the directory part, so "\*.DAT" searches the root and not the
    // current directory.
    std::string_view dirName = cut == std::string_view::npos ? std::string_view{} : dosPattern.substr(0, cut + 1);
    // A drive without a separator is split after the colon: "C:*.DAT" gives "C:" and "*.DAT".
    if (cut == std::string_view::npos && dosPattern.size() >= 2 && dosPattern[1] == ':') {
        dirName = dosPattern.substr(0, 2);
        pat = dosPattern.substr(2);
    }
    std::string dir = dirName.empty() ? "." : dosHostPath(dirName);
    DIR* d = ::opendir(dir.c_str());
    if (!d) return names;
    while (dirent* e = ::readdir(d)) {
        std::string_view entry = e->d_name;
        if (entry == "." || entry == ".." || !dosWildMatch(pat, entry)) continue;
        struct stat st;
        // Subdirectories are left out, and the names come back without their directory. An
        // unreadable directory gives an empty list, the same as no match.
        if (::stat(dosJoin(dir, entry).c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.emplace_back(entry);
    }
    ::closedir(d);
    // readdir has no defined order; sorting makes the result repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> dosTextLines(std::string_view data, std::size_t maxLength) {
    std::vector<std::string> lines;
    // Ctrl-Z marks the end of a DOS text file, so it and whatever follows are ignored.
    size_t end = data.find('\x1A');
    if (end != std::string_view::npos) data = data.substr(0, end);
    size_t i = 0;
    while (i < data.size()) {
        size_t j = i;
        while (j < data.size() && data[j] != '\r' && data[j] != '\n') ++j;
        // The rest of an overlong line is dropped, not carried into a line of its own.
        lines.emplace_back(data.substr(i, std::min(j - i, maxLength)));
        // CR LF is one line end, while a lone CR or LF counts as well: "A", CR LF, CR LF, "B"
        // gives "A", "" and "B". A line end at the very end of the data adds no empty line.
        if (j < data.size() && data[j] == '\r' && j + 1 < data.size() && data[j + 1] == '\n') ++j;
        i = j + 1;
    }
    return lines;
}

std::string dosAbsolutePath(std::string_view dosName) {
    std::string host = dosHostPath(dosName);
    if (!host.empty() && host.front() == '/') return host;
    char* cwd = ::getcwd(nullptr, 0);
    // Without a current directory the relative path is still a usable answer for a report.
    if (!cwd) return host;
    std::string full = host == "." ? std::string(cwd) : dosJoin(cwd, host);
    std::free(cwd);
    return full;
}

std::string dosErrorText(uint16_t dosError) {
    struct DosErrorText {
        uint16_t error;
        const char* text;
    };
    static constexpr DosErrorText texts[] = {
        {DOS_FILE_NOT_FOUND, "no such file"},
        {DOS_PATH_NOT_FOUND, "no such directory"},
        {DOS_TOO_MANY_OPEN_FILES, "too many open files"},
        {DOS_ACCESS_DENIED, "access denied (permissions, a read-only disk, or not a file)"},
        {DOS_INVALID_HANDLE, "invalid handle"},
        {DOS_READ_PAST_END, "the file ends too soon"},
        {DOS_WRITE_ERROR, "write error (disk full or failing)"},
        {DOS_FILE_NOT_OPEN, "file not open"},
        {DOS_NOT_ENOUGH_MEMORY, "too large (a drop file or set-up file holds at most 64 KiB)"},
    };
    for (const DosErrorText& t : texts)
        if (t.error == dosError) return t.text;
    return "DOS error " + std::to_string(dosError);
}

namespace {

// The absolute host path with every symbolic link of the part that exists
// resolved; the components that do not exist yet follow as given.
std::string dosResolvedPath(std::string_view dosName) {
    std::string path = dosAbsolutePath(dosName);
    std::string rest;
    for (;;) {
        // realpath fails as long as any component is missing, so the last one moves to rest until
        // the remainder exists. With just "/d" present, "/d/new/x" sets aside "x", then "new/x",
        // resolves "/d" and joins them again.
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            std::string resolved = real;
            std::free(real);
            return rest.empty() ? resolved : dosJoin(resolved, rest);
        }
        std::size_t slash = path.find_last_of('/');
        // At the root, or with no slash left, nothing more can be taken off, which ends the loop.
        if (slash == std::string::npos || path == "/") return dosJoin(path, rest);
        std::string last = path.substr(slash + 1);
        rest = rest.empty() ? last : dosJoin(last, rest);
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
}

}  // namespace

bool dosSameFile(std::string_view a, std::string_view b) {
    std::string pathA = dosResolvedPath(a), pathB = dosResolvedPath(b);
    struct stat stA, stB;
    bool existsA = ::stat(pathA.c_str(), &stA) == 0, existsB = ::stat(pathB.c_str(), &stB) == 0;
    // Comparing inodes also recognises two hard links as one file, though their paths differ.
    if (existsA && existsB) return stA.st_dev == stB.st_dev && stA.st_ino == stB.st_ino;
    // A name not created yet lands, through the door's case-blind matching, on
    // whatever file of its directory matches it when it is written.
    return dosSameIgnoringCase(pathA, pathB);
}

// Tests in advance what dosReplaceBegin will need, without creating anything. The directory's
// permissions decide, not the old file's, because a replacement makes a new entry and renames it.
// A later replacement can still fail, for example on a full disk.
uint16_t dosCheckReplace(std::string_view dosName) {
    std::string host = dosFollowLinks(dosHostPath(dosName));  // where dosReplaceFile writes
    std::string dir = dosParentOf(host);
    if (!dosIsDirectory(dir)) return DOS_PATH_NOT_FOUND;
    if (dosIsDirectory(host) || ::access(dir.c_str(), W_OK | X_OK) != 0) return DOS_ACCESS_DENIED;
    return DOS_OK;
}
