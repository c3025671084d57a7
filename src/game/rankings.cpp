// game/rankings.cpp -- the rankings texts and files. After a save, under the
// roster's lock, a rankings file that still shows the roster as read (it
// carries that roster's mark as its modification time) is brought up to date
// in place: only the lines between the caller's old and new places are
// written, in one write after the bytes there are checked against what they
// must hold, when together they keep their length. Any other change (a score
// with one more digit, a player added) and any other file is written whole
// from the roster block and replaced
// atomically. Either way an older save never overwrites a newer one's rankings.
// A node showing a file while another patches it may see one page with a line
// from before the patch beside one from after; the next look is whole again.
#include "game/rankings.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "game/game_state.h"
#include "platform/board/program.h"

namespace {

constexpr std::string_view ANSI_HEADING = "\x1b[0;1;33m";
constexpr std::string_view ANSI_NAME = "\x1b[0;1;32m";
constexpr std::string_view ANSI_SCORE = "\x1b[0;1;37m";
// A file written whole goes in pieces of this many records, so a save holds no
// more than the roster itself and one such piece (a whole rewrite is rare: the
// rankings of a roster some other program wrote).
constexpr std::size_t RANKINGS_PIECE_RECORDS = 256;
// The heading and the blank line that open both files (the ANSI one after its colour).
constexpr std::string_view RANKINGS_HEADING =
    " NAME                                   SCORE\r\n \r\n";
// Dots fill a name to this column.
constexpr std::size_t RANKINGS_DOT_COLUMN = RANKINGS_SCORE_COLUMN - 1;
// A longest line: both colours, a 255-character name, a score of 11 characters, CR LF.
constexpr std::size_t RANKINGS_LINE_MAX = 9 + 255 + 9 + 11 + 2;
// The rankings files are rebuilt from the roster at every save, and a crash can at
// worst leave one of them empty until the next save; they skip the flushes that
// the roster itself keeps (measured: the two extra flushes cost a save about 40 %
// at 1,000 players and 10 % at 10,000).
constexpr bool RANKINGS_SYNCED = false;

// A rankings file that became something the door does not write (a device, a
// FIFO, another user's link) since the start: that file is left alone and the
// visit plays on, as for a rankings path refused at the start.
uint16_t rankingsRefusalSkipped(uint16_t err, std::string_view path) {
    if (err != DOS_ACCESS_DENIED || dosRefusalText().empty()) return err;
    programReport("rankings file " + std::string(path) + " not written: " + dosRefusalText());
    return DOS_OK;
}

std::size_t headingBytes(bool ansi) {
    return (ansi ? ANSI_HEADING.size() : 0) + RANKINGS_HEADING.size();
}

// The length of one record's plain rankings line, without writing it (an ANSI
// line has both colours besides).
std::size_t lineBytes(std::string_view record) {
    const int64_t score = rosterRecordScore(record);
    std::size_t digits = score < 0 ? 2 : 1;
    for (int64_t left = score < 0 ? -score : score; left >= 10; left /= 10) ++digits;
    return std::max(rosterRecordName(record).size(), RANKINGS_DOT_COLUMN) + digits + 2;
}
constexpr std::size_t ANSI_LINE_EXTRA = ANSI_NAME.size() + ANSI_SCORE.size();

// The lines a change touched, first..last of the new roster: the caller's old
// and new places and every record between, which moved one place (to the end
// for a record added); the others kept their places.
struct ChangedLines {
    std::size_t first = 0, last = 0;
    // Where they start, counted over the side of the file that holds fewer
    // lines: the plain bytes and the lines before first, or after last.
    bool fromFront = true;
    uint64_t plainBytes = 0;
    std::size_t lines = 0;
    uint64_t bytes(bool ansi) const {
        return plainBytes + (ansi ? ANSI_LINE_EXTRA * lines : 0) +
               (fromFront ? headingBytes(ansi) : 0);
    }
};

// Record i of the roster as it was read, from the new roster and the change.
std::string_view recordBefore(const Roster& roster, const RankingsChange& change, std::size_t i) {
    if (change.from == 0)
        return roster[i < change.to ? i : i + 1];  // the added record was not there
    if (i == change.from) return change.old;
    if (change.to < change.from && i >= change.to && i < change.from) return roster[i + 1];
    if (change.to > change.from && i > change.from && i <= change.to) return roster[i - 1];
    return roster[i];
}

ChangedLines changedLines(const Roster& roster, RankingsChange& change) {
    ChangedLines c;
    const std::size_t n = roster.size() - 1;
    c.first = change.from ? std::min(change.from, change.to) : change.to;
    c.last = change.from ? std::max(change.from, change.to) : n;
    c.lines = c.first - 1;
    const std::size_t anchor = change.anchorLine;
    const std::size_t fromAnchor =
        anchor ? (anchor > c.first ? anchor - c.first : c.first - anchor) : SIZE_MAX;
    const std::size_t before =
        roster.size() - (change.from ? 1 : 2);  // records in the roster as read
    if (anchor && anchor <= before + 1 && fromAnchor <= std::min(c.first - 1, n - c.last)) {
        // Counted from the known line, over lines that stand in front of first in
        // both rosters, or back over lines of the roster as read.
        c.plainBytes = change.anchorBytes;
        for (std::size_t i = anchor; i < c.first; ++i) c.plainBytes += lineBytes(roster[i]);
        for (std::size_t i = c.first; i < anchor; ++i)
            c.plainBytes -= lineBytes(recordBefore(roster, change, i));
    } else {
        c.fromFront = c.first - 1 <= n - c.last;
        const std::size_t begin = c.fromFront ? 1 : c.last + 1, end = c.fromFront ? c.first : n + 1;
        for (std::size_t i = begin; i < end; ++i) c.plainBytes += lineBytes(roster[i]);
        c.lines = end - begin;
    }
    change.anchorLine = c.fromFront ? c.first : 0;
    change.anchorBytes = c.fromFront ? c.plainBytes : 0;
    return c;
}

// One rankings file replaced from the records, written piece by piece. With a
// lock, the file is left to the node that replaced the roster (open as saved)
// after this one, if any: its rankings are newer. A mark other than 0 becomes
// the new file's modification time.
uint16_t rankingsReplace(DosLock* lock, const DosFile& saved, std::string_view path,
                         const Roster& roster, bool ansi, int64_t mark) {
    dosRemoveStaleCopies(path);
    DosReplacement r;
    if (uint16_t err = dosReplaceBegin(r, path)) return rankingsRefusalSkipped(err, path);
    std::string piece;
    piece.reserve(RANKINGS_PIECE_RECORDS * RANKINGS_LINE_MAX + 64);
    if (ansi) piece.append(ANSI_HEADING);
    piece.append(RANKINGS_HEADING);
    for (std::size_t from = 1; from < roster.size(); from += RANKINGS_PIECE_RECORDS) {
        rankingsLines(roster, ansi, from, std::min(roster.size(), from + RANKINGS_PIECE_RECORDS),
                      piece);
        dosReplaceWrite(r, piece.data(), piece.size());
        piece.clear();
    }
    if (!piece.empty()) dosReplaceWrite(r, piece.data(), piece.size());
    if (mark) dosReplaceSetModified(r, mark);
    if (lock && !rosterStillHeld(*lock, saved)) {
        dosReplaceAbort(r);
        return DOS_OK;
    }
    return rankingsRefusalSkipped(dosReplaceCommit(r, RANKINGS_SYNCED), path);
}

// Brings the file at path up to date in place when it still shows the roster
// as read: True when done (or when this node's rankings are no longer the
// newest); false when the file must be written whole instead.
//
// What it relies on: a file whose modification time is the mark of the roster
// as read holds exactly that roster's rankings. Only this function and
// rankingsReplace set the mark, and only once the file's text is whole; any
// other write (another program, a writer killed half-way) sets the clock's own
// time, which never equals a mark. The lines it rewrites are checked first
// against what that roster makes of them, and the file must be a regular file
// of one name that is not the roster itself.
bool rankingsPatch(DosLock& lock, const DosFile& saved, std::string_view path, const Roster& roster,
                   bool ansi, const RankingsChange& change, const ChangedLines& lines) {
    if (!dosFileExists(path)) return false;
    DosFile f;
    if (dosOpen(f, path, DosMode::readWrite)) return false;
    DosFileStamp stamp, rosterStamp;
    bool fits = !dosStamp(f, stamp) && !dosStamp(saved, rosterStamp) && stamp.regular &&
                stamp.links == 1 &&
                !(stamp.device == rosterStamp.device && stamp.inode == rosterStamp.inode) &&
                stamp.modifiedNs == change.before;
    const std::size_t first = lines.first, last = lines.last;
    std::string before, after;
    if (fits) {
        // The same lines as they stood: the caller's old record in its old place
        // and the others one place off (the added record was in none of them).
        if (change.from == 0 || change.to <= change.from) {
            rankingsLines(roster, ansi, first + 1, last + 1, before);
            if (change.from) rankingsLine(change.old, ansi, before);
        } else {
            rankingsLine(change.old, ansi, before);
            rankingsLines(roster, ansi, first, last, before);
        }
        rankingsLines(roster, ansi, first, last + 1, after);
    }
    uint64_t at = 0;
    if (fits && lines.fromFront) {
        at = lines.bytes(ansi);
        fits = at + before.size() <= stamp.size;
    } else if (fits) {
        fits = stamp.size >= headingBytes(ansi) + before.size() + lines.bytes(ansi);
        at = fits ? stamp.size - lines.bytes(ansi) - before.size() : 0;
    }
    // Lines of another length would move the rest of the file: that goes whole,
    // so that a write in place is always one write of as many bytes as it replaces.
    fits = fits && after.size() == before.size();
    std::string stored;
    if (fits) {
        stored.resize(before.size());
        fits = !dosReadAt(f, static_cast<uint32_t>(at), stored.data(), stored.size()) &&
               stored == before;
    }
    if (!fits) {
        dosClose(f);
        return false;
    }
    if (!rosterStillHeld(lock, saved)) {
        dosClose(f);
        return true;
    }
    uint16_t err = DOS_OK;
    if (after != before) err = dosWriteAt(f, static_cast<uint32_t>(at), after.data(), after.size());
    if (!err) err = dosSetModified(f, change.after);
    dosClose(f);
    return !err;
}

// Both rankings files; an empty path writes no file.
uint16_t rankingsReplaceBoth(DosLock* lock, const Str& plainFile, const Str& ansiFile,
                             const Roster& roster, RankingsChange* change) {
    const Str* paths[2] = {&plainFile, &ansiFile};
    DosFile saved;
    if (lock) dosOpen(saved, ROSTER_FILE, DosMode::read);
    const std::size_t n = roster.empty() ? 0 : roster.size() - 1;
    const bool patchable = lock && change && change->known && change->before && change->after &&
                           change->to >= 1 && change->to <= n;
    ChangedLines lines;
    if (patchable) lines = changedLines(roster, *change);
    uint16_t err = DOS_OK;
    for (int i = 0; i < 2 && !err; ++i) {
        if (paths[i]->empty()) continue;
        bool ansi = i == 1;
        if (patchable &&
            rankingsPatch(*lock, saved, paths[i]->view(), roster, ansi, *change, lines))
            continue;
        err = rankingsReplace(lock, saved, paths[i]->view(), roster, ansi,
                              change ? change->after : 0);
    }
    dosClose(saved);
    return err;
}

}  // namespace

