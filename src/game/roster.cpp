// game/roster.cpp -- the player roster and the rankings files. The roster is
// read whole under its lock into one block of fixed slots, the caller's record
// is written and moved to its place by score, and the file is replaced
// atomically; the rankings files are replaced under the same lock, so another
// node never sees them half-written.
#include "game/roster.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <numeric>

#include "console/console.h"
#include "door/output.h"
#include "game/game_state.h"
#include "platform/services/dosfile.h"
#include "platform/board/program.h"
#include "setup/text.h"

namespace {

constexpr std::size_t NAME_BYTES = 256;
constexpr std::size_t SCORE_OFFSET = 256;
constexpr std::size_t DATE_OFFSET = 260;
constexpr uint32_t NOTICE_PAUSE_MS = 2000;
constexpr std::string_view ANSI_HEADING = "\x1b[0;1;33m";
constexpr std::string_view ANSI_NAME = "\x1b[0;1;32m";
constexpr std::string_view ANSI_SCORE = "\x1b[0;1;37m";
// The rankings files are written in pieces of this many records, so a save
// holds no more than the roster itself and one such piece.
constexpr std::size_t RANKINGS_PIECE_RECORDS = 256;
// A longest line: both colours, a 255-character name, a score of 11 characters, CR LF.
constexpr std::size_t RANKINGS_LINE_MAX = 9 + 255 + 9 + 11 + 2;
// The rankings files are rebuilt from the roster at every save, and a crash can at
// worst leave one of them empty until the next save; they skip the flushes that
// the roster itself keeps (measured: the two extra flushes cost a save about 40 %
// at 1,000 players and 10 % at 10,000).
constexpr bool RANKINGS_SYNCED = false;

// Which record this visit last read or wrote, and its bytes as they stood then:
// the caller's own record, told apart from another record of the same name.
struct RosterState {
    std::size_t index = 0;  // record number (game.playerIndex is its 16-bit view)
    PlayerBytes stored;     // empty when not known
    // The block the roster is read into, kept from save to save: a block of a
    // big roster given back and taken anew costs fresh zeroed pages every time.
    Roster block;
};
RosterState rosterState;

int32_t scoreOf(std::string_view bytes) {
    uint32_t v = 0;
    for (std::size_t i = 4; i-- > 0;) v = (v << 8) | static_cast<uint8_t>(bytes[SCORE_OFFSET + i]);
    return static_cast<int32_t>(v);
}

std::string_view nameOf(std::string_view bytes) {
    return bytes.substr(1, static_cast<uint8_t>(bytes[0]));
}

// A failed file operation while the lock is held: the lock goes first, so the
// exit chain (and a test in the same process) can take it again.
[[noreturn]] void rosterFail(DosLock& lock, uint16_t err) {
    dosUnlock(lock);
    runtimeError(err);
}

void rosterLock(DosLock& lock) {
    if (uint16_t err = dosLock(lock, ROSTER_FILE)) runtimeError(err);
}

// The whole file open as f, in one read into a block of its size with room for one more record.
uint16_t rosterReadFrom(DosFile& f, Roster& roster) {
    roster.bytes.clear();
    uint32_t size = 0;
    uint16_t err = dosSize(f, size);
    std::size_t got = 0;
    if (!err) {
        roster.bytes.reserve(size + PLAYER_RECORD_SIZE);
        roster.bytes.resize(size);
        err = dosRead(f, roster.bytes.data(), size, got);
    }
    roster.bytes.resize(err ? 0 : got / PLAYER_RECORD_SIZE * PLAYER_RECORD_SIZE);
    return err;
}

// The roster under the lock, read from read, which stays open so that a commit
// can tell whether the file is still the one read; a file without even record
// 0 gets it back.
void rosterLoad(DosLock& lock, Roster& roster, DosFile& read) {
    uint16_t err = dosOpen(read, ROSTER_FILE, DosMode::read);
    if (!err) err = rosterReadFrom(read, roster);
    if (err) {
        dosClose(read);
        rosterFail(lock, err);
    }
    if (roster.empty()) roster.push_back(encodePlayer(placeholderPlayer()));
}

// True when this node may still commit a change made to the roster it read as
// as read: the roster is still that file, and the lock is still held. A lock file
// deleted meanwhile (a clean-up script) may have let another node in, so the
// lock is then taken again and both are checked once more; a roster replaced
// meanwhile means the change no longer applies.
bool rosterStillHeld(DosLock& lock, const DosFile& read) {
    for (;;) {
        if (!dosStillNames(ROSTER_FILE, read)) return false;
        if (dosLockHeld(lock)) return true;
        dosUnlock(lock);
        rosterLock(lock);
    }
}

// Replaces the roster under the lock with the records changed from the file
// open as read. False (and nothing written) when another node replaced it since.
bool rosterCommit(DosLock& lock, const DosFile& read, const Roster& roster) {
    dosRemoveStaleCopies(ROSTER_FILE);
    DosReplacement r;
    if (uint16_t err = dosReplaceBegin(r, ROSTER_FILE)) rosterFail(lock, err);
    dosReplaceWrite(r, roster.bytes.data(), roster.size() * PLAYER_RECORD_SIZE);
    dosReplaceFlush(r);  // the flush ahead of the check keeps the check right before the rename
    if (!rosterStillHeld(lock, read)) {
        dosReplaceAbort(r);
        return false;
    }
    if (uint16_t err = dosReplaceCommit(r)) rosterFail(lock, err);
    return true;
}

// One rankings file replaced from the records, written piece by piece. With a
// lock, the file is left to the node that replaced the roster (open as saved)
// after this one, if any: its rankings are newer.
uint16_t rankingsReplace(DosLock* lock, const DosFile& saved, std::string_view path, const Roster& roster,
                         bool ansi) {
    dosRemoveStaleCopies(path);
    DosReplacement r;
    if (uint16_t err = dosReplaceBegin(r, path)) return err;
    std::string piece;
    piece.reserve(RANKINGS_PIECE_RECORDS * RANKINGS_LINE_MAX + 64);
    const std::string heading = " NAME" + std::string(RANKINGS_SCORE_COLUMN - 6, ' ') + "SCORE";
    if (ansi) piece.append(ANSI_HEADING);
    piece.append(heading).append("\r\n \r\n");
    for (std::size_t from = 1; from < roster.size(); from += RANKINGS_PIECE_RECORDS) {
        rankingsLines(roster, ansi, from, std::min(roster.size(), from + RANKINGS_PIECE_RECORDS), piece);
        dosReplaceWrite(r, piece.data(), piece.size());
        piece.clear();
    }
    if (!piece.empty()) dosReplaceWrite(r, piece.data(), piece.size());
    if (lock && !rosterStillHeld(*lock, saved)) {
        dosReplaceAbort(r);
        return DOS_OK;
    }
    return dosReplaceCommit(r, RANKINGS_SYNCED);
}

// Both rankings files; an empty path writes no file.
uint16_t rankingsReplaceBoth(DosLock* lock, const Str& plainFile, const Str& ansiFile, const Roster& roster) {
    const Str* paths[2] = {&plainFile, &ansiFile};
    DosFile saved;
    if (lock) dosOpen(saved, ROSTER_FILE, DosMode::read);
    uint16_t err = DOS_OK;
    for (int i = 0; i < 2 && !err; ++i)
        if (!paths[i]->empty()) err = rankingsReplace(lock, saved, paths[i]->view(), roster, i == 1);
    dosClose(saved);
    return err;
}

// The record number of the caller's record in the roster, 0 when it has none.
// The record last read or written is recognised by its bytes; failing that
// (another node or a sysop tool changed it, or the record number came from
// elsewhere), the record number when it still holds the caller's name, and
// last the last record of that name.
std::size_t rosterLocate(const Roster& roster) {
    std::string_view name = game.playerName.view();
    std::size_t index = (rosterState.index && static_cast<uint16_t>(rosterState.index) == game.playerIndex)
                            ? rosterState.index
                            : game.playerIndex;
    bool named = index > 0 && index < roster.size() && nameOf(roster[index]) == name;
    if (rosterState.stored.size() == PLAYER_RECORD_SIZE && nameOf(rosterState.stored) == name) {
        std::string_view stored = rosterState.stored;
        if (named && roster[index] == stored) return index;
        for (std::size_t i = roster.size(); i-- > 1;)
            if (roster[i] == stored) return i;
    }
    return named ? index : rosterFindName(roster, name);
}

void rosterRemember(std::size_t index, std::string_view bytes) {
    rosterState.index = index;
    rosterState.stored.assign(bytes);
    game.playerIndex = static_cast<uint16_t>(index);
}

}  // namespace

