// platform/services/dosfile.cpp -- DOS files on the host: name mapping, DOS error numbers,
// atomic replacement and lock files.
#include "platform/services/dosfile.h"

#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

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
    switch (err) {
    case ENOENT: return dosIsDirectory(dosParentOf(path)) ? DOS_FILE_NOT_FOUND : DOS_PATH_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return DOS_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE: return DOS_TOO_MANY_OPEN_FILES;
    case EBADF: return DOS_INVALID_HANDLE;
    case ENOSPC:
    case EIO:
    case EDQUOT:
    case EFBIG: return DOS_WRITE_ERROR;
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
    if (pat.size() >= 2 && pat.substr(pat.size() - 2) == ".*" &&
        name.find('.') == std::string_view::npos &&
        dosWildMatch(pat.substr(0, pat.size() - 2), name))
        return true;
    size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
    while (n < name.size()) {
        if (p < pat.size() && (pat[p] == '?' || dosLower(pat[p]) == dosLower(name[n]))) {
            ++p;
            ++n;
        } else if (p < pat.size() && pat[p] == '*') {
            star = p++;
            mark = n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pat.size() && pat[p] == '*') ++p;
    return p == pat.size();
}

// Notes a failed operation on a named file for the run-time error's report.
uint16_t dosFailed(uint16_t err, const char* operation, std::string_view dosName) {
    std::string what = err == DOS_ACCESS_DENIED && !dosRefusalText().empty() ? dosRefusalText()
                                                                             : dosErrorText(err);
    std::string hint =
        err == DOS_ACCESS_DENIED && dosRefusalText().empty() ? dosAccessHint(dosName) : "";
    programNoteFileFailure(err, std::string(operation) + " " + dosAbsolutePath(dosName) +
                                    " (DOS name " + std::string(dosName) + "): " + what +
                                    (hint.empty() ? "" : "; " + hint));
    return err;
}

std::string dosUserName(uid_t uid) {
    if (const passwd* pw = ::getpwuid(uid)) return pw->pw_name;
    return "uid " + std::to_string(uid);
}

std::string dosGroupName(gid_t gid) {
    if (const group* gr = ::getgrgid(gid)) return gr->gr_name;
    return "gid " + std::to_string(gid);
}

// "PATH is owned by USER:GROUP, mode 0755"; "" when it cannot be looked at.
std::string dosOwnerAndMode(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return "";
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return path + " is owned by " + dosUserName(st.st_uid) + ":" + dosGroupName(st.st_gid) +
           ", mode " + mode;
}

// Six characters for a new copy's name, from the kernel's random source.
std::string dosCopySuffix() {
    static constexpr char letters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[6] = {};
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        static unsigned counter = 0;
        unsigned mix = static_cast<unsigned>(::getpid()) * 2654435761u + ++counter * 40503u;
        for (unsigned char& b : bytes) b = static_cast<unsigned char>(mix >>= 3);
    }
    std::string suffix;
    for (unsigned char b : bytes) suffix += letters[b % (sizeof letters - 1)];
    return suffix;
}

// Inode numbers are unique within one file system, so the device has to agree too.
bool dosSameInode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True while path names the file open as fd.
bool dosPathNames(const std::string& path, int fd) {
    struct stat held, named;
    return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
           dosSameInode(held, named);
}

// --- Reaching a file that other users cannot redirect -------------------------
//
// A name is walked one component at a time from an open directory, every
// symbolic link read and followed by hand, so what is checked is what is then
// opened or replaced (relative to the directory held open, never by its name
// again). A link that another user owns is followed only inside a directory of
// that user that no one else can write: in a directory others can write, the
// link may have been put there to point the door's write at any file (the
// kernel's protected-symlinks rule, here whatever the host's setting).

constexpr int DOS_MAX_LINK_HOPS = 40;

struct DosRefusalState {
    std::string text;  // the last refusal: the file, what it is, what to do
};
DosRefusalState dosRefusalState;