Str dotFill(std::string_view name, int32_t score) {
    Str text;
    for (std::size_t i = name.size(); i + 1 < static_cast<std::size_t>(RANKINGS_SCORE_COLUMN); ++i)
        text.append(static_cast<char>(DOT_FILL_CHAR));
    char digits[16];
    auto end = std::to_chars(digits, digits + sizeof digits, score).ptr;
    text.append(std::string_view(digits, static_cast<std::size_t>(end - digits)));
    return text;
}

namespace {

// One record's line written at p, which moves past it; room for RANKINGS_LINE_MAX bytes.
void putRankingsLine(std::string_view record, bool ansi, char*& p) {
    auto put = [&p](std::string_view text) {
        std::memcpy(p, text.data(), text.size());
        p += text.size();
    };
    std::string_view name = rosterRecordName(record);
    if (ansi) put(ANSI_NAME);
    // A name is data: its control characters (in names stored before they
    // were filtered too) are shown as ".", as controlsAsDots does.
    char* shown = p;
    put(name);
    for (char* c = shown; c < p; ++c)
        if (static_cast<uint8_t>(*c) < 32 || *c == 127) *c = '.';
    if (ansi) put(ANSI_SCORE);
    if (name.size() < RANKINGS_DOT_COLUMN) {
        std::memset(p, DOT_FILL_CHAR, RANKINGS_DOT_COLUMN - name.size());
        p += RANKINGS_DOT_COLUMN - name.size();
    }
    p = std::to_chars(p, p + 11, rosterRecordScore(record)).ptr;
    put("\r\n");
}

}  // namespace