void rosterStateInit() { rosterState = RosterState{}; }

PlayerBytes encodePlayer(const PlayerRecord& player) {
    PlayerBytes bytes(PLAYER_RECORD_SIZE, '\0');
    std::memcpy(bytes.data(), &player.name, NAME_BYTES);
    uint32_t score = static_cast<uint32_t>(player.score);
    for (std::size_t i = 0; i < 4; ++i) bytes[SCORE_OFFSET + i] = static_cast<char>(score >> (8 * i));
    bytes[DATE_OFFSET] = static_cast<char>(player.lastPlayed & 0xFF);
    bytes[DATE_OFFSET + 1] = static_cast<char>(player.lastPlayed >> 8);
    return bytes;
}

PlayerRecord decodePlayer(std::string_view bytes) {
    PlayerRecord player;
    std::memcpy(&player.name, bytes.data(), NAME_BYTES);
    player.score = scoreOf(bytes);
    player.lastPlayed = static_cast<uint16_t>(static_cast<uint8_t>(bytes[DATE_OFFSET]) |
                                              static_cast<uint8_t>(bytes[DATE_OFFSET + 1]) << 8);
    return player;
}

PlayerRecord placeholderPlayer() {
    PlayerRecord empty;
    empty.name = "empty";
    return empty;
}

