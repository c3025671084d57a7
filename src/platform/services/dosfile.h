// platform/services/dosfile.h -- DOS files on the host file system. DOS names become host
// paths: "\" and "/" both separate, a drive letter maps through DOOR_DRIVE_C=/dir
// and the like, and each component is matched without regard to letter case (an
// exact match wins). Every failure carries its DOS error number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr uint16_t DOS_OK = 0;
constexpr uint16_t DOS_FILE_NOT_FOUND = 2;
constexpr uint16_t DOS_PATH_NOT_FOUND = 3;
constexpr uint16_t DOS_ACCESS_DENIED = 5;
constexpr uint16_t DOS_INVALID_HANDLE = 6;
constexpr uint16_t DOS_NOT_ENOUGH_MEMORY = 8;
constexpr uint16_t DOS_READ_PAST_END = 100;
constexpr uint16_t DOS_WRITE_ERROR = 101;
constexpr uint16_t DOS_FILE_NOT_OPEN = 103;

// The host path for a DOS name. Existing components are matched case-
// insensitively; components that do not exist yet keep their case as given.
std::string dosHostPath(std::string_view dosName);

// The host path made absolute (the current directory in front of a relative one),
// for messages that must say where the door looked.
std::string dosAbsolutePath(std::string_view dosName);
// What a DOS error number means, in a few words ("no such file").
std::string dosErrorText(uint16_t dosError);
// What to fix when the door is denied access to a DOS name: the owner and mode
// of the file (when it exists) and of its directory, the user the door runs as,
// and the usual fix; "" when the name is no regular file or directory there.
std::string dosAccessHint(std::string_view dosName);
// True when the two DOS names reach the same host file: the same file once
// drive mapping, letter case and symbolic links are resolved, or, where a file
// does not exist yet, the same place once it is created. So a path the door
// writes can be checked against the files it must never overwrite.
bool dosSameFile(std::string_view a, std::string_view b);

// Every file is reached the same way: the name is walked from an open
// directory one component at a time, symbolic links followed by hand, and the
// file is then opened, created or replaced relative to the directory that holds
// it, so the file checked is the file used. A link that another user owns is
// not followed unless it lies in that user's own directory that no one else
// can write. What is reached must be a regular file (or nothing yet, where the
// file is created); a device, FIFO, socket or directory is refused before a
// byte is read or written, and nothing blocks on opening it. A link to a file
// that does not exist yet is followed to create it only when the link and
// every directory on its way belong to root or the door's user and no one else
// can write them. Every refusal is DOS_ACCESS_DENIED, and dosRefusalText says
// which file, what it is and what to do.
const std::string& dosRefusalText();  // empty after a call that refused nothing
// "a FIFO (named pipe)", "a character device"... for a stat mode.
const char* dosKindText(unsigned mode);

// Whether dosReplaceFile could replace (or create) the file now, without
// writing: DOS_PATH_NOT_FOUND when its directory is missing, DOS_ACCESS_DENIED
// when the directory cannot be written or the name is refused (above).
uint16_t dosCheckReplace(std::string_view dosName);
// Whether dosOpen could open the existing file for reading: DOS_FILE_NOT_FOUND,
// or a refusal, without opening it.
uint16_t dosCheckOpen(std::string_view dosName);
// Whether dosLock could take the file's lock: its lock file a regular file
// that can be opened, or none yet in a directory that takes one.
uint16_t dosCheckLock(std::string_view dosName);

// A failed open, replace or lock of a named file is also noted with the
// program (programNoteFileFailure), so a run-time error can name the file.
enum class DosMode : uint8_t {
    read,       // existing file, reading
    write,      // created or truncated, writing
    readWrite,  // existing file, reading and writing
};

struct DosFile {
    int handle = -1;
    std::string hostPath;
};

uint16_t dosOpen(DosFile& file, std::string_view dosName, DosMode mode);
uint16_t dosClose(DosFile& file);
// Reads up to n bytes; got tells how many (0 at the end). Never an error at the end.
uint16_t dosRead(DosFile& file, void* buffer, std::size_t n, std::size_t& got);
// Reads exactly n bytes, or fails with DOS_READ_PAST_END.
uint16_t dosReadExact(DosFile& file, void* buffer, std::size_t n);
uint16_t dosWrite(DosFile& file, const void* data, std::size_t n);
uint16_t dosSeek(DosFile& file, uint32_t position);
uint16_t dosSize(DosFile& file, uint32_t& size);  // DOS_NOT_ENOUGH_MEMORY from 4 GiB on
uint16_t dosFlush(DosFile& file);                 // data on the disk (fsync)
// Reads exactly n bytes at a position (DOS_READ_PAST_END when the file is shorter)
// and writes n bytes at a position, each in one call that leaves the file position alone.
uint16_t dosReadAt(DosFile& file, uint32_t position, void* buffer, std::size_t n);
uint16_t dosWriteAt(DosFile& file, uint32_t position, const void* data, std::size_t n);

// True while the name still names the open file (a replacement gives the name
// a new file; the open file keeps its own, so the answer cannot be fooled by a
// file number used again). A file not open: true while the name names nothing.
bool dosStillNames(std::string_view dosName, const DosFile& file);

