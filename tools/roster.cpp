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
#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <climits>
#include <cwchar>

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
#include "platform/codepage/cp437.h"
#include "platform/codepage/transliterate.h"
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

// The most players a roster may hold for the commands that hold it whole
// (repair sorts it): 262 MB, so the tool's memory has a ceiling whatever the
// file's size. list, check and remove read it a block of records at a time.
constexpr std::size_t WHOLE_ROSTER_MAX_PLAYERS = ROSTER_MAX_PLAYERS;
constexpr std::size_t BLOCK_RECORDS = 256;

// "FILE: cannot WHAT: why", the refusal (what the file is, what to do) when the file service
// refused it.
void fault(const std::string& file, const char* what, uint16_t err) {
    if (err == DOS_ACCESS_DENIED && !dosRefusalText().empty())
        std::fprintf(stderr, "%s: cannot %s: %s\n", file.c_str(), what, dosRefusalText().c_str());
    else fileFault(file, what, err);
}

// The roster open for reading, with its size; false after a message.
bool openRoster(const std::string& file, DosFile& f, uint32_t& size) {
    uint16_t err = dosOpen(f, file, DosMode::read);
    if (!err) err = dosSize(f, size);
    if (err) {
        dosClose(f);
        fault(file, "read", err);
        return false;
    }
    return true;
}

// Each whole record of the open file in turn, a block at a time: visit(i, bytes).
template <typename Visit>
bool eachRecord(const std::string& file, DosFile& f, uint32_t size, Visit visit) {
    std::string block(BLOCK_RECORDS * PLAYER_RECORD_SIZE, '\0');
    std::size_t records = size / PLAYER_RECORD_SIZE;
    for (std::size_t first = 0; first < records; first += BLOCK_RECORDS) {
        std::size_t n = std::min(BLOCK_RECORDS, records - first);
        if (uint16_t err = dosReadAt(f, static_cast<uint32_t>(first * PLAYER_RECORD_SIZE),
                                     block.data(), n * PLAYER_RECORD_SIZE)) {
            fault(file, "read", err);
            return false;
        }
        for (std::size_t k = 0; k < n; ++k)
            visit(first + k,
                  std::string_view(block).substr(k * PLAYER_RECORD_SIZE, PLAYER_RECORD_SIZE));
    }
    return true;
}

// The file's whole records in one block, as the door holds them (262 bytes a
// player), read under the caller's lock; tail := the bytes of a torn last record.
bool load(const std::string& file, Roster& records, std::size_t& tail) {
    DosFile f;
    uint32_t size = 0;
    if (!openRoster(file, f, size)) return false;
    if (size / PLAYER_RECORD_SIZE > WHOLE_ROSTER_MAX_PLAYERS + 1) {
        dosClose(f);
        std::fprintf(stderr,
                     "%s: %u bytes, more than the %zu players this command holds at once; "
                     "nothing changed\n",
                     file.c_str(), size, WHOLE_ROSTER_MAX_PLAYERS);
        return false;
    }
    records.bytes.clear();
    records.bytes.reserve(size / PLAYER_RECORD_SIZE * PLAYER_RECORD_SIZE + PLAYER_RECORD_SIZE);
    bool ok =
        eachRecord(file, f, size, [&](std::size_t, std::string_view r) { records.push_back(r); });
    dosClose(f);
    tail = size % PLAYER_RECORD_SIZE;
    return ok;
}

// --- Names between the roster's code page 437 and the sysop's terminal -------------

// Whether the locale's characters are UTF-8 (setlocale has read the environment).
bool localeIsUtf8() {
    std::string codeset = nl_langinfo(CODESET);
    for (char& c : codeset) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return codeset == "UTF-8" || codeset == "UTF8";
}

// A stored name as the terminal shows it: control bytes (below 32, and 127) as
// ".", as the door shows them; bytes from 128 as the code page 437 letters and
// signs they are, in the locale's characters, or a plain ASCII stand-in ("O"
// for "Ö", "?" for a sign) where the locale has no such character. No byte of
// the name reaches the terminal raw.
std::string nameForTerminal(std::string_view cp437) {
    static const bool utf8 = localeIsUtf8();
    std::string out;
    for (char c : cp437) {
        auto byte = static_cast<uint8_t>(c);
        if (byte < 32 || byte == 127) {
            out += '.';
        } else if (byte < 128) {
            out += c;
        } else if (utf8) {
            cp437AppendUtf8(out, byte);
        } else {
            char32_t glyph = cp437Glyph(byte);
            char bytes[MB_LEN_MAX];
            std::mbstate_t state{};
            std::size_t n = std::wcrtomb(bytes, static_cast<wchar_t>(glyph), &state);
            if (n != static_cast<std::size_t>(-1) && n > 0 &&
                !(n == 1 && static_cast<uint8_t>(bytes[0]) < 128)) {
                out.append(bytes, n);
            } else if (const char* plain = transliterateToAscii(glyph)) {
                out += plain;
            } else {
                out += '?';
            }
        }
    }
    return out;
}