int32_t rosterAddPoints(int32_t score, int64_t points) {
    int64_t sum = int64_t{score} + points;
    sum = std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
    return static_cast<int32_t>(sum);
}

void rosterFromBytes(std::string_view data, Roster& roster) {
    std::size_t whole = data.size() / PLAYER_RECORD_SIZE * PLAYER_RECORD_SIZE;
    roster.bytes.assign(data.substr(0, whole));
}

uint16_t rosterRead(std::string_view fileName, Roster& roster) {
    roster.bytes.clear();
    DosFile f;
    if (uint16_t err = dosOpen(f, fileName, DosMode::read)) return err;
    uint16_t err = rosterReadFrom(f, roster);
    dosClose(f);
    return err;
}

uint16_t rosterWrite(std::string_view fileName, const Roster& roster) {
    dosRemoveStaleCopies(fileName);
    return dosReplaceFile(fileName, roster.bytes.data(), roster.size() * PLAYER_RECORD_SIZE);
}

void sortRoster(Roster& roster, std::size_t* follow) {
    if (roster.size() < 3) return;
    std::size_t n = roster.size() - 1;
    std::vector<int32_t> scores(n);
    std::vector<std::size_t> order(n);  // order[k]: the record that goes to place k
    for (std::size_t i = 0; i < n; ++i) scores[i] = scoreOf(roster[i + 1]);
    std::iota(order.begin(), order.end(), std::size_t{0});
    // An exchange sort that swaps only on a strictly lower score is stable.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return scores[a] > scores[b]; });
    if (follow && *follow >= 1 && *follow <= n)
        *follow = static_cast<std::size_t>(std::find(order.begin(), order.end(), *follow - 1) - order.begin()) + 1;
    // The records move in place, cycle by cycle, through one spare slot.
    char spare[PLAYER_RECORD_SIZE];
    for (std::size_t start = 0; start < n; ++start) {
        if (order[start] == start) continue;
        std::memcpy(spare, roster.slot(start + 1), PLAYER_RECORD_SIZE);
        std::size_t at = start;
        for (;;) {
            std::size_t from = order[at];
            order[at] = at;
            if (from == start) {
                std::memcpy(roster.slot(at + 1), spare, PLAYER_RECORD_SIZE);
                break;
            }
            std::memcpy(roster.slot(at + 1), roster.slot(from + 1), PLAYER_RECORD_SIZE);
            at = from;
        }
    }
}

bool rosterSortedExcept(const Roster& roster, std::size_t skip) {
    bool have = false;
    int32_t previous = 0;
    for (std::size_t i = 1; i < roster.size(); ++i) {
        if (i == skip) continue;
        int32_t score = scoreOf(roster[i]);
        if (have && previous < score) return false;
        previous = score;
        have = true;
    }
    return true;
}