// Whole files.
uint16_t dosReadFile(std::string_view dosName, std::string& data);
// A small file that outside hands may point anywhere (a drop file, the control
// and settings files): opened without blocking (a FIFO cannot hold the door),
// refused unless it is a regular file (DOS_ACCESS_DENIED: a device, a FIFO, a
// directory, through symlinks too), and refused when it holds more than
// maxBytes (DOS_NOT_ENOUGH_MEMORY), so a link to an endless device reads nothing.
constexpr std::size_t DOS_SMALL_FILE_LIMIT = 65536;
uint16_t dosReadSmallFile(std::string_view dosName, std::string& data,
                          std::size_t maxBytes = DOS_SMALL_FILE_LIMIT);
bool dosFileExists(std::string_view dosName);  // a normal file that can be opened for reading
// Replaces the file atomically: writes a new copy beside it, flushes, renames it
// over the old one. A crash leaves the old file or the new one, never half. A
// name that is a symbolic link keeps its link: the link's target is replaced,
// in the target's directory.
uint16_t dosReplaceFile(std::string_view dosName, const void* data, std::size_t n);
// The same in steps, for contents written piece by piece: begin, any number of
// writes, then commit (or abort, which removes the new copy). synced false skips
// the flushes, for a file rebuilt from others at every write: a crash may then
// leave it empty, never half of it with the rest of the old one.
struct DosReplacement {
    int handle = -1;
    int dirHandle = -1;                // the directory of the file, held open
    std::string copyName, targetName;  // in that directory
    std::string targetPath, dosName;   // for messages
    uint16_t error = DOS_OK;           // the first failed write; commit reports it
    bool flushed = false;
};
uint16_t dosReplaceBegin(DosReplacement& r, std::string_view dosName);
// Locks the open file itself (not a lock file beside it) and tells whether the
// name still reaches it. Writers that read the same file and replace it take this
// lock from their last check to their rename, so of two that got past a deleted
// lock file only the first replaces it; the other sees the name moved on.
bool dosHoldWhileNamed(const DosFile& file, std::string_view dosName);
void dosReleaseHold(const DosFile& file);
uint16_t dosReplaceWrite(DosReplacement& r, const void* data, std::size_t n);
// The new copy on the disk ahead of the commit, so that the commit itself is
// only the rename (and the directory's flush).
uint16_t dosReplaceFlush(DosReplacement& r);
uint16_t dosReplaceCommit(DosReplacement& r, bool synced = true);
void dosReplaceAbort(DosReplacement& r);
// Removes the new copies that writers killed in the middle of a replacement
// left beside the file. A live writer holds a lock on its copy, so its copy is
// never taken, whatever locks the caller holds.
void dosRemoveStaleCopies(std::string_view dosName);
uint16_t dosDelete(std::string_view dosName);

// An exclusive lock shared by every process using the same door directory: a
// lock file beside the named file (NAME.lck; beside a symbolic link's target),
// held until dosUnlock. A lock file deleted or replaced by someone else while
// it is being taken is not trusted: the lock is taken again on the file the
// path names, so two holders never hold locks on two different files.
struct DosLock {
    int handle = -1;
    std::string path;  // the lock file's host path
};
uint16_t dosLock(DosLock& lock, std::string_view dosName);
// True while the lock file's path still names the file this lock holds. A lock
// file deleted while held no longer excludes newcomers, so a holder checks this
// just before it commits a change, and takes the lock and does the work again
// when it is false.
bool dosLockHeld(const DosLock& lock);
void dosUnlock(DosLock& lock);

// Directory search for normal files: names in the directory of the pattern
// matching its last component (DOS wildcards * and ?, case-insensitive).
std::vector<std::string> dosFindFiles(std::string_view dosPattern);

// Splits text-file contents into lines as a DOS text read does: CR LF, LF alone
// or CR alone end a line, a Ctrl-Z ends the file, and a last line without a line
// end still counts. Each line is cut to maxLength characters.
std::vector<std::string> dosTextLines(std::string_view data, std::size_t maxLength = 255);

// What the host records of an open file, to tell whether it is still the file
// seen before without reading it.
struct DosFileStamp {
    uint64_t device = 0, inode = 0, size = 0, links = 0;
    int64_t modifiedNs = 0;  // last modification, nanoseconds since 1970
    bool regular = false;
};
uint16_t dosStamp(const DosFile& file, DosFileStamp& stamp);
uint16_t dosReplaceStamp(const DosReplacement& r, DosFileStamp& stamp);  // the new copy's
// The same regular file, unchanged as far as its stamp tells: device, inode, size, modification
// time.
bool dosSameStamp(const DosFileStamp& a, const DosFileStamp& b);
// Sets the modification time of an open file, or of a replacement's new copy
// (before its flush, which then carries it); the access time stays.
uint16_t dosSetModified(DosFile& file, int64_t modifiedNs);
uint16_t dosReplaceSetModified(DosReplacement& r, int64_t modifiedNs);
// The time of day in nanoseconds since 1970, to the host clock's own precision.
int64_t dosClockNs();
// How many replacements of the DOS name (as given) this program committed.
uint64_t dosReplaceCount(std::string_view dosName);