// The link may be followed: it is the door's user's or root's, or it belongs
// to the directory's owner in a directory no one else can write.
bool dosLinkTrusted(const struct stat& dir, const struct stat& link) {
    if (link.st_uid == 0 || link.st_uid == ::geteuid()) return true;
    return link.st_uid == dir.st_uid && (dir.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// No one but root and the door's user can change what this names.
bool dosOwnedSafely(const struct stat& st) {
    return (st.st_uid == 0 || st.st_uid == ::geteuid()) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// A directory on the way that no one else can turn elsewhere: owned safely, or
// a sticky one of root's or the door's user (as /tmp), where others may add
// entries but not replace one they do not own; the entry taken is checked in turn.
bool dosWaySafe(const struct stat& dir) {
    return dosOwnedSafely(dir) ||
           ((dir.st_uid == 0 || dir.st_uid == ::geteuid()) && (dir.st_mode & S_ISVTX));
}

}  // namespace

const char* dosKindText(unsigned mode) {
    switch (mode & S_IFMT) {
    case S_IFREG: return "a regular file";
    case S_IFDIR: return "a directory";
    case S_IFCHR: return "a character device";
    case S_IFBLK: return "a block device";
    case S_IFIFO: return "a FIFO (named pipe)";
    case S_IFSOCK: return "a socket";
    case S_IFLNK: return "a symbolic link";
    default: return "not a regular file";
    }
}

namespace {

// The place a name finally reaches: the directory that holds it, open, and
// the name in it. exists/st: what is there now (st as lstat sees it).
struct DosPlace {
    int dir = -1;
    std::string base;
    std::string shown;  // the path as followed, for messages
    bool exists = false;
    struct stat st {};
    bool viaLink = false;  // a symbolic link was followed to get here
    bool trusted = true;   // no one else can change the way here, nor add a file in dir
    DosPlace() = default;
    DosPlace(const DosPlace&) = delete;
    DosPlace& operator=(const DosPlace&) = delete;
    ~DosPlace() {
        if (dir >= 0) ::close(dir);
    }
};

void dosSplitInto(std::string_view path, std::vector<std::string>& parts) {
    std::vector<std::string> found;
    std::size_t i = 0;
    while (i < path.size()) {
        std::size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        if (j > i) found.emplace_back(path.substr(i, j - i));
        i = j + 1;
    }
    parts.insert(parts.begin(), found.begin(), found.end());
}

int dosOpenDir(int at, const char* name) {
    int fd;
    do fd = ::openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// Refusal text "PATH is WHAT; WHAT TO DO", kept for dosRefusalText.
uint16_t dosRefuse(const std::string& path, const std::string& what, const std::string& todo) {
    dosRefusalState.text = path + " is " + what + "; " + todo;
    return DOS_ACCESS_DENIED;
}

std::string dosNotRegularTodo(unsigned mode) {
    return S_ISDIR(mode)
               ? "the door needs a regular file of that name there: move the directory away"
               : "the door needs a regular file there: remove it (the door creates its own "
                 "files) or put the right file in its place";
}

// Walks host path to the place it reaches. DOS errors: path not found for a
// missing or non-directory component on the way, access denied (with the
// refusal noted) for a link the door must not follow or too many links.
uint16_t dosReach(const std::string& host, DosPlace& place) {
    std::vector<std::string> parts;
    dosSplitInto(host, parts);
    bool absolute = !host.empty() && host.front() == '/';
    int dir = dosOpenDir(AT_FDCWD, absolute ? "/" : ".");
    if (dir < 0) return dosErrorFrom(errno, host);
    std::string shown = absolute ? "" : ".";
    struct stat dirSt {};
    ::fstat(dir, &dirSt);
    bool trusted = dosWaySafe(dirSt), viaLink = false;
    int hops = 0;
    auto fail = [&](uint16_t err) {
        ::close(dir);
        return err;
    };
    // The last name on the way: the place holds its directory (st null: nothing there yet).
    auto found = [&](const std::string& base, const std::string& here, const struct stat* st) {
        place.dir = dir;
        place.base = base;
        place.shown = here;
        place.exists = st != nullptr;
        if (st) place.st = *st;
        place.viaLink = viaLink;
        place.trusted = trusted && dosOwnedSafely(dirSt);
        return DOS_OK;
    };
    if (parts.empty()) parts.push_back(".");
    while (!parts.empty()) {
        std::string comp = parts.front();
        parts.erase(parts.begin());
        bool last = parts.empty();
        std::string here = shown;
        here.append("/").append(comp);
        struct stat st {};
        if (::fstatat(dir, comp.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT && last) return found(comp, here, nullptr);
            return fail(errno == ENOENT ? DOS_PATH_NOT_FOUND : dosErrorFrom(errno, here));
        }
        if (S_ISLNK(st.st_mode)) {
            if (++hops > DOS_MAX_LINK_HOPS)
                return fail(dosRefuse(here, "a loop of symbolic links", "point it at a file"));
            if (!dosLinkTrusted(dirSt, st))
                return fail(
                    dosRefuse(here,
                              "a symbolic link of user " + std::to_string(st.st_uid) +
                                  ((dirSt.st_mode & (S_IWGRP | S_IWOTH))
                                       ? std::string(" in a directory others can write")
                                       : " in a directory of user " + std::to_string(dirSt.st_uid)),
                              "the door follows no such link (it could point its writes at "
                              "any file): remove it, or make the link as root or the door's user"));
            char target[PATH_MAX];
            ssize_t n = ::readlinkat(dir, comp.c_str(), target, sizeof target);
            if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target)
                return fail(DOS_PATH_NOT_FOUND);
            trusted = trusted && (st.st_uid == 0 || st.st_uid == ::geteuid());
            viaLink = true;
            std::string link(target, static_cast<std::size_t>(n));
            dosSplitInto(link, parts);
            if (link.front() == '/') {
                ::close(dir);
                dir = dosOpenDir(AT_FDCWD, "/");
                if (dir < 0) return dosErrorFrom(errno, host);
                ::fstat(dir, &dirSt);
                trusted = trusted && dosWaySafe(dirSt);
                shown = "";
            }
            if (parts.empty()) parts.push_back(".");
            continue;
        }
        if (last) return found(comp, here, &st);
        if (!S_ISDIR(st.st_mode)) return fail(DOS_PATH_NOT_FOUND);
        int next = dosOpenDir(dir, comp.c_str());
        if (next < 0) return fail(dosErrorFrom(errno, here));
        ::close(dir);
        dir = next;
        ::fstat(dir, &dirSt);
        if (comp != "..") trusted = trusted && dosWaySafe(dirSt);
        shown = comp == "." ? shown : here;
    }
    return fail(DOS_PATH_NOT_FOUND);
}

// The place reached, refused unless it is a regular file or, where allowCreate,
// nothing yet that the door may create: not through a link that a hostile user
// could have aimed (every directory and link on the way belongs to root or the
// door's user, and no one else can write them).
uint16_t dosReachFile(const std::string& host, DosPlace& place, bool allowCreate) {
    if (uint16_t err = dosReach(host, place)) return err;
    if (place.exists && !S_ISREG(place.st.st_mode))
        return dosRefuse(place.shown, dosKindText(place.st.st_mode),
                         dosNotRegularTodo(place.st.st_mode));
    if (!place.exists && !allowCreate) {
        ::close(place.dir);
        place.dir = -1;
        return dosIsDirectory(dosParentOf(place.shown)) ? DOS_FILE_NOT_FOUND : DOS_PATH_NOT_FOUND;
    }
    if (!place.exists && place.viaLink && !place.trusted)
        return dosRefuse(
            host,
            "a symbolic link to " + place.shown +
                ", which does not exist, on a way that "
                "other users can change",
            "create the file yourself, or keep the link and every directory on its way "
            "writable by root and the door's user only");
    return DOS_OK;
}

// Opens base in place.dir without following a link and without blocking, and
// checks what was opened: a regular file.
int dosOpenAt(DosPlace& place, int flags, mode_t mode, uint16_t& err) {
    int fd;
    do
        fd = ::openat(place.dir, place.base.c_str(),
                      flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        int failed = errno;
        struct stat st;
        if (::fstatat(place.dir, place.base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            !S_ISREG(st.st_mode))
            err = S_ISLNK(st.st_mode)
                      ? dosRefuse(place.shown, "a symbolic link put there while the door opened it",
                                  "find out who changes the door's files")
                      : dosRefuse(place.shown, dosKindText(st.st_mode),
                                  dosNotRegularTodo(st.st_mode));
        else err = dosErrorFrom(failed, place.shown);
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        err = dosRefuse(place.shown, dosKindText(st.st_mode), dosNotRegularTodo(st.st_mode));
        ::close(fd);
        return -1;
    }
    // Reads and writes of a regular file never block anyway; the flag goes.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    err = DOS_OK;
    return fd;
}

// Replacements committed per DOS name since program start, for tests that
// count what a visit writes.
std::vector<std::pair<std::string, uint64_t>> dosReplacementCounts;

void dosCountReplacement(std::string_view dosName) {
    for (auto& [name, count] : dosReplacementCounts)
        if (name == dosName) {
            ++count;
            return;
        }
    dosReplacementCounts.emplace_back(std::string(dosName), 1);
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

uint16_t dosOpen(DosFile& file, std::string_view dosName, DosMode mode) {
    if (file.handle >= 0) dosClose(file);
    dosRefusalState.text.clear();
    std::string host = dosHostPath(dosName);
    int flags = 0;
    switch (mode) {
    case DosMode::read: flags |= O_RDONLY; break;
    case DosMode::write: flags |= O_WRONLY | O_CREAT; break;  // emptied once known to be a file
    case DosMode::readWrite: flags |= O_RDWR; break;
    }
    const char* operation = mode == DosMode::read    ? "open for reading"
                            : mode == DosMode::write ? "create"
                                                     : "open for update";
    DosPlace place;
    uint16_t err = dosReachFile(host, place, mode == DosMode::write);
    int fd = err ? -1 : dosOpenAt(place, flags, 0666, err);
    if (fd < 0) return dosFailed(err, operation, dosName);
    if (mode == DosMode::write && ::ftruncate(fd, 0) != 0) {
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
    // A DOS file holds less than 4 GiB; a larger one is refused, never read as its size's low bits.
    if (st.st_size > static_cast<off_t>(UINT32_MAX)) return DOS_NOT_ENOUGH_MEMORY;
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
    if (file.handle < 0) {
        // Nothing there yet: a name that reaches no file, a dangling link included.
        struct stat st;
        return ::stat(host.c_str(), &st) != 0 && errno == ENOENT;
    }
    return dosPathNames(host, file.handle);
}

uint16_t dosReadSmallFile(std::string_view dosName, std::string& data, std::size_t maxBytes) {
    data.clear();
    DosFile f;
    if (uint16_t err = dosOpen(f, dosName, DosMode::read)) return err;
    // One byte past the bound tells a file that is too large from one that fits.
    data.resize(maxBytes + 1);
    std::size_t got = 0;
    uint16_t err = dosRead(f, data.data(), data.size(), got);
    dosClose(f);
    if (!err && got > maxBytes) err = DOS_NOT_ENOUGH_MEMORY;
    data.resize(err ? 0 : got);
    return err ? dosFailed(err, "read", dosName) : DOS_OK;
}

bool dosFileExists(std::string_view dosName) {
    std::string host = dosHostPath(dosName);
    struct stat st;
    return ::stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(host.c_str(), R_OK) == 0;
}

bool dosHoldWhileNamed(const DosFile& file, std::string_view dosName) {
    if (file.handle >= 0)
        while (::flock(file.handle, LOCK_EX) < 0 && errno == EINTR) {
        }
    return dosStillNames(dosName, file);
}

void dosReleaseHold(const DosFile& file) {
    if (file.handle >= 0) ::flock(file.handle, LOCK_UN);
}

uint16_t dosReplaceBegin(DosReplacement& r, std::string_view dosName) {
    dosReplaceAbort(r);
    r = DosReplacement{};
    dosRefusalState.text.clear();
    DosPlace place;
    if (uint16_t err = dosReachFile(dosHostPath(dosName), place, true))
        return dosFailed(err, "replace", dosName);

    // The copy is locked from its creation to its rename, so a clean-up never takes
    // it; a clean-up that came between the two has removed it, and a new one is made.
    std::string name;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        name = "." + place.base + "." + dosCopySuffix();
        do
            fd = ::openat(place.dir, name.c_str(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        while (fd < 0 && errno == EINTR);
        if (fd < 0 && errno == EEXIST && attempt < 100) continue;
        if (fd < 0) return dosFailed(dosErrorFrom(errno, place.shown), "replace", dosName);
        while (::flock(fd, LOCK_EX) < 0 && errno == EINTR) {
        }
        struct stat held, named;
        if (::fstat(fd, &held) != 0 ||
            ::fstatat(place.dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            !dosSameInode(held, named)) {
            ::close(fd);
            fd = -1;
            if (attempt > 100) return dosFailed(DOS_ACCESS_DENIED, "replace", dosName);
        }
    }

    // The new copy keeps the old file's permissions (other nodes may run as
    // other users of the same group); a new file gets the usual 0666 less umask.
    mode_t mode;
    if (place.exists) {
        mode = place.st.st_mode & 07777;
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    r.handle = fd;
    r.dirHandle = place.dir;
    place.dir = -1;
    r.copyName = name;
    r.targetName = place.base;
    r.targetPath = place.shown;
    r.dosName = dosName;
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

uint16_t dosReplaceCommit(DosReplacement& r, bool synced) {
    if (r.handle < 0) return DOS_FILE_NOT_OPEN;
    if (synced) dosReplaceFlush(r);
    uint16_t err = r.error;
    // What the name holds now must still be a regular file or nothing: a device,
    // FIFO or directory put there meanwhile is not replaced.
    struct stat st;
    if (!err && ::fstatat(r.dirHandle, r.targetName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISREG(st.st_mode))
        err = dosRefuse(r.targetPath, dosKindText(st.st_mode), dosNotRegularTodo(st.st_mode));
    if (!err && ::renameat(r.dirHandle, r.copyName.c_str(), r.dirHandle, r.targetName.c_str()) < 0)
        err = dosErrorFrom(errno, r.targetPath);
    if (err) {
        dosReplaceAbort(r);
        return dosFailed(err, "replace", r.dosName);
    }
    dosCountReplacement(r.dosName);
    // Closing after the rename keeps the copy locked until it carries the file's name.
    if (::close(r.handle) < 0 && errno != EINTR) err = DOS_WRITE_ERROR;
    r.handle = -1;
    if (synced) {
        // The rename itself must reach the disk too.
        int dfd = ::openat(r.dirHandle, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) {
            ::fsync(dfd);
            ::close(dfd);
        }
    }
    ::close(r.dirHandle);
    r.dirHandle = -1;
    return err;
}

void dosReplaceAbort(DosReplacement& r) {
    if (r.handle >= 0) {
        ::unlinkat(r.dirHandle, r.copyName.c_str(), 0);
        ::close(r.handle);
        r.handle = -1;
    }
    if (r.dirHandle >= 0) ::close(r.dirHandle);
    r.dirHandle = -1;
}

uint16_t dosReplaceFile(std::string_view dosName, const void* data, std::size_t n) {
    DosReplacement r;
    if (uint16_t err = dosReplaceBegin(r, dosName)) return err;
    // The result can be dropped here, since r.error carries it into the commit.
    dosReplaceWrite(r, data, n);
    return dosReplaceCommit(r);
}

void dosRemoveStaleCopies(std::string_view dosName) {
    DosPlace place;
    if (dosReach(dosHostPath(dosName), place) != DOS_OK) return;
    std::string prefix = "." + place.base + ".";
    int listing = ::openat(place.dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!d) {
        if (listing >= 0) ::close(listing);
        return;
    }
    // Copies are named ".NAME.XXXXXX" (six characters chosen at random). Only a
    // copy of the door's own user whose lock can be had belongs to no live
    // writer; it is removed while that lock is held, and only when its name
    // still names it. Files of other users are never taken.
    while (dirent* e = ::readdir(d)) {
        std::string_view entry(e->d_name);
        if (entry.size() != prefix.size() + 6 || entry.substr(0, prefix.size()) != prefix) continue;
        int fd = ::openat(::dirfd(d), e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat held, named;
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(::dirfd(d), e->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            dosSameInode(held, named))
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

uint16_t dosLock(DosLock& lock, std::string_view dosName) {
    if (lock.handle >= 0) dosUnlock(lock);
    dosRefusalState.text.clear();
    for (;;) {
        // The lock file beside the file the name reaches, itself reached the same way.
        // The file itself must be one the door may use: no lock file is made
        // beside a device, nor through a link the door does not follow.
        DosPlace file;
        if (uint16_t err = dosReachFile(dosHostPath(dosName), file, true))
            return dosFailed(err, "lock", dosName);
        DosPlace place;
        place.dir = file.dir;
        file.dir = -1;
        place.base = file.base + ".lck";
        place.shown = file.shown + ".lck";
        uint16_t err = DOS_OK;
        int fd = dosOpenAt(place, O_RDWR | O_CREAT, 0666, err);
        if (fd < 0) return dosFailed(err, "lock", dosName);
        while (::flock(fd, LOCK_EX) < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return DOS_ACCESS_DENIED;
        }
        // Deleted or replaced while this process waited: a newcomer may hold the
        // file the path names now, so the lock is taken on that one.
        struct stat held, named;
        if (::fstat(fd, &held) == 0 &&
            ::fstatat(place.dir, place.base.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            dosSameInode(held, named)) {
            lock.handle = fd;
            lock.path = place.shown;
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
    std::string_view dirName =
        cut == std::string_view::npos ? std::string_view{} : dosPattern.substr(0, cut + 1);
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
        if (::stat(dosJoin(dir, entry).c_str(), &st) == 0 && S_ISREG(st.st_mode))
            names.emplace_back(entry);
    }
    ::closedir(d);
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

std::string dosAccessHint(std::string_view dosName) {
    std::string path = dosAbsolutePath(dosName);
    std::string dir = path.substr(0, std::max<std::size_t>(path.rfind('/'), 1));
    struct stat st;
    bool isFile = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    std::string dirText = dosOwnerAndMode(dir);
    if (dirText.empty() || (!isFile && ::stat(path.c_str(), &st) == 0)) return "";
    std::string user = dosUserName(::geteuid());
    std::string text = isFile ? dosOwnerAndMode(path) + " and its directory " + dirText : dirText;
    return text + ", and the door runs as " + user + ": make " + (isFile ? "them" : "it") +
           " writable by " + user + " (as root: chown -R " + user + " " + dir + ")";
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
        {DOS_NOT_ENOUGH_MEMORY,
         "too large (a set-up or drop file holds at most 64 KiB, any other file less than 4 GiB)"},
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

uint16_t dosCheckReplace(std::string_view dosName) {
    dosRefusalState.text.clear();
    DosPlace place;
    if (uint16_t err = dosReachFile(dosHostPath(dosName), place, true)) return err;
    if (::faccessat(place.dir, ".", W_OK | X_OK, 0) != 0) return DOS_ACCESS_DENIED;
    return DOS_OK;
}

uint16_t dosCheckOpen(std::string_view dosName) {
    dosRefusalState.text.clear();
    DosPlace place;
    return dosReachFile(dosHostPath(dosName), place, false);
}

uint16_t dosCheckLock(std::string_view dosName) {
    dosRefusalState.text.clear();
    DosPlace file;
    if (uint16_t err = dosReachFile(dosHostPath(dosName), file, true)) return err;
    struct stat st;
    std::string base = file.base + ".lck";
    if (::fstatat(file.dir, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(st.st_mode))
            return dosRefuse(file.shown + ".lck", dosKindText(st.st_mode),
                             dosNotRegularTodo(st.st_mode));
        if (::faccessat(file.dir, base.c_str(), R_OK | W_OK, 0) != 0) return DOS_ACCESS_DENIED;
        return DOS_OK;
    }
    if (::faccessat(file.dir, ".", W_OK | X_OK, 0) != 0) return DOS_ACCESS_DENIED;
    return DOS_OK;
}

const std::string& dosRefusalText() { return dosRefusalState.text; }

namespace {

uint16_t dosStampOf(int fd, DosFileStamp& stamp) {
    stamp = DosFileStamp{};
    if (fd < 0) return DOS_FILE_NOT_OPEN;
    struct stat st;
    if (::fstat(fd, &st) < 0) return DOS_INVALID_HANDLE;
    stamp.device = static_cast<uint64_t>(st.st_dev);
    stamp.inode = static_cast<uint64_t>(st.st_ino);
    stamp.size = static_cast<uint64_t>(st.st_size);
    stamp.links = static_cast<uint64_t>(st.st_nlink);
    stamp.modifiedNs = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
    stamp.regular = S_ISREG(st.st_mode);
    return DOS_OK;
}

}  // namespace

uint16_t dosStamp(const DosFile& file, DosFileStamp& stamp) {
    return dosStampOf(file.handle, stamp);
}

uint16_t dosReplaceStamp(const DosReplacement& r, DosFileStamp& stamp) {
    return dosStampOf(r.handle, stamp);
}

bool dosSameStamp(const DosFileStamp& a, const DosFileStamp& b) {
    return a.regular && b.regular && a.device == b.device && a.inode == b.inode &&
           a.size == b.size && a.modifiedNs == b.modifiedNs;
}

namespace {

uint16_t dosSetModifiedOf(int fd, int64_t modifiedNs) {
    if (fd < 0) return DOS_FILE_NOT_OPEN;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(modifiedNs / 1000000000);
    times[1].tv_nsec = static_cast<long>(modifiedNs % 1000000000);
    return ::futimens(fd, times) == 0 ? DOS_OK : DOS_ACCESS_DENIED;
}

}  // namespace

uint16_t dosSetModified(DosFile& file, int64_t modifiedNs) {
    return dosSetModifiedOf(file.handle, modifiedNs);
}

uint16_t dosReplaceSetModified(DosReplacement& r, int64_t modifiedNs) {
    uint16_t err = dosSetModifiedOf(r.handle, modifiedNs);
    if (err && !r.error) r.error = err;
    return err;
}

int64_t dosClockNs() {
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

uint64_t dosReplaceCount(std::string_view dosName) {
    for (const auto& [name, count] : dosReplacementCounts)
        if (name == dosName) return count;
    return 0;
}