std::size_t rosterPlace(Roster& roster, std::size_t index) {
    const std::size_t n = roster.size();
    if (index == 0 || index >= n) return index;
    const int32_t score = scoreOf(roster[index]);
    std::size_t to = index;
    if (index > 1 && scoreOf(roster[index - 1]) < score) {
        // Up: in front of the first record above with a lower score; equal ones stay in front.
        std::size_t lo = 1, hi = index;
        while (lo < hi) {
            std::size_t mid = lo + (hi - lo) / 2;
            if (scoreOf(roster[mid]) < score) hi = mid; else lo = mid + 1;
        }
        to = lo;
    } else if (index + 1 < n && scoreOf(roster[index + 1]) > score) {
        // Down: behind the last record below with a higher score; equal ones stay behind.
        std::size_t lo = index + 1, hi = n;
        while (lo < hi) {
            std::size_t mid = lo + (hi - lo) / 2;
            if (scoreOf(roster[mid]) > score) lo = mid + 1; else hi = mid;
        }
        to = lo - 1;
    }
    if (to == index) return index;
    char moving[PLAYER_RECORD_SIZE];
    std::memcpy(moving, roster.slot(index), PLAYER_RECORD_SIZE);
    if (to < index)
        std::memmove(roster.slot(to + 1), roster.slot(to), (index - to) * PLAYER_RECORD_SIZE);
    else
        std::memmove(roster.slot(index), roster.slot(index + 1), (to - index) * PLAYER_RECORD_SIZE);
    std::memcpy(roster.slot(to), moving, PLAYER_RECORD_SIZE);
    return to;
}

std::size_t rosterFindName(const Roster& roster, std::string_view name) {
    for (std::size_t i = roster.size(); i-- > 1;)
        if (nameOf(roster[i]) == name) return i;
    return 0;
}

Str dotFill(std::string_view name, int32_t score) {
    Str text;
    for (std::size_t i = name.size(); i + 1 < static_cast<std::size_t>(RANKINGS_SCORE_COLUMN); ++i)
        text.append(static_cast<char>(DOT_FILL_CHAR));
    char digits[16];
    auto end = std::to_chars(digits, digits + sizeof digits, score).ptr;
    text.append(std::string_view(digits, static_cast<std::size_t>(end - digits)));
    return text;
}

void rankingsLines(const Roster& roster, bool ansi, std::size_t from, std::size_t to, std::string& out) {
    // The same text as dotFill, written straight into room made once for the
    // longest lines and cut back to what was written: no per-line strings.
    const std::size_t column = RANKINGS_SCORE_COLUMN - 1;
    const std::size_t start = out.size();
    out.resize(start + (to > from ? to - from : 0) * RANKINGS_LINE_MAX);
    char* p = out.data() + start;
    auto put = [&p](std::string_view text) {
        std::memcpy(p, text.data(), text.size());
        p += text.size();
    };
    for (std::size_t i = from; i < to; ++i) {
        std::string_view name = nameOf(roster[i]);
        if (ansi) put(ANSI_NAME);
        // A name is data: its control characters (in names stored before they
        // were filtered too) are shown as ".", as controlsAsDots does.
        char* shown = p;
        put(name);
        for (char* c = shown; c < p; ++c)
            if (static_cast<uint8_t>(*c) < 32 || *c == 127) *c = '.';
        if (ansi) put(ANSI_SCORE);
        if (name.size() < column) {
            std::memset(p, DOT_FILL_CHAR, column - name.size());
            p += column - name.size();
        }
        p = std::to_chars(p, p + 11, scoreOf(roster[i])).ptr;
        put("\r\n");
    }
    out.resize(static_cast<std::size_t>(p - out.data()));
}

void rankingsTexts(const Roster& roster, std::string& plain, std::string& ansi) {
    const std::string heading = " NAME" + std::string(RANKINGS_SCORE_COLUMN - 6, ' ') + "SCORE";
    std::size_t players = roster.empty() ? 0 : roster.size() - 1;
    plain.clear();
    ansi.clear();
    plain.reserve(heading.size() + 14 + players * RANKINGS_LINE_MAX);
    ansi.reserve(heading.size() + 14 + players * RANKINGS_LINE_MAX);
    plain.append(heading).append("\r\n \r\n");
    ansi.append(ANSI_HEADING).append(heading).append("\r\n \r\n");
    rankingsLines(roster, false, 1, roster.size(), plain);
    rankingsLines(roster, true, 1, roster.size(), ansi);
}

