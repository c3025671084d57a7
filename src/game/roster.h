// game/roster.h -- the player roster "players.dat" (262-byte records, record 0 a
// placeholder) and the two rankings files rewritten after every save.
// Every read-modify-write of the roster and the rankings happens under the
// roster's exclusive lock, and each file is replaced atomically, so several
// nodes of one BBS never lose each other's players and a crash never leaves
// half a file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "setup/counted_string.h"

constexpr std::size_t PLAYER_RECORD_SIZE = 262;
constexpr const char* ROSTER_FILE = "players.dat";
constexpr uint8_t DOT_FILL_CHAR = 250;  // small middle dot in code page 437
constexpr int RANKINGS_SCORE_COLUMN = 41;

struct PlayerRecord {
    Str name;               // offset 0, 256 bytes
    int32_t score = 0;      // offset 256, little-endian
    uint16_t lastPlayed = 0;  // offset 260: dateCode of the last visit
};

// One record as it lies on disk. The name's bytes after its text are kept as
// they were read, so records move through a sort unchanged.
using PlayerBytes = std::string;  // exactly PLAYER_RECORD_SIZE bytes
PlayerBytes encodePlayer(const PlayerRecord& player);
PlayerRecord decodePlayer(std::string_view bytes);  // bytes.size() >= 262
PlayerRecord placeholderPlayer();  // "empty", score 0, lastPlayed 0
// score + points, held at the limits of a 32-bit score instead of wrapping.
int32_t rosterAddPoints(int32_t score, int64_t points);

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

// (40 - length of name) dots of character 250, then the score in decimal.
Str dotFill(std::string_view name, int32_t score);
// The rankings lines (plain or ANSI) of records from..to-1, appended to out.
void rankingsLines(const Roster& roster, bool ansi, std::size_t from, std::size_t to, std::string& out);
// The two whole rankings texts (plain and ANSI) for records 1..n, lines ended by CR LF.
void rankingsTexts(const Roster& roster, std::string& plain, std::string& ansi);

// Shows the search with one dot per player, adds a new caller, and fills
// game.currentPlayer and game.playerIndex. Creates the roster when missing.
void findOrAddPlayer();
// The once-a-day notice, and quitRequested unless the caller is the exempt
// player of the settings. A visit allowed no questions also ends here.
void checkDailyLimit();
// Writes the caller's record with today's date, puts it in its place by score
// and keeps the caller's record number, then rewrites both rankings files. The
// record written is the caller's own one: the one this visit last read or
// wrote, even among several records of the same name.
void savePlayer();
// Replaces both rankings files from the records; an empty path writes no file.
void writeRankings(const Roster& roster);
// The same for the two files named (paths as trivia.cfg gives them, relative to
// the door's directory); returns a DOS error instead of ending the program.
uint16_t rankingsWrite(const Str& plainFile, const Str& ansiFile, const Roster& roster);
// Forgets which record the visit last read or wrote (program start and tests).
void rosterStateInit();
