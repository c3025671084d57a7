// game/roster.h -- the player roster "players.dat" (262-byte records, record 0 a
// placeholder): the record layout, the file as one block of slots, the sort, and
// the read and commit under the roster's exclusive lock. Every read-modify-write
// of the roster happens under that lock and the file is replaced atomically, so
// several nodes of one BBS never lose each other's players and a crash never
// leaves half a file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/services/dosfile.h"
#include "setup/counted_string.h"

constexpr std::size_t PLAYER_RECORD_SIZE = 262;
// The most players the door and the tools hold in memory at once (262 MB); a
// larger roster is refused (DOS_NOT_ENOUGH_MEMORY) rather than read.
constexpr std::size_t ROSTER_MAX_PLAYERS = 1000000;
constexpr std::size_t PLAYER_SCORE_OFFSET = 256;
constexpr const char* ROSTER_FILE = "players.dat";

struct PlayerRecord {
    Str name;                 // offset 0, 256 bytes
    int32_t score = 0;        // offset 256, little-endian
    uint16_t lastPlayed = 0;  // offset 260: dateCode of the last visit
};

// One record as it lies on disk. The name's bytes after its text are kept as
// they were read, so records move through a sort unchanged.
using PlayerBytes = std::string;  // exactly PLAYER_RECORD_SIZE bytes
PlayerBytes encodePlayer(const PlayerRecord& player);
PlayerRecord decodePlayer(std::string_view bytes);  // bytes.size() >= 262
PlayerRecord placeholderPlayer();                   // "empty", score 0, lastPlayed 0
// score + points, held at the limits of a 32-bit score instead of wrapping.
int32_t rosterAddPoints(int32_t score, int64_t points);
// The name's text and the score of a record as it lies on disk, read in place.
inline std::string_view rosterRecordName(std::string_view bytes) {
    return bytes.substr(1, static_cast<uint8_t>(bytes[0]));
}
inline int32_t rosterRecordScore(std::string_view bytes) {
    uint32_t v = 0;
    for (std::size_t i = 4; i-- > 0;)
        v = (v << 8) | static_cast<uint8_t>(bytes[PLAYER_SCORE_OFFSET + i]);
    return static_cast<int32_t>(v);
}

// The roster file in memory as one block of whole 262-byte records (slots),
// record 0 first: 262 bytes per player and nothing else.
struct Roster {
    std::string bytes;  // a whole number of records
    std::size_t size() const { return bytes.size() / PLAYER_RECORD_SIZE; }
    bool empty() const { return bytes.size() < PLAYER_RECORD_SIZE; }
    std::string_view operator[](std::size_t i) const {
        return std::string_view(bytes).substr(i * PLAYER_RECORD_SIZE, PLAYER_RECORD_SIZE);
    }
    char* slot(std::size_t i) { return bytes.data() + i * PLAYER_RECORD_SIZE; }
    void push_back(std::string_view record) { bytes.append(record.substr(0, PLAYER_RECORD_SIZE)); }
    bool operator==(const Roster& other) const { return bytes == other.bytes; }
};

// The whole roster file, read in one go into a block of its size (with room
// for one more record). Whole records only; a torn tail is left out. Returns
// a DOS error (missing file: DOS_FILE_NOT_FOUND).
uint16_t rosterRead(std::string_view fileName, Roster& roster);
// The whole records of a file's contents; a torn tail is left out.
void rosterFromBytes(std::string_view data, Roster& roster);
// Replaces the file atomically with the records (record 0 first), flushed to the disk.
uint16_t rosterWrite(std::string_view fileName, const Roster& roster);
// Records 1..n by falling score; equal scores keep their order; record 0 stays.
// The same order the door's record-by-record exchange sort leaves. A record
// number given as follow is moved along with its record.
void sortRoster(Roster& roster, std::size_t* follow = nullptr);
// True when records 1..n other than skip stand by falling score.
bool rosterSortedExcept(const Roster& roster, std::size_t skip);
// Moves record index to where sortRoster would put it, when every other
// record already stands sorted: a binary search and one move of the records
// in between. Returns its new record number.
std::size_t rosterPlace(Roster& roster, std::size_t index);
// The number of the last record 1..n whose name is exactly name; 0 when none.
std::size_t rosterFindName(const Roster& roster, std::string_view name);

// The roster under its lock, for a read-modify-write that several nodes may run
// at once; a failed file operation ends the program with a run-time error.
// Takes the roster's exclusive lock.
void rosterLock(DosLock& lock);
// A failed file operation while the lock is held: the lock goes first, so the
// exit chain (and a test in the same process) can take it again.
[[noreturn]] void rosterFail(DosLock& lock, uint16_t err);
// The roster under the lock, read from read, which stays open so that a commit
// can tell whether the file is still the one read; a file without even record 0
// gets it back. stamp, when given, gets the file's stamp. With kept, the stamp
// of the roster this node committed last (rosterCommit) from the same block:
// while the file is still that one (device, inode, size and the modification
// time its commit set to the nanosecond), the block already holds its bytes and
// is not read again.
void rosterLoad(DosLock& lock, Roster& roster, DosFile& read, DosFileStamp* stamp = nullptr,
                const DosFileStamp* kept = nullptr);
// True when this node may still commit a change made to the roster it read as
// read: the roster is still that file, and the lock is still held (taken again
// when its lock file was deleted meanwhile).
bool rosterStillHeld(DosLock& lock, const DosFile& read);
// Replaces the roster under the lock with the records changed from the file open
// as read. False (and nothing written) when another node replaced it since.
// With committed, the new roster's modification time is set to a fresh reading
// of the clock to the nanosecond, its mark, and committed gets the new file's
// stamp: the rankings files carry the same mark once they show that roster
// (rankings.h), and rosterLoad can tell the file is still this one.
bool rosterCommit(DosLock& lock, const DosFile& read, const Roster& roster,
                  DosFileStamp* committed = nullptr);
