// game/roster.cpp -- the player roster and the rankings files. The roster is
// read whole under its lock, changed and sorted in memory, and replaced
// atomically; the rankings files are replaced under the same lock, so another
// node never sees them half-written.
#include "game/roster.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "console/console.h"
#include "door/output.h"
#include "game/game_state.h"
#include "platform/services/dosfile.h"
#include "platform/board/program.h"

namespace {

constexpr std::size_t NAME_BYTES = 256;
constexpr std::size_t SCORE_OFFSET = 256;
constexpr std::size_t DATE_OFFSET = 260;
constexpr uint32_t NOTICE_PAUSE_MS = 2000;
constexpr const char* ANSI_HEADING = "\x1b[0;1;33m";
constexpr const char* ANSI_NAME = "\x1b[0;1;32m";
constexpr const char* ANSI_SCORE = "\x1b[0;1;37m";

int32_t scoreOf(std::string_view bytes) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(bytes[SCORE_OFFSET + i]);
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

// The roster under the lock; a file without even record 0 gets it back.
void rosterLoad(DosLock& lock, std::vector<PlayerBytes>& records) {
    if (uint16_t err = rosterRead(ROSTER_FILE, records)) rosterFail(lock, err);
    if (records.empty()) records.push_back(encodePlayer(placeholderPlayer()));
}

// Both rankings files of the settings replaced from the records.
uint16_t rankingsReplace(const std::vector<PlayerBytes>& records) {
    return rankingsWrite(game.settings.rankingsTextFile, game.settings.rankingsAnsiFile, records);
}

}  // namespace

uint16_t rankingsWrite(const Str& plainFile, const Str& ansiFile, const std::vector<PlayerBytes>& records) {
    std::string plain, ansi;
    rankingsTexts(records, plain, ansi);
    const Str* paths[2] = {&plainFile, &ansiFile};
    const std::string* texts[2] = {&plain, &ansi};
    for (int i = 0; i < 2; ++i) {
        if (paths[i]->empty()) continue;
        dosRemoveStaleCopies(paths[i]->view());
        if (uint16_t err = dosReplaceFile(paths[i]->view(), texts[i]->data(), texts[i]->size()))
            return err;
    }
    return DOS_OK;
}

PlayerBytes encodePlayer(const PlayerRecord& player) {
    PlayerBytes bytes(PLAYER_RECORD_SIZE, '\0');
    std::memcpy(bytes.data(), &player.name, NAME_BYTES);
    uint32_t score = static_cast<uint32_t>(player.score);
    for (int i = 0; i < 4; ++i) bytes[SCORE_OFFSET + i] = static_cast<char>(score >> (8 * i));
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

void rosterFromBytes(std::string_view data, std::vector<PlayerBytes>& records) {
    records.clear();
    std::size_t count = data.size() / PLAYER_RECORD_SIZE;
    records.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        records.emplace_back(data.substr(i * PLAYER_RECORD_SIZE, PLAYER_RECORD_SIZE));
}

uint16_t rosterRead(std::string_view fileName, std::vector<PlayerBytes>& records) {
    records.clear();
    std::string data;
    if (uint16_t err = dosReadFile(fileName, data)) return err;
    rosterFromBytes(data, records);
    return DOS_OK;
}

uint16_t rosterWrite(std::string_view fileName, const std::vector<PlayerBytes>& records) {
    std::string data;
    data.reserve(records.size() * PLAYER_RECORD_SIZE);
    for (const PlayerBytes& r : records) data += r;
    dosRemoveStaleCopies(fileName);
    return dosReplaceFile(fileName, data.data(), data.size());
}

void sortRoster(std::vector<PlayerBytes>& records) {
    if (records.size() < 3) return;
    std::size_t n = records.size() - 1;
    std::vector<int32_t> scores(n);
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) scores[i] = scoreOf(records[i + 1]);
    std::iota(order.begin(), order.end(), std::size_t{0});
    // An exchange sort that swaps only on a strictly lower score is stable.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return scores[a] > scores[b]; });
    std::vector<PlayerBytes> sorted;
    sorted.reserve(records.size());
    sorted.push_back(std::move(records[0]));
    for (std::size_t i : order) sorted.push_back(std::move(records[i + 1]));
    records = std::move(sorted);
}

std::size_t rosterFindName(const std::vector<PlayerBytes>& records, std::string_view name) {
    for (std::size_t i = records.size(); i-- > 1;)
        if (nameOf(records[i]) == name) return i;
    return 0;
}