// A name typed by the sysop, in the locale's characters, as the roster stores
// it: code page 437, capitals a-z raised as the door raises them. False when a
// character has no code page 437 byte.
bool nameFromTerminal(const std::string& typed, Str& name) {
    std::string cp437;
    std::mbstate_t state{};
    const char* p = typed.data();
    const char* end = p + typed.size();
    while (p < end) {
        wchar_t wc = 0;
        std::size_t n = std::mbrtowc(&wc, p, static_cast<std::size_t>(end - p), &state);
        if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2)) return false;
        if (n == 0) n = 1;
        int byte = static_cast<char32_t>(wc) < 128 ? static_cast<int>(wc)
                                                   : cp437FromUnicode(static_cast<char32_t>(wc));
        if (byte < 0) return false;
        cp437 += static_cast<char>(byte);
        p += n;
    }
    name = upperCase(cp437);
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
        fault(file, "read", err);
        return false;
    }
    if ((err = dosLock(lock, file))) {
        fault(file, "lock", err);
        return false;
    }
    return true;
}

bool store(const std::string& file, const Roster& records) {
    if (uint16_t err = rosterWrite(file, records)) {
        fault(file, "write", err);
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
        std::fprintf(stderr,
                     "%s: cannot enter the roster's directory; rankings files not rewritten\n",
                     dir.c_str());
        return false;
    }
    std::string text;
    bool ok = true;
    if (uint16_t err = dosReadSmallFile(SETTINGS_FILE, text)) {
        std::fprintf(
            stderr,
            "%s/%s: %s; rankings files not rewritten (the door rewrites them at its next save)\n",
            dir.c_str(), SETTINGS_FILE, dosErrorText(err).c_str());
    } else {
        GameSettings settings = parseGameSettings(text);
        if (uint16_t writeErr =
                rankingsTryWrite(settings.rankingsTextFile, settings.rankingsAnsiFile, records)) {
            std::fprintf(stderr, "%s: cannot write the rankings files named in %s: %s\n",
                         dir.c_str(), SETTINGS_FILE, dosErrorText(writeErr).c_str());
            ok = false;
        } else {
            for (const Str* name : {&settings.rankingsTextFile, &settings.rankingsAnsiFile})
                if (!name->empty())
                    std::printf("%s: rewritten\n", (dir / dosHostPath(name->view())).c_str());
        }
    }
    if (fchdir(here) != 0) ok = false;
    close(here);
    return ok;
}

int list(const std::string& file) {
    DosLock lock;
    if (!lockFile(lock, file)) return 1;
    DosFile f;
    uint32_t size = 0;
    bool ok = openRoster(file, f, size);
    dosUnlock(lock);  // the open file stays the one read, whatever a save renames over it
    if (!ok) return 1;
    ok = eachRecord(file, f, size, [](std::size_t i, std::string_view record) {
        if (i == 0) return;
        PlayerRecord p = decodePlayer(record);
        std::string shown = nameForTerminal(p.name.view());
        // Padded to 40 columns by characters, not bytes (a UTF-8 letter takes two or three).
        std::size_t columns = 0;
        for (char c : shown) columns += (static_cast<uint8_t>(c) & 0xC0) != 0x80;
        if (columns < 40) shown.append(40 - columns, ' ');
        std::printf("%5zu  %s %11d  last played %02u/%02u\n", i, shown.c_str(), p.score,
                    p.lastPlayed / 100, p.lastPlayed % 100);
    });
    dosClose(f);
    return ok ? 0 : 1;
}

int remove(const std::string& file, const std::string& typed) {
    Str wanted;
    if (!nameFromTerminal(typed, wanted)) {
        std::fprintf(stderr, "%s: \"%s\" has a character that no stored name can hold\n",
                     file.c_str(), typed.c_str());
        return 1;
    }
    const std::string shown = nameForTerminal(wanted.view());
    DosLock lock;
    if (!lockFile(lock, file)) return 1;
    DosFile f;
    uint32_t size = 0;
    bool ok = openRoster(file, f, size);
    std::size_t removed = 0;
    if (ok) {
        // The kept records go to the new copy a block at a time.
        DosReplacement copy;
        dosRemoveStaleCopies(file);
        uint16_t err = dosReplaceBegin(copy, file);
        if (err) {
            fault(file, "write", err);
            ok = false;
        }
        ok = ok && eachRecord(file, f, size, [&](std::size_t i, std::string_view record) {
                 if (i > 0 && decodePlayer(record).name == wanted) {
                     ++removed;
                     return;
                 }
                 dosReplaceWrite(copy, record.data(), PLAYER_RECORD_SIZE);
             });
        if (ok && removed) {
            if ((err = dosReplaceCommit(copy))) {
                fault(file, "write", err);
                ok = false;
            }
        } else {
            dosReplaceAbort(copy);
        }
    }
    dosClose(f);
    if (ok && removed) {
        // The rankings are rebuilt from the roster held whole; one too large to
        // hold keeps its old rankings until the door's next save.
        Roster records;
        std::size_t tail = 0;
        if (load(file, records, tail)) ok = rewriteRankings(file, records);
    }
    dosUnlock(lock);
    if (!ok) return 1;
    if (!removed) {
        std::fprintf(stderr, "%s: no player named \"%s\"\n", file.c_str(), shown.c_str());
        return 1;
    }
    std::printf("%s: removed %s of \"%s\"\n", file.c_str(),
                counted(removed, "record", "records").c_str(), shown.c_str());
    return 0;
}

