// tools/league/safe_file.h -- files the league tool reads and writes, reached
// so that nobody else can redirect them: a directory is opened once (its last
// component never through a symbolic link) and every file in it is reached
// from that descriptor, never through a symbolic link, and used only when it
// is a regular file. The tool may run as root beside a mailer running as its
// own user, whose inbound and outbound that user controls.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

// An open directory; closes itself.
struct SafeDir {
    int fd = -1;
    std::string path;  // for messages
    SafeDir() = default;
    SafeDir(const SafeDir&) = delete;
    SafeDir& operator=(const SafeDir&) = delete;
    SafeDir(SafeDir&& other) noexcept;
    SafeDir& operator=(SafeDir&& other) noexcept;
    ~SafeDir();
};

// Opens a directory; its last component must not be a symbolic link. "" when
// it worked, otherwise what went wrong.
std::string safeOpenDir(SafeDir& dir, const std::string& path);
// Opens (creating it with the mode when missing) a subdirectory of dir.
std::string safeOpenSubdir(SafeDir& sub, const SafeDir& dir, const std::string& name, mode_t mode);

// Reads a whole regular file of dir, at most maxBytes. Results: ok, missing
// (no such name), tooBig (more than maxBytes: nothing more is read), refused
// (not a regular file, a symbolic link, another user's file with more than
// one name, or another error; why says which).
enum class SafeRead { ok, missing, tooBig, refused };
SafeRead safeReadFile(const SafeDir& dir, const std::string& name, std::size_t maxBytes,
                      std::string& data, std::string& why);

// Replaces name in dir with data atomically: a new file beside it (mode),
// flushed, renamed over the old one. A symbolic link of that name is replaced,
// never followed. owner -1 keeps the new file's owner as it is created.
std::string safeReplaceFile(const SafeDir& dir, const std::string& name, const std::string& data,
                            mode_t mode, uid_t owner = static_cast<uid_t>(-1),
                            gid_t group = static_cast<gid_t>(-1));

// Creates name in dir, which must not exist yet; "exists" when it does.
// synced false skips the flush, for a flag whose loss in a crash harms nothing.
std::string safeCreateFile(const SafeDir& dir, const std::string& name, const std::string& data,
                           mode_t mode, uid_t owner = static_cast<uid_t>(-1),
                           gid_t group = static_cast<gid_t>(-1), bool synced = true);

// Appends data to name in dir, creating it when missing. An existing file must
// be a regular file with one link, owned by the directory's owner or by us.
std::string safeAppendFile(const SafeDir& dir, const std::string& name, const std::string& data,
                           mode_t mode, uid_t owner = static_cast<uid_t>(-1),
                           gid_t group = static_cast<gid_t>(-1));

// An exclusive lock (flock) on name in dir, created when missing; held until
// the object goes. Waits for other holders.
struct SafeLock {
    int fd = -1;
    SafeLock() = default;
    SafeLock(const SafeLock&) = delete;
    SafeLock& operator=(const SafeLock&) = delete;
    ~SafeLock();
};
std::string safeLock(SafeLock& lock, const SafeDir& dir, const std::string& name);

// The system's words for errno, for messages.
std::string safeErrorText(int err);