Str dotFill(std::string_view name, int32_t score) {
    Str text;
    for (int i = static_cast<int>(name.size()); i < RANKINGS_SCORE_COLUMN - 1; ++i)
        text.append(static_cast<char>(DOT_FILL_CHAR));
    text.append(std::to_string(score));
    return text;
}

void rankingsTexts(const std::vector<PlayerBytes>& records, std::string& plain, std::string& ansi) {
    const std::string heading = " NAME" + std::string(RANKINGS_SCORE_COLUMN - 6, ' ') + "SCORE";
    plain = heading + "\r\n \r\n";
    ansi = ANSI_HEADING + heading + "\r\n \r\n";
    for (std::size_t i = 1; i < records.size(); ++i) {
        std::string_view name = nameOf(records[i]);
        Str fill = dotFill(name, scoreOf(records[i]));
        plain.append(name).append(fill.view()).append("\r\n");
        ansi.append(ANSI_NAME).append(name).append(ANSI_SCORE).append(fill.view()).append("\r\n");
    }
}

void findOrAddPlayer() {
    DosLock lock;
    rosterLock(lock);
    if (!dosFileExists(ROSTER_FILE)) {
        if (uint16_t err = rosterWrite(ROSTER_FILE, {encodePlayer(placeholderPlayer())}))
            rosterFail(lock, err);
    }
    dosUnlock(lock);

    clearDisplay();
    for (int i = 0; i < 3; ++i) putLine(" ");
    setTextColour(13);
    putText("  Getting Player Information...");
    consoleDelay(NOTICE_PAUSE_MS);

    std::vector<PlayerBytes> records;
    rosterLock(lock);
    rosterLoad(lock, records);
    dosUnlock(lock);
    for (std::size_t i = 1; i < records.size(); ++i) putText(".");
    putLine(".");
    std::size_t index = rosterFindName(records, game.playerName);

    if (index == 0) {
        putLine(" ");
        putLine(" ");
        setTextColour(11);
        putLine("  You're New to This Game!");
        setTextColour(10);
        putLine("  Adding You to The Players List...");
        consoleDelay(NOTICE_PAUSE_MS);
        // Another node may have added the same caller meanwhile: search again under the lock.
        rosterLock(lock);
        rosterLoad(lock, records);
        index = rosterFindName(records, game.playerName);
        if (index == 0) {
            PlayerRecord added;
            added.name = game.playerName;
            added.score = 0;
            added.lastPlayed = static_cast<uint16_t>(dateCode() - 1);  // not refused today
            index = records.size();
            records.push_back(encodePlayer(added));
            if (uint16_t err = rosterWrite(ROSTER_FILE, records)) rosterFail(lock, err);
        }
        dosUnlock(lock);
    }
    game.playerIndex = static_cast<uint16_t>(index);
    game.currentPlayer = decodePlayer(records[index]);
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

void relocatePlayer(const std::vector<PlayerBytes>& records) {
    std::size_t found = rosterFindName(records, game.playerName);
    if (found) game.playerIndex = static_cast<uint16_t>(found);
}

void writeRankings(const std::vector<PlayerBytes>& records) {
    if (uint16_t err = rankingsReplace(records)) runtimeError(err);
}

void savePlayer() {
    PlayerRecord copy = game.currentPlayer;
    copy.lastPlayed = dateCode();

    DosLock lock;
    rosterLock(lock);
    std::vector<PlayerBytes> records;
    rosterLoad(lock, records);
    // Another node may have sorted the roster since this caller's record was
    // read: the record is found again by name before it is written.
    // Beyond 65,535 records the 16-bit record number no longer fits; the search by
    // name keeps the save right there too.
    std::size_t index = game.playerIndex;
    if (index == 0 || index >= records.size() || nameOf(records[index]) != game.playerName.view())
        index = rosterFindName(records, game.playerName);
    if (index == 0) {
        index = records.size();
        records.emplace_back();
    }
    records[index] = encodePlayer(copy);
    game.playerIndex = static_cast<uint16_t>(index);
    if (records.size() > 2) {
        sortRoster(records);
        relocatePlayer(records);
    }
    if (uint16_t err = rosterWrite(ROSTER_FILE, records)) rosterFail(lock, err);
    if (uint16_t err = rankingsReplace(records)) rosterFail(lock, err);
    dosUnlock(lock);
}
