// game/roster.cpp -- the player roster. The roster is read whole under its lock
// into one block of fixed slots, changed, and replaced atomically; a commit
// checks first that the file is still the one read and the lock still held.
#include "game/roster.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>

#include "platform/board/program.h"

namespace {

constexpr std::size_t NAME_BYTES = 256;
constexpr std::size_t SCORE_OFFSET = PLAYER_SCORE_OFFSET;
constexpr std::size_t DATE_OFFSET = 260;

// The whole file open as f, in one read into a block of its size with room for one more record.
uint16_t rosterReadFrom(DosFile& f, Roster& roster) {
    uint32_t size = 0;
    uint16_t err = dosSize(f, size);
    // A roster beyond what the door holds in memory ends the visit with a
    // run-time error, not with the memory exhausted.
    if (!err && size / PLAYER_RECORD_SIZE > ROSTER_MAX_PLAYERS + 1) err = DOS_NOT_ENOUGH_MEMORY;
    std::size_t got = 0;
    if (!err) {
        roster.bytes.reserve(size + PLAYER_RECORD_SIZE);
        if (roster.bytes.size() >= size) {
            // A block kept from an earlier read is read over in place.
            roster.bytes.resize(size);
            err = dosRead(f, roster.bytes.data(), size, got);
        } else {
            // A new block is filled as it is read, never zeroed first.
            roster.bytes.clear();
            char chunk[65536];
            for (std::size_t n = 1; !err && n && roster.bytes.size() < size;) {
                err = dosRead(f, chunk,
                              std::min<std::size_t>(sizeof chunk, size - roster.bytes.size()), n);
                roster.bytes.append(chunk, err ? 0 : n);
            }
            got = roster.bytes.size();
        }
    }
    roster.bytes.resize(err ? 0 : got / PLAYER_RECORD_SIZE * PLAYER_RECORD_SIZE);
    return err;
}

}  // namespace

PlayerBytes encodePlayer(const PlayerRecord& player) {
    PlayerBytes bytes(PLAYER_RECORD_SIZE, '\0');
    std::memcpy(bytes.data(), &player.name, NAME_BYTES);
    uint32_t score = static_cast<uint32_t>(player.score);
    for (std::size_t i = 0; i < 4; ++i)
        bytes[SCORE_OFFSET + i] = static_cast<char>(score >> (8 * i));
    bytes[DATE_OFFSET] = static_cast<char>(player.lastPlayed & 0xFF);
    bytes[DATE_OFFSET + 1] = static_cast<char>(player.lastPlayed >> 8);
    return bytes;
}

PlayerRecord decodePlayer(std::string_view bytes) {
    PlayerRecord player;
    std::memcpy(&player.name, bytes.data(), NAME_BYTES);
    player.score = rosterRecordScore(bytes);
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
    sum = std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(),
                              std::numeric_limits<int32_t>::max());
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
    for (std::size_t i = 0; i < n; ++i) scores[i] = rosterRecordScore(roster[i + 1]);
    std::iota(order.begin(), order.end(), std::size_t{0});
    // An exchange sort that swaps only on a strictly lower score is stable.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return scores[a] > scores[b]; });
    if (follow && *follow >= 1 && *follow <= n)
        *follow = static_cast<std::size_t>(std::find(order.begin(), order.end(), *follow - 1) -
                                           order.begin()) +
                  1;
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
        int32_t score = rosterRecordScore(roster[i]);
        if (have && previous < score) return false;
        previous = score;
        have = true;
    }
    return true;
}

std::size_t rosterPlace(Roster& roster, std::size_t index) {
    const std::size_t n = roster.size();
    if (index == 0 || index >= n) return index;
    const int32_t score = rosterRecordScore(roster[index]);
    std::size_t to = index;
    if (index > 1 && rosterRecordScore(roster[index - 1]) < score) {
        // Up: in front of the first record above with a lower score; equal ones stay in front.
        std::size_t lo = 1, hi = index;
        while (lo < hi) {
            std::size_t mid = lo + (hi - lo) / 2;
            if (rosterRecordScore(roster[mid]) < score) hi = mid;
            else lo = mid + 1;
        }
        to = lo;
    } else if (index + 1 < n && rosterRecordScore(roster[index + 1]) > score) {
        // Down: behind the last record below with a higher score; equal ones stay behind.
        std::size_t lo = index + 1, hi = n;
        while (lo < hi) {
            std::size_t mid = lo + (hi - lo) / 2;
            if (rosterRecordScore(roster[mid]) > score) lo = mid + 1;
            else hi = mid;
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
        if (rosterRecordName(roster[i]) == name) return i;
    return 0;
}

void rosterFail(DosLock& lock, uint16_t err) {
    dosUnlock(lock);
    runtimeError(err);
}

void rosterLock(DosLock& lock) {
    if (uint16_t err = dosLock(lock, ROSTER_FILE)) runtimeError(err);
}

void rosterLoad(DosLock& lock, Roster& roster, DosFile& read, DosFileStamp* stamp,
                const DosFileStamp* kept) {
    uint16_t err = dosOpen(read, ROSTER_FILE, DosMode::read);
    DosFileStamp seen;
    if (!err) err = dosStamp(read, seen);
    if (stamp) *stamp = seen;
    const bool same = !err && kept && dosSameStamp(seen, *kept) && roster.bytes.size() == seen.size;
    if (!err && !same) err = rosterReadFrom(read, roster);
    if (err) {
        dosClose(read);
        rosterFail(lock, err);
    }
    if (roster.empty()) roster.push_back(encodePlayer(placeholderPlayer()));
}

// A lock file deleted meanwhile (a clean-up script) may have let another node
// in, so the lock is then taken again and both are checked once more; a roster
// replaced meanwhile means the change no longer applies.
bool rosterStillHeld(DosLock& lock, const DosFile& read) {
    for (;;) {
        if (!dosStillNames(ROSTER_FILE, read)) return false;
        if (dosLockHeld(lock)) return true;
        dosUnlock(lock);
        rosterLock(lock);
    }
}

bool rosterCommit(DosLock& lock, const DosFile& read, const Roster& roster,
                  DosFileStamp* committed) {
    dosRemoveStaleCopies(ROSTER_FILE);
    DosReplacement r;
    if (uint16_t err = dosReplaceBegin(r, ROSTER_FILE)) rosterFail(lock, err);
    dosReplaceWrite(r, roster.bytes.data(), roster.size() * PLAYER_RECORD_SIZE);
    if (committed) {
        dosReplaceSetModified(r, dosClockNs());
        if (dosReplaceStamp(r, *committed)) *committed = DosFileStamp{};
    }
    dosReplaceFlush(r);  // the flush ahead of the check keeps the check right before the rename
    // The roster read is itself locked from the last check to the rename: a lock
    // file deleted meanwhile can let two nodes past the check, and only the first
    // of them may replace what both read (the other's change would be lost).
    if (!rosterStillHeld(lock, read) || !dosHoldWhileNamed(read, ROSTER_FILE)) {
        dosReleaseHold(read);
        dosReplaceAbort(r);
        return false;
    }
    uint16_t err = dosReplaceCommit(r);
    dosReleaseHold(read);
    if (err) rosterFail(lock, err);
    return true;
}
