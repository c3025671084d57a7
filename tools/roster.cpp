// tools/roster.cpp -- trivia-roster: lists, checks and repairs a roster and
// removes a player, under the same lock as the door and replacing the file
// atomically, so it is safe while nodes are playing.
//
//   trivia-roster list players.dat
//   trivia-roster remove players.dat NAME
//   trivia-roster check players.dat
//   trivia-roster repair players.dat
//
// The rankings files follow at the door's next save.
#include <cstdio>
#include <string>
#include <vector>

#include "game/roster.h"
#include "platform/services/dosfile.h"
#include "setup/text.h"
#include "cli.h"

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

// The file's raw bytes and its whole records, read under the caller's lock.
bool load(const std::string& file, std::string& data, std::vector<PlayerBytes>& records) {
    if (uint16_t err = dosReadFile(file, data)) {
        std::fprintf(stderr, "%s: cannot read (DOS error %u)\n", file.c_str(), err);
        return false;
    }
    records.clear();
    for (std::size_t at = 0; at + PLAYER_RECORD_SIZE <= data.size(); at += PLAYER_RECORD_SIZE)
        records.push_back(data.substr(at, PLAYER_RECORD_SIZE));
    return true;
}

bool isPlaceholder(const PlayerBytes& record) {
    PlayerRecord p = decodePlayer(record);
    return p.name == "empty" && p.score == 0 && p.lastPlayed == 0;
}

bool lockFile(DosLock& lock, const std::string& file) {
    if (uint16_t err = dosLock(lock, file)) {
        std::fprintf(stderr, "%s: cannot lock (DOS error %u)\n", file.c_str(), err);
        return false;
    }
    return true;
}

bool store(const std::string& file, const std::vector<PlayerBytes>& records) {
    if (uint16_t err = rosterWrite(file, records)) {
        std::fprintf(stderr, "%s: cannot write (DOS error %u)\n", file.c_str(), err);
        return false;
    }
    return true;
}

int list(const std::string& file) {
    DosLock lock;
    if (!lockFile(lock, file)) return 1;
    std::string data;
    std::vector<PlayerBytes> records;
    bool ok = load(file, data, records);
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
    std::string data;
    std::vector<PlayerBytes> records;
    bool ok = load(file, data, records);
    std::size_t removed = 0;
    if (ok) {
        std::vector<PlayerBytes> kept;
        for (std::size_t i = 0; i < records.size(); ++i) {
            if (i > 0 && decodePlayer(records[i]).name == wanted) {
                ++removed;
                continue;
            }
            kept.push_back(records[i]);
        }
        if (removed) ok = store(file, kept);
    }
    dosUnlock(lock);
    if (!ok) return 1;
    if (!removed) {
        std::fprintf(stderr, "%s: no player named \"%s\"\n", file.c_str(), wanted.str().c_str());
        return 1;
    }
    std::printf("%s: removed %zu record(s) of \"%s\"\n", file.c_str(), removed, wanted.str().c_str());
    return 0;
}

int check(const std::string& file) {
    DosLock lock;
    if (!lockFile(lock, file)) return 1;
    std::string data;
    std::vector<PlayerBytes> records;
    bool ok = load(file, data, records);
    dosUnlock(lock);
    if (!ok) return 1;
    int problems = 0;
    auto problem = [&](const std::string& message) {
        std::fprintf(stderr, "%s: %s\n", file.c_str(), message.c_str());
        ++problems;
    };
    if (data.size() % PLAYER_RECORD_SIZE)
        problem("a torn last record of " + std::to_string(data.size() % PLAYER_RECORD_SIZE) + " bytes");
    if (records.empty() || !isPlaceholder(records[0])) problem("record 0 is not the placeholder \"empty\"");
    for (std::size_t i = 2; i < records.size(); ++i)
        if (decodePlayer(records[i - 1]).score < decodePlayer(records[i]).score) {
            problem("not sorted by score from record " + std::to_string(i));
            break;
        }
    for (std::size_t i = 1; i < records.size(); ++i)
        if (rosterFindName(records, decodePlayer(records[i]).name) != i)
            std::printf("%s: note: \"%s\" has more than one record\n", file.c_str(),
                        decodePlayer(records[i]).name.str().c_str());
    if (problems) return 1;
    std::printf("%s: %zu players: OK\n", file.c_str(), records.empty() ? 0 : records.size() - 1);
    return 0;
}

int repair(const std::string& file) {
    DosLock lock;
    if (!lockFile(lock, file)) return 1;
    std::string data;
    std::vector<PlayerBytes> records;
    bool ok = load(file, data, records);
    if (ok) {
        // A record 0 that holds a real name is kept as a player behind a new placeholder.
        if (records.empty() || !isPlaceholder(records[0])) {
            PlayerRecord first = records.empty() ? PlayerRecord{} : decodePlayer(records[0]);
            bool aPlayer = !first.name.empty() && !(first.name == "empty");
            if (aPlayer || records.empty())
                records.insert(records.begin(), encodePlayer(placeholderPlayer()));
            else
                records[0] = encodePlayer(placeholderPlayer());
        }
        sortRoster(records);
        ok = store(file, records);
    }
    dosUnlock(lock);
    if (!ok) return 1;
    std::printf("%s: %zu players, sorted\n", file.c_str(), records.size() - 1);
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
