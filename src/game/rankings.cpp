// game/rankings.cpp -- the rankings texts and files. Each file is written piece
// by piece from the roster block and replaced atomically; after a save it is
// replaced under the roster's lock, so another node never sees it half-written
// and an older save never overwrites a newer one's rankings.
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

// A rankings file that became something the door does not write (a device, a
// FIFO, another user's link) since the start: that file is left alone and the
// visit plays on, as for a rankings path refused at the start.
uint16_t rankingsRefusalSkipped(uint16_t err, std::string_view path) {
    if (err != DOS_ACCESS_DENIED || dosRefusalText().empty()) return err;
    programReport("rankings file " + std::string(path) + " not written: " + dosRefusalText());
    return DOS_OK;
}

// One rankings file replaced from the records, written piece by piece. With a
// lock, the file is left to the node that replaced the roster (open as saved)
// after this one, if any: its rankings are newer.
uint16_t rankingsReplace(DosLock* lock, const DosFile& saved, std::string_view path, const Roster& roster,
                         bool ansi) {
    dosRemoveStaleCopies(path);
    DosReplacement r;
    if (uint16_t err = dosReplaceBegin(r, path)) return rankingsRefusalSkipped(err, path);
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
    return rankingsRefusalSkipped(dosReplaceCommit(r, RANKINGS_SYNCED), path);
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
        std::string_view name = rosterRecordName(roster[i]);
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
        p = std::to_chars(p, p + 11, rosterRecordScore(roster[i])).ptr;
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

void rankingsWriteOrEnd(const Roster& roster) {
    if (uint16_t err = rankingsTryWrite(game.settings.rankingsTextFile, game.settings.rankingsAnsiFile, roster))
        runtimeError(err);
}

uint16_t rankingsTryWrite(const Str& plainFile, const Str& ansiFile, const Roster& roster) {
    return rankingsReplaceBoth(nullptr, plainFile, ansiFile, roster);
}

uint16_t rankingsTryWriteLocked(DosLock& lock, const Str& plainFile, const Str& ansiFile, const Roster& roster) {
    return rankingsReplaceBoth(&lock, plainFile, ansiFile, roster);
}