void rankingsLines(const Roster& roster, bool ansi, std::size_t from, std::size_t to,
                   std::string& out) {
    // The same text as dotFill, written straight into room made once for the
    // longest lines and cut back to what was written: no per-line strings.
    const std::size_t start = out.size();
    out.resize(start + (to > from ? to - from : 0) * RANKINGS_LINE_MAX);
    char* p = out.data() + start;
    for (std::size_t i = from; i < to; ++i) putRankingsLine(roster[i], ansi, p);
    out.resize(static_cast<std::size_t>(p - out.data()));
}

void rankingsLine(std::string_view record, bool ansi, std::string& out) {
    const std::size_t start = out.size();
    out.resize(start + RANKINGS_LINE_MAX);
    char* p = out.data() + start;
    putRankingsLine(record, ansi, p);
    out.resize(static_cast<std::size_t>(p - out.data()));
}

void rankingsTexts(const Roster& roster, std::string& plain, std::string& ansi) {
    std::size_t players = roster.empty() ? 0 : roster.size() - 1;
    plain.clear();
    ansi.clear();
    plain.reserve(RANKINGS_HEADING.size() + players * RANKINGS_LINE_MAX);
    ansi.reserve(ANSI_HEADING.size() + RANKINGS_HEADING.size() + players * RANKINGS_LINE_MAX);
    plain.append(RANKINGS_HEADING);
    ansi.append(ANSI_HEADING).append(RANKINGS_HEADING);
    rankingsLines(roster, false, 1, roster.size(), plain);
    rankingsLines(roster, true, 1, roster.size(), ansi);
}

bool rankingsCarry(const Str& plainFile, const Str& ansiFile, int64_t mark) {
    for (const Str* path : {&plainFile, &ansiFile}) {
        if (path->empty() || !mark || !dosFileExists(path->view())) continue;
        DosFile f;
        DosFileStamp stamp;
        bool carries = !dosOpen(f, path->view(), DosMode::read) && !dosStamp(f, stamp) &&
                       stamp.modifiedNs == mark;
        dosClose(f);
        if (carries) return true;
    }
    return false;
}

void rankingsWriteOrEnd(const Roster& roster) {
    if (uint16_t err = rankingsTryWrite(game.settings.rankingsTextFile,
                                        game.settings.rankingsAnsiFile, roster))
        runtimeError(err);
}

uint16_t rankingsTryWrite(const Str& plainFile, const Str& ansiFile, const Roster& roster) {
    return rankingsReplaceBoth(nullptr, plainFile, ansiFile, roster, nullptr);
}

uint16_t rankingsTryWriteLocked(DosLock& lock, const Str& plainFile, const Str& ansiFile,
                                const Roster& roster, RankingsChange& change) {
    return rankingsReplaceBoth(&lock, plainFile, ansiFile, roster, &change);
}
