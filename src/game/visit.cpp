// game/visit.cpp -- the caller's visit against the roster: the search with its
// screens, the once-a-day rule, and the save, which finds the caller's own
// record again (by its bytes, among several of the same name) and keeps both
// rankings files in step under the roster's lock.
#include "game/visit.h"

#include <cstring>

#include "console/console.h"
#include "door/output.h"
#include "game/game_state.h"
#include "game/rankings.h"
#include "game/roster.h"
#include "platform/services/dosfile.h"

namespace {

constexpr uint32_t NOTICE_PAUSE_MS = 2000;

// Which record this visit last read or wrote, and its bytes as they stood then:
// the caller's own record, told apart from another record of the same name.
struct VisitState {
    std::size_t index = 0;  // record number (game.playerIndex is its 16-bit view)
    PlayerBytes stored;     // empty when not known
    int32_t counted = 0;    // game.currentPlayer.score as far as stored already holds it
    // The block the roster is read into, kept from save to save: a block of a
    // big roster given back and taken anew costs fresh zeroed pages every time.
    // While the roster is still the file this visit committed last (committed),
    // the block holds its bytes and the next save does not read it again.
    Roster block;
    DosFileStamp committed;
    // Where a line of the block's rankings starts (RankingsChange), while the block is kept.
    std::size_t anchorLine = 0;
    uint64_t anchorBytes = 0;
};
VisitState visitState;

// The record number of the caller's record in the roster, 0 when it has none.
// The record last read or written is recognised by its bytes; failing that
// (another node or a sysop tool changed it, or the record number came from
// elsewhere), the record number when it still holds the caller's name, and
// last the last record of that name.
std::size_t visitLocate(const Roster& roster) {
    std::string_view name = game.playerName.view();
    std::size_t index =
        (visitState.index && static_cast<uint16_t>(visitState.index) == game.playerIndex)
            ? visitState.index
            : game.playerIndex;
    bool named = index > 0 && index < roster.size() && rosterRecordName(roster[index]) == name;
    if (visitState.stored.size() == PLAYER_RECORD_SIZE &&
        rosterRecordName(visitState.stored) == name) {
        std::string_view stored = visitState.stored;
        if (named && roster[index] == stored) return index;
        for (std::size_t i = roster.size(); i-- > 1;)
            if (roster[i] == stored) return i;
    }
    return named ? index : rosterFindName(roster, name);
}

void visitRemember(std::size_t index, std::string_view bytes, int32_t counted) {
    visitState.index = index;
    visitState.stored.assign(bytes);
    visitState.counted = counted;
    game.playerIndex = static_cast<uint16_t>(index);
}

// The caller's record as a save writes it over stored, the record as it stands
// on disk under the lock (empty when there is none). The same player may be
// playing on another node, which saves its own points meanwhile, so the save
// adds to stored what this visit changed since it last read or wrote the
// record: the points earned since then, and today's date. A visit that never
// read this caller's record writes its own copy.
PlayerBytes visitRecord(std::string_view stored) {
    PlayerRecord record = game.currentPlayer;
    bool known = visitState.stored.size() == PLAYER_RECORD_SIZE &&
                 rosterRecordName(visitState.stored) == game.playerName.view();
    if (!stored.empty() && known) {
        record = decodePlayer(stored);
        record.score =
            rosterAddPoints(record.score, int64_t{game.currentPlayer.score} - visitState.counted);
    }
    record.lastPlayed = dateCode();
    return encodePlayer(record);
}

}  // namespace

void visitStateInit() { visitState = VisitState{}; }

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
    game.currentPlayer = decodePlayer(roster[index]);
    visitRemember(index, roster[index], game.currentPlayer.score);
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

void savePlayer() {
    // When another node got in through a deleted lock file and saved first, the
    // work is done again from the roster as it then stands, which finds this
    // caller's record by its bytes and so never doubles it.
    for (;;) {
        DosLock lock;
        rosterLock(lock);
        Roster& roster = visitState.block;
        DosFile read;
        DosFileStamp stamp;
        const DosFileStamp kept = visitState.committed;
        rosterLoad(lock, roster, read, &stamp, &kept);
        visitState.committed = DosFileStamp{};  // the block is changed from here on
        // Whole records only, record 0 included: anything else is written anew.
        const bool whole = stamp.size == roster.bytes.size();
        std::size_t index = visitLocate(roster);
        const PlayerBytes record = visitRecord(index ? roster[index] : std::string_view());
        RankingsChange change;
        change.before = stamp.modifiedNs;
        if (dosSameStamp(stamp, kept)) {
            change.anchorLine = visitState.anchorLine;
            change.anchorBytes = visitState.anchorBytes;
        }
        change.from = index;
        if (index == 0) {
            index = roster.size();
            roster.push_back(record);
        } else {
            change.old.assign(roster[index]);
            std::memcpy(roster.slot(index), record.data(), PLAYER_RECORD_SIZE);
        }
        // A roster sorted on disk takes one move; one edited by hand is sorted whole.
        // The roster a save left (this node's last commit, or any whose mark a
        // rankings file carries) stands sorted.
        change.known = dosSameStamp(stamp, kept) ||
                       rankingsCarry(game.settings.rankingsTextFile, game.settings.rankingsAnsiFile,
                                     stamp.modifiedNs) ||
                       rosterSortedExcept(roster, index);
        if (change.known) index = rosterPlace(roster, index);
        else sortRoster(roster, &index);
        change.to = index;
        // A save that would write the bytes already stored writes nothing, rankings included.
        if (whole && change.known && change.from == index && change.old == record) {
            dosClose(read);
            if (dosSameStamp(stamp, kept))
                visitState.committed = kept;  // the block is the file still
            visitRemember(index, record, game.currentPlayer.score);
            dosUnlock(lock);
            return;
        }
        DosFileStamp committed;
        bool done = rosterCommit(lock, read, roster, &committed);
        dosClose(read);
        if (!done) {
            dosUnlock(lock);
            continue;
        }
        visitState.committed = committed;
        change.after = committed.modifiedNs;
        visitRemember(index, record, game.currentPlayer.score);
        if (uint16_t err = rankingsTryWriteLocked(lock, game.settings.rankingsTextFile,
                                                  game.settings.rankingsAnsiFile, roster, change))
            rosterFail(lock, err);
        visitState.anchorLine = change.anchorLine;
        visitState.anchorBytes = change.anchorBytes;
        dosUnlock(lock);
        return;
    }
}
