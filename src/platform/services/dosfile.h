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
// True when the two DOS names reach the same host file: the same file once
// drive mapping, letter case and symbolic links are resolved, or, where a file
// does not exist yet, the same place once it is created. So a path the door
// writes can be checked against the files it must never overwrite.
bool dosSameFile(std::string_view a, std::string_view b);

// Whether dosReplaceFile could replace (or create) the file now, without
// writing: DOS_PATH_NOT_FOUND when its directory is missing, DOS_ACCESS_DENIED
// when the directory cannot be written or the name is a directory.
uint16_t dosCheckReplace(std::string_view dosName);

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
uint16_t dosSize(DosFile& file, uint32_t& size);
uint16_t dosFlush(DosFile& file);  // data on the disk (fsync)

// Whole files.
uint16_t dosReadFile(std::string_view dosName, std::string& data);
bool dosFileExists(std::string_view dosName);  // a normal file that can be opened for reading
// Replaces the file atomically: writes a new copy beside it, flushes, renames it
// over the old one. A crash leaves the old file or the new one, never half.
uint16_t dosReplaceFile(std::string_view dosName, const void* data, std::size_t n);
// Removes the new copies that writers killed in the middle of dosReplaceFile
// left beside the file. Only for a caller holding the file's lock: then no
// live writer owns such a copy.
void dosRemoveStaleCopies(std::string_view dosName);
uint16_t dosDelete(std::string_view dosName);

// An exclusive lock shared by every process using the same door directory: a
// lock file beside the named file (NAME.lck), held until dosUnlock.
struct DosLock {
    int handle = -1;
};
uint16_t dosLock(DosLock& lock, std::string_view dosName);
void dosUnlock(DosLock& lock);

// Directory search for normal files: names in the directory of the pattern
// matching its last component (DOS wildcards * and ?, case-insensitive).
std::vector<std::string> dosFindFiles(std::string_view dosPattern);

// Splits text-file contents into lines as a DOS text read does: CR LF, LF alone
// or CR alone end a line, a Ctrl-Z ends the file, and a last line without a line
// end still counts. Each line is cut to maxLength characters.
std::vector<std::string> dosTextLines(std::string_view data, std::size_t maxLength = 255);
