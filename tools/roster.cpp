// tools/roster.cpp -- trivia-roster: lists, checks and repairs a roster and
// removes a player, under the same lock as the door and replacing the file
// atomically, so it is safe while nodes are playing.
//
//   trivia-roster list players.dat
//   trivia-roster remove players.dat NAME
//   trivia-roster check players.dat
//   trivia-roster repair players.dat
//
// remove and repair also rewrite the rankings files that trivia.cfg beside the
// roster names, under the same lock, so the L list shows the change at once.
// A roster is held as the door holds it, 262 bytes a player; duplicate names
// are noted by check and left as they are (merging two players' scores is the
// sysop's own choice).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "game/rankings.h"
#include "game/roster.h"
#include "game/settings.h"
#include "platform/services/dosfile.h"
#include "setup/text.h"
#include "tool_text.h"

namespace {

constexpr CliProgram program{
    "trivia-roster",
    "usage: trivia-roster list players.dat\n"
    "       trivia-roster remove players.dat NAME\n"
    "       trivia-roster check players.dat\n"
    "       trivia-roster repair players.dat\n"
    "       trivia-roster --help | --version\n"
    "Lists the player roster, removes a player, checks it, or repairs it (under\n"
    "the roster's lock, so doors may be running).\n"};

int usage() { return cliUsageError(program); }

// The file's whole records in one block, as the door holds them (262 bytes a
// player), read under the caller's lock; tail := the bytes of a torn last record.
bool load(const std::string& file, Roster& records, std::size_t& tail) {
    uint16_t err = rosterRead(file, records);
    DosFile f;
    uint32_t size = 0;
    if (!err) err = dosOpen(f, file, DosMode::read);
    if (!err) err = dosSize(f, size);
    dosClose(f);
    if (err) {
        fileFault(file, "read", err);
        return false;
    }
    tail = size > records.bytes.size() ? size - records.bytes.size() : 0;
    return true;
}

bool isPlaceholder(std::string_view record) {
    PlayerRecord p = decodePlayer(record);
    return p.name == "empty" && p.score == 0 && p.lastPlayed == 0;
}

// The roster's lock, taken only on a roster that can be read: a mistyped path
// leaves no lock file behind.
bool lockFile(DosLock& lock, const std::string& file) {
    DosFile f;
    uint16_t err = dosOpen(f, file, DosMode::read);
    dosClose(f);
    if (err) {
        fileFault(file, "read", err);
        return false;
    }
    if ((err = dosLock(lock, file))) {
        fileFault(file, "lock", err);
        return false;
    }
    return true;
}

bool store(const std::string& file, const Roster& records) {
    if (uint16_t err = rosterWrite(file, records)) {
        fileFault(file, "write", err);
        return false;
    }
    return true;
}

// --- Rankings ---------------------------------------------------------------------

// Rewrites the rankings files named in trivia.cfg of the roster's directory from
// the records, as the door's next save would; the caller holds the roster's
// lock, which is the lock the door rewrites them under. The paths are the
// door's, relative to that directory, so they are written from there. A
// directory without trivia.cfg is told and left alone: the door's next save
// writes them then. False only when a file named there cannot be written.
bool rewriteRankings(const std::string& rosterFile, const Roster& records) {
    std::filesystem::path dir = std::filesystem::path(dosHostPath(rosterFile)).parent_path();
    if (dir.empty()) dir = ".";
    int here = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (here < 0 || chdir(dir.c_str()) != 0) {
        if (here >= 0) close(here);
        std::fprintf(stderr, "%s: cannot enter the roster's directory; rankings files not rewritten\n",
                     dir.c_str());
        return false;
    }
    std::string text;
    bool ok = true;
    if (uint16_t err = dosReadFile(SETTINGS_FILE, text)) {
        std::fprintf(stderr, "%s/%s: %s; rankings files not rewritten (the door rewrites them at its next save)\n",
                     dir.c_str(), SETTINGS_FILE, dosErrorText(err).c_str());
    } else {
        GameSettings settings = parseGameSettings(text);
        if (uint16_t writeErr = rankingsTryWrite(settings.rankingsTextFile, settings.rankingsAnsiFile, records)) {
            std::fprintf(stderr, "%s: cannot write the rankings files named in %s: %s\n", dir.c_str(),
                         SETTINGS_FILE, dosErrorText(writeErr).c_str());
            ok = false;
        } else {
            for (const Str* name : {&settings.rankingsTextFile, &settings.rankingsAnsiFile})
                if (!name->empty()) std::printf("%s: rewritten\n", (dir / dosHostPath(name->view())).c_str());
        }
    }
    if (fchdir(here) != 0) ok = false;
    close(here);
    return ok;
}

int list(const std::string& file) {
    DosLock lock;
    if (!lockFile(lock, file)) return 1;
    Roster records;
    std::size_t tail = 0;
    bool ok = load(file, records, tail);
    dosUnlock(lock);
    if (!ok) return 1;
    for (std::size_t i = 1; i < records.size(); ++i) {
        PlayerRecord p = decodePlayer(records[i]);
        std::printf("%5zu  %-40s %11d  last played %02u/%02u\n", i, p.name.str().c_str(), p.score,
                    p.lastPlayed / 100, p.lastPlayed % 100);
    }
    return 0;
}

int remove(const std::string& file, const std::string& name) {
    Str wanted = upperCase(name);  // names are stored in capitals
    DosLock lock;
    if (!lockFile(lock, file)) return 1;
    Roster records;
    std::size_t tail = 0;
    bool ok = load(file, records, tail);
    std::size_t removed = 0;
    if (ok) {
        // The kept records close up in place.
        std::size_t kept = 0;
        for (std::size_t i = 0; i < records.size(); ++i) {
            if (i > 0 && decodePlayer(records[i]).name == wanted) {
                ++removed;
                continue;
            }
            if (kept != i) std::memcpy(records.slot(kept), records.slot(i), PLAYER_RECORD_SIZE);
            ++kept;
        }
        records.bytes.resize(kept * PLAYER_RECORD_SIZE);
        if (removed) ok = store(file, records) && rewriteRankings(file, records);
    }
    dosUnlock(lock);
    if (!ok) return 1;
    if (!removed) {
        std::fprintf(stderr, "%s: no player named \"%s\"\n", file.c_str(), wanted.str().c_str());
        return 1;
    }
    std::printf("%s: removed %s of \"%s\"\n", file.c_str(), counted(removed, "record", "records").c_str(),
                wanted.str().c_str());
    return 0;
}

int check(const std::string& file) {
    DosLock lock;
    if (!lockFile(lock, file)) return 1;
    Roster records;
    std::size_t tail = 0;
    bool ok = load(file, records, tail);
    dosUnlock(lock);
    if (!ok) return 1;
    int problems = 0;
    auto problem = [&](const std::string& message) {
        std::fprintf(stderr, "%s: %s\n", file.c_str(), message.c_str());
        ++problems;
    };
    if (tail) problem("a torn last record of " + std::to_string(tail) + " bytes");
    if (records.empty() || !isPlaceholder(records[0])) problem("record 0 is not the placeholder \"empty\"");
    for (std::size_t i = 2; i < records.size(); ++i)
        if (decodePlayer(records[i - 1]).score < decodePlayer(records[i]).score) {
            problem("not sorted by score from record " + std::to_string(i));
            break;
        }
    // Names in order, so records of one name stand together: one note per name.
    std::vector<uint32_t> byName(records.size() > 0 ? records.size() - 1 : 0);
    std::iota(byName.begin(), byName.end(), uint32_t{1});
    auto nameAt = [&](uint32_t i) { return records[i].substr(1, static_cast<uint8_t>(records[i][0])); };
    std::sort(byName.begin(), byName.end(), [&](uint32_t a, uint32_t b) { return nameAt(a) < nameAt(b); });
    for (std::size_t k = 1; k < byName.size(); ++k)
        if (nameAt(byName[k]) == nameAt(byName[k - 1]) &&
            (k + 1 == byName.size() || nameAt(byName[k + 1]) != nameAt(byName[k])))
            std::printf("%s: note: \"%s\" has more than one record\n", file.c_str(),
                        std::string(nameAt(byName[k])).c_str());
    if (problems) return 1;
    std::printf("%s: %s: OK\n", file.c_str(), counted(records.empty() ? 0 : records.size() - 1, "player", "players").c_str());
    return 0;
}

int repair(const std::string& file) {
    DosLock lock;
    if (!lockFile(lock, file)) return 1;
    Roster records;
    std::size_t tail = 0;
    bool ok = load(file, records, tail);
    if (ok) {
        // A record 0 that holds a real name is kept as a player behind a new placeholder.
        if (records.empty() || !isPlaceholder(records[0])) {
            PlayerRecord first = records.empty() ? PlayerRecord{} : decodePlayer(records[0]);
            bool aPlayer = !first.name.empty() && !(first.name == "empty");
            PlayerBytes placeholder = encodePlayer(placeholderPlayer());
            if (aPlayer || records.empty())
                records.bytes.insert(0, placeholder);
            else
                std::memcpy(records.slot(0), placeholder.data(), PLAYER_RECORD_SIZE);
        }
        sortRoster(records);
        ok = store(file, records) && rewriteRankings(file, records);
    }
    dosUnlock(lock);
    if (!ok) return 1;
    std::printf("%s: %s, sorted\n", file.c_str(), counted(records.size() - 1, "player", "players").c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (int code = cliStandardOptions(program, argc, argv); code >= 0) return code;
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "list") return list(args[1]);
    if (args.size() == 3 && args[0] == "remove") return remove(args[1], args[2]);
    if (args.size() == 2 && args[0] == "check") return check(args[1]);
    if (args.size() == 2 && args[0] == "repair") return repair(args[1]);
    return usage();
}