void findOrAddPlayer() {
    DosLock lock;
    rosterLock(lock);
    if (!dosFileExists(ROSTER_FILE)) {
        // Created only while still missing: never over a roster another node just made.
        Roster created;
        created.push_back(encodePlayer(placeholderPlayer()));
        rosterCommit(lock, DosFile{}, created);
    }
    dosUnlock(lock);

    clearDisplay();
    for (int i = 0; i < 3; ++i) putLine(" ");
    setTextColour(13);
    putText("  Getting Player Information...");
    consoleDelay(NOTICE_PAUSE_MS);

    Roster roster;
    DosFile read;
    rosterLock(lock);
    rosterLoad(lock, roster, read);
    dosClose(read);
    dosUnlock(lock);
    for (std::size_t i = 1; i < roster.size(); ++i) putText(".");
    putLine(".");
    std::size_t index = rosterFindName(roster, game.playerName);

    if (index == 0) {
        putLine(" ");
        putLine(" ");
        setTextColour(11);
        putLine("  You're New to This Game!");
        setTextColour(10);
        putLine("  Adding You to The Players List...");
        consoleDelay(NOTICE_PAUSE_MS);
        // Another node may have added the same caller meanwhile: search again under the lock.
        for (bool added = false; !added;) {
            rosterLock(lock);
            rosterLoad(lock, roster, read);
            index = rosterFindName(roster, game.playerName);
            added = true;
            if (index == 0) {
                PlayerRecord newcomer;
                newcomer.name = game.playerName;
                newcomer.score = 0;
                newcomer.lastPlayed = static_cast<uint16_t>(dateCode() - 1);  // not refused today
                index = roster.size();
                roster.push_back(encodePlayer(newcomer));
                added = rosterCommit(lock, read, roster);
            }
            dosClose(read);
            dosUnlock(lock);
        }
    }
    rosterRemember(index, roster[index]);
    game.currentPlayer = decodePlayer(roster[index]);
}

void checkDailyLimit() {
    if (dateCode() == game.currentPlayer.lastPlayed) {
        clearDisplay();
        setTextColour(12);
        putLine("                     You Have Already Played Today!");
        putLine(" ");
        setTextColour(11);
        putLine("                     Try Your Skill Again Tomorrow!");
        consoleDelay(NOTICE_PAUSE_MS);
        if (!(game.playerName == game.settings.exemptPlayerName)) game.quitRequested = true;
    }
    // A visit allowed no questions ends before the menu.
    if (game.questionsLeft == 0) game.quitRequested = true;
}

void writeRankings(const Roster& roster) {
    if (uint16_t err = rankingsWrite(game.settings.rankingsTextFile, game.settings.rankingsAnsiFile, roster))
        runtimeError(err);
}

uint16_t rankingsWrite(const Str& plainFile, const Str& ansiFile, const Roster& roster) {
    return rankingsReplaceBoth(nullptr, plainFile, ansiFile, roster);
}

void savePlayer() {
    PlayerRecord copy = game.currentPlayer;
    copy.lastPlayed = dateCode();
    const PlayerBytes record = encodePlayer(copy);

    // When another node got in through a deleted lock file and saved first, the
    // work is done again from the roster as it then stands, which finds this
    // caller's record by its bytes and so never doubles it.
    for (;;) {
        DosLock lock;
        rosterLock(lock);
        Roster& roster = rosterState.block;
        DosFile read;
        rosterLoad(lock, roster, read);
        std::size_t index = rosterLocate(roster);
        if (index == 0) {
            index = roster.size();
            roster.push_back(record);
        } else {
            std::memcpy(roster.slot(index), record.data(), PLAYER_RECORD_SIZE);
        }
        // A roster sorted on disk takes one move; one edited by hand is sorted whole.
        if (rosterSortedExcept(roster, index))
            index = rosterPlace(roster, index);
        else
            sortRoster(roster, &index);
        bool committed = rosterCommit(lock, read, roster);
        dosClose(read);
        if (!committed) {
            dosUnlock(lock);
            continue;
        }
        rosterRemember(index, record);
        if (uint16_t err = rankingsReplaceBoth(&lock, game.settings.rankingsTextFile,
                                               game.settings.rankingsAnsiFile, roster))
            rosterFail(lock, err);
        dosUnlock(lock);
        return;
    }
}