// A 64-bit hash of a name, for finding names stored twice without holding them.
uint64_t nameHash(std::string_view name) {
    uint64_t h = 14695981039346656037ull;
    for (char c : name) h = (h ^ static_cast<uint8_t>(c)) * 1099511628211ull;
    return h;
}

std::string_view nameIn(std::string_view record) {
    return record.substr(1, static_cast<uint8_t>(record[0]));
}

int check(const std::string& file) {
    DosLock lock;
    if (!lockFile(lock, file)) return 1;
    DosFile f;
    uint32_t size = 0;
    bool ok = openRoster(file, f, size);
    dosUnlock(lock);
    if (!ok) return 1;
    int problems = 0;
    auto problem = [&](const std::string& message) {
        std::fprintf(stderr, "%s: %s\n", file.c_str(), nameForTerminal(message).c_str());
        ++problems;
    };
    std::size_t records = size / PLAYER_RECORD_SIZE;
    if (size % PLAYER_RECORD_SIZE)
        problem("a torn last record of " + std::to_string(size % PLAYER_RECORD_SIZE) + " bytes");
    bool placeholder = false, sorted = true;
    int32_t previous = 0;
    std::vector<uint64_t> hashes;  // 8 bytes a player
    hashes.reserve(records);
    ok = eachRecord(file, f, size, [&](std::size_t i, std::string_view record) {
        if (i == 0) {
            placeholder = isPlaceholder(record);
            return;
        }
        int32_t score = decodePlayer(record).score;
        if (i > 1 && sorted && previous < score) {
            problem("not sorted by score from record " + std::to_string(i));
            sorted = false;
        }
        previous = score;
        hashes.push_back(nameHash(nameIn(record)));
    });
    if (ok && !placeholder) problem("record 0 is not the placeholder \"empty\"");
    // Names stored more than once, one note per name: their hashes first, then
    // a second pass names the records whose hash came twice.
    std::vector<uint64_t>& twice =
        hashes;  // at most 128 MB: a DOS file holds 16 million players at most
    std::sort(twice.begin(), twice.end());
    std::vector<uint64_t> repeated;
    for (std::size_t k = 1; k < twice.size(); ++k)
        if (twice[k] == twice[k - 1] && (repeated.empty() || repeated.back() != twice[k]))
            repeated.push_back(twice[k]);
    std::vector<uint64_t>().swap(hashes);
    std::vector<bool> noted(repeated.size());
    if (ok && !repeated.empty())
        ok = eachRecord(file, f, size, [&](std::size_t i, std::string_view record) {
            if (i == 0) return;
            auto at = std::lower_bound(repeated.begin(), repeated.end(), nameHash(nameIn(record)));
            if (at == repeated.end() || *at != nameHash(nameIn(record))) return;
            std::size_t k = static_cast<std::size_t>(at - repeated.begin());
            if (noted[k]) return;
            noted[k] = true;
            std::printf("%s: note: \"%s\" has more than one record\n", file.c_str(),
                        nameForTerminal(nameIn(record)).c_str());
        });
    dosClose(f);
    if (!ok) return 1;
    if (problems) return 1;
    std::printf("%s: %s: OK\n", file.c_str(),
                counted(records == 0 ? 0 : records - 1, "player", "players").c_str());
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
            if (aPlayer || records.empty()) records.bytes.insert(0, placeholder);
            else std::memcpy(records.slot(0), placeholder.data(), PLAYER_RECORD_SIZE);
        }
        sortRoster(records);
        ok = store(file, records) && rewriteRankings(file, records);
    }
    dosUnlock(lock);
    if (!ok) return 1;
    std::printf("%s: %s, sorted\n", file.c_str(),
                counted(records.size() - 1, "player", "players").c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (int code = cliStandardOptions(program, argc, argv); code >= 0) return code;
    std::setlocale(LC_CTYPE, "");
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "list") return list(args[1]);
    if (args.size() == 3 && args[0] == "remove") return remove(args[1], args[2]);
    if (args.size() == 2 && args[0] == "check") return check(args[1]);
    if (args.size() == 2 && args[0] == "repair") return repair(args[1]);
    return usage();
}
