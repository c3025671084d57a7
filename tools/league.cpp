// tools/league.cpp -- trivia-league: a league of boards over their FTN mail.
// Each board signs its standings with its own Ed25519 key and attaches them
// for its links in the mailer's outbound; each board checks what arrives in
// its secure inbound against the keys in league.cfg, keeps the newest
// standings of every board, passes new ones on to its other links, and
// rewrites the league files that the door's N item shows.
//
//   trivia-league keygen [--show] DOORDIR
//   trivia-league send DOORDIR
//   trivia-league receive DOORDIR
//   trivia-league status DOORDIR
//
// Everything in DOORDIR that the tool keeps sits under fixed names: league.key
// (the secret key, 0600), league.seq (the last sequence sent), league.lck (the
// lock every command takes), league.pending (links that were busy), league/
// (each board's newest verified file, named by its key) and the two league
// files. Nothing a received file says chooses a path.
#include <dirent.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "game/roster.h"
#include "league/ftn_outbound.h"
#include "league/league_config.h"
#include "league/league_table.h"
#include "league/safe_file.h"
#include "league/standings_file.h"
#include "cli/cli.h"

namespace {

// Each command fills a Board from the door directory and works on the files there, with the
// directory handles and the lock held in objects local to the command. send puts this board's
// signed standings into the store, and receive puts in those that pass its checks. Both then hand
// a set of (link, key) pairs to attach, which takes the bytes to mail from the store, and both
// finish with writeLeagueFiles, which builds the tables from the same store. What could not be
// attached goes back to the pending file and is merged into the next run's set. Failures are
// printed to stderr and end in exit code 1.
constexpr CliProgram program{
    "trivia-league",
    "usage: trivia-league keygen [--show] DOORDIR\n"
    "       trivia-league send DOORDIR\n"
    "       trivia-league receive DOORDIR\n"
    "       trivia-league status DOORDIR\n"
    "       trivia-league --help | --version\n"
    "A league of boards over FTN mail: keygen makes the board's signing key and\n"
    "prints its public key; send attaches this board's signed standings for every\n"
    "LINK of DOORDIR/league.cfg; receive takes the league's files from the secure\n"
    "inbound, checks them and rewrites the league files; status lists the boards.\n"};

constexpr const char* KEY_FILE = "league.key";
constexpr const char* SEQUENCE_FILE = "league.seq";
constexpr const char* LOCK_FILE = "league.lck";
constexpr const char* PENDING_FILE = "league.pending";
constexpr const char* STORE_DIR = "league";
// 1 << 30 is 1 GiB, an upper bound for the roster, which is read into memory whole.
constexpr std::size_t ROSTER_MAX_BYTES = std::size_t(1) << 30;
// 64 KiB, the bound for both league.cfg and the pending file.
constexpr std::size_t SMALL_FILE_MAX = 65536;
// How long a link's busy flag is waited for before the attachment is left
// for the next run.
constexpr int BUSY_WAIT_MS = 3000;
// How long a file that does not parse is taken for one still being written.
constexpr std::time_t INCOMPLETE_GRACE_SECONDS = 600;

// Returns 1 so that a command can end with "return fault(...)". Functions that return bool write
// "return fault(...), false", where the comma drops the 1.
int fault(const std::string& what) {
    std::fprintf(stderr, "trivia-league: %s\n", what.c_str());
    return 1;
}

// For events that are no failure: the same output as fault, but nothing to return, so the exit
// code stays as it is.
void note(const std::string& what) { std::fprintf(stderr, "trivia-league: %s\n", what.c_str()); }

// Filled in steps: openDoorDir sets dir, readConfig sets config, readKey sets secret and key. When
// readKey fails, key stays empty, which status allows.
struct Board {
    SafeDir dir;
    LeagueConfig config;
    std::string secret, key;  // 64 and 32 bytes
};

bool openDoorDir(Board& b, const std::string& path) {
    if (std::string f = safeOpenDir(b.dir, path); !f.empty()) {
        fault(path + ": " + f);
        return false;
    }
    return true;
}

// Prints every fault of the config, not just the first, and fails if there was one, so no command
// works from a partly understood league.cfg.
bool readConfig(Board& b) {
    std::string text, why;
    std::string name = b.dir.path + "/" + LEAGUE_CONFIG_FILE;
    switch (safeReadFile(b.dir, LEAGUE_CONFIG_FILE, SMALL_FILE_MAX, text, why)) {
    case SafeRead::ok: break;
    case SafeRead::missing: fault(name + ": no such file"); return false;
    case SafeRead::tooBig: fault(name + ": too big"); return false;
    case SafeRead::refused: fault(name + ": " + why); return false;
    }
    std::vector<std::string> faults;
    leagueConfigParse(text, b.config, faults);
    for (const std::string& f : faults)
        std::fprintf(stderr, "trivia-league: %s: %s\n", name.c_str(), f.c_str());
    return faults.empty();
}

// Checked per command, not while reading the config, because send needs only OUTBOUND and status
// needs neither directory. Only the form of the path is tested; whether it exists shows when it is
// opened.
bool needDir(const Board& b, const std::string& value, const char* keyword) {
    if (value.empty()) return fault(b.dir.path + "/league.cfg: " + keyword + " is missing"), false;
    if (value[0] != '/')
        return fault(b.dir.path + "/league.cfg: " + keyword + " must be an absolute path"), false;
    return true;
}

// Loads the secret key and works out the public key from it, so league.key is the only key file to
// keep. b.secret and b.key are set only after all checks have passed.
bool readKey(Board& b) {
    std::string data, why;
    std::string name = b.dir.path + "/" + KEY_FILE;
    SafeRead r = safeReadFile(b.dir, KEY_FILE, 4096, data, why);
    if (r == SafeRead::missing)
        return fault(name + ": no key; run trivia-league keygen first"), false;
    if (r != SafeRead::ok)
        return fault(name + ": " + (r == SafeRead::tooBig ? "not a key" : why)), false;
    struct stat st {};
    // 077 covers every group and other bit: mode 0640 leaves 040 and is refused, 0600 leaves 0 and
    // passes.
    if (fstatat(b.dir.fd, KEY_FILE, &st, AT_SYMLINK_NOFOLLOW) == 0 && (st.st_mode & 077))
        return fault(name + ": others may read the board's secret key; chmod 600 it"), false;
    // The file holds the raw key bytes and nothing else, so even a newline added by an editor
    // makes the length wrong.
    if (data.size() != STANDINGS_SECRET_BYTES) return fault(name + ": not a key"), false;
    b.secret = data;
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    crypto_sign_ed25519_sk_to_pk(pk, reinterpret_cast<const unsigned char*>(data.data()));
    b.key.assign(reinterpret_cast<char*>(pk), sizeof pk);
    return true;
}

// The board's whole setting-up: door directory, league.cfg, key, lock.
bool openBoard(Board& b, const std::string& path, SafeLock& lock, bool wantKey) {
    // The lock is taken last, after the config and key have been read. It belongs to the caller,
    // so it is held while the command works and not just during this call.
    if (!openDoorDir(b, path) || !readConfig(b)) return false;
    if (wantKey && !readKey(b)) return false;
    if (std::string f = safeLock(lock, b.dir, LOCK_FILE); !f.empty())
        return fault(b.dir.path + "/" + LOCK_FILE + ": " + f), false;
    return true;
}

// 64 hex digits and ".lge" make 68 characters, the length loadStore looks for. One name per key
// means that newer standings replace the older ones of the same board.
std::string storeName(const std::string& key) { return standingsHex(key) + ".lge"; }

// A stored or received file checked whole: parsed and signed by key.
bool checkedStandings(std::string_view data, const std::string& key, Standings& s) {
    std::string_view signedPart;
    std::string signature;
    // The order matters: standingsParse fills signedPart and signature, which the verify then
    // uses. Comparing s.key with the expected key stops a valid file of one board from passing
    // under another board's name.
    return standingsParse(data, s, signedPart, signature).empty() && s.key == key &&
           standingsVerify(signedPart, signature, key);
}

// Every board's newest standings, by key: those in the store whose key is
// still the league's (or this board's own).
std::map<std::string, std::pair<Standings, std::string>> loadStore(const Board& b,
                                                                   const SafeDir& store) {
    std::map<std::string, std::pair<Standings, std::string>> boards;
    // closedir also closes the descriptor given to fdopendir, so a duplicate is handed over and
    // store.fd stays usable.
    int fd = dup(store.fd);
    DIR* d = fd >= 0 ? fdopendir(fd) : nullptr;
    if (!d) {
        // After a failed fdopendir the duplicate still belongs to this function and has to be
        // closed here.
        if (fd >= 0) close(fd);
        return boards;
    }
    // A duplicated descriptor shares its read position with the original. One run loads the store
    // several times, and without the rewind the second load would start at the end and find no
    // boards.
    rewinddir(d);
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name, key, data, why;
        // Only names that storeName can make are considered, which also skips "." and "..". The
        // key is decoded from the name, so it is known before the file is opened.
        if (name.size() != 68 || name.substr(64) != ".lge" ||
            !standingsFromHex(name.substr(0, 64), 32, key))
            continue;
        // Files of keys that have left league.cfg are passed over but not deleted, so a board put
        // back into the config appears again with its old standings.
        if (key != b.key && !leagueConfigKnowsKey(b.config, key)) continue;
        if (safeReadFile(store, name, STANDINGS_MAX_BYTES, data, why) != SafeRead::ok) continue;
        Standings s;
        if (!checkedStandings(data, key, s)) {
            note(store.path + "/" + name + ": does not verify; left out");
            continue;
        }
        // The file's bytes are kept beside the parsed form, because attach must pass on exactly
        // what was signed.
        boards[key] = {std::move(s), std::move(data)};
    }
    closedir(d);
    return boards;
}

bool openStore(const Board& b, SafeDir& store) {
    if (std::string f = safeOpenSubdir(store, b.dir, STORE_DIR, 0700); !f.empty())
        return fault(b.dir.path + "/" + STORE_DIR + ": " + f), false;
    return true;
}

bool writeLeagueFiles(const Board& b, const SafeDir& store, bool onlyWhenMissing) {
    if (onlyWhenMissing) {
        struct stat st {};
        // Both files have to exist for the early return; if one is missing, both are written again
        // from the store.
        if (fstatat(b.dir.fd, b.config.textFile.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            fstatat(b.dir.fd, b.config.ansiFile.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            return true;
    }
    std::vector<Standings> boards;
    // The map is a temporary that lives until the loop ends, so moving the standings out of it is
    // fine and saves copying the player lists.
    for (auto& [key, entry] : loadStore(b, store)) boards.push_back(std::move(entry.first));
    std::string plain, ansi;
    leagueTableTexts(boards, plain, ansi);
    // Each file is replaced on its own, so when the second one fails the first is already new.
    // Mode 0644 lets other users read the tables, unlike the 0600 files.
    for (auto [name, text] :
         {std::pair{&b.config.textFile, &plain}, std::pair{&b.config.ansiFile, &ansi}})
        if (std::string f = safeReplaceFile(b.dir, *name, *text, 0644); !f.empty())
            return fault(b.dir.path + "/" + *name + ": " + f), false;
    return true;
}

// The outbound copy's name: whose standings, which sequence, for which link.
std::string outboundName(const Standings& s, const FtnAddress& link) {
    char node[32];
    // Four hex digits for each number: link 1:103/7 gives net 0067 and node 0007, so "00670007". A
    // point 2 adds "p0002" below.
    std::snprintf(node, sizeof node, "%04x%04x", link.net, link.node);
    // 16 hex digits are the first 8 bytes of the key, which keeps the name short. Nothing is read
    // back from the name: receive takes key and sequence from the file's content.
    std::string name = std::string(STANDINGS_NAME_PREFIX) + standingsHex(s.key).substr(0, 16) +
                       "-" + std::to_string(s.sequence) + "-" + node;
    if (link.point) {
        std::snprintf(node, sizeof node, "p%04x", link.point);
        name += node;
    }
    return name + std::string(STANDINGS_NAME_SUFFIX);
}

using Pending = std::set<std::pair<std::string, std::string>>;  // link address, key hex

// A missing or unreadable file counts as nothing pending. The entries are not checked here; attach
// drops those whose link or key it cannot use.
Pending readPending(const Board& b) {
    Pending pending;
    std::string data, why;
    if (safeReadFile(b.dir, PENDING_FILE, SMALL_FILE_MAX, data, why) != SafeRead::ok)
        return pending;
    std::size_t pos = 0;
    while (pos < data.size()) {
        std::size_t end = data.find('\n', pos);
        // writePending ends each entry with a newline, so a last line without one is incomplete
        // and is dropped.
        if (end == std::string::npos) break;
        std::string line = data.substr(pos, end - pos);
        pos = end + 1;
        std::size_t space = line.find(' ');
        if (space != std::string::npos)
            pending.insert({line.substr(0, space), line.substr(space + 1)});
    }
    return pending;
}

bool writePending(const Board& b, const Pending& pending) {
    if (pending.empty()) {
        // No file means nothing is pending. The result is ignored, because usually there is no
        // file to remove.
        unlinkat(b.dir.fd, PENDING_FILE, 0);
        return true;
    }
    std::string data;
    for (const auto& [address, key] : pending)
        data.append(address).append(" ").append(key).append("\n");
    if (std::string f = safeReplaceFile(b.dir, PENDING_FILE, data, 0600); !f.empty())
        return fault(b.dir.path + "/" + PENDING_FILE + ": " + f), false;
    return true;
}

// Attaches each (link, board) of the set with that board's newest stored
// file; a busy link stays in the pending file for the next run.
bool attach(const Board& b, const SafeDir& store, const Pending& wanted) {
    Pending left;
    bool ok = true;
    // Read afresh from disk, so the files that send or receive has just stored are included.
    auto boards = loadStore(b, store);
    for (const auto& [address, keyHex] : wanted) {
        const LeagueLink* link = leagueConfigLinkAt(b.config, address);
        std::string key;
        // Entries skipped here and below are not copied to left, so they also vanish from the
        // pending file instead of being tried for ever.
        if (!link || !standingsFromHex(keyHex, 32, key)) continue;  // no longer a link
        auto found = boards.find(key);
        if (found == boards.end()) continue;
        const auto& [s, data] = found->second;
        std::string why;
        // An entry names a key, not a sequence. If a link is busy for sequence 5 and 6 is stored
        // before the next run, that run attaches only 6.
        switch (outboundAttach(b.config.outbound, b.config.ftn.zone, link->ftn,
                               outboundName(s, link->ftn), data, BUSY_WAIT_MS, why)) {
        case OutboundResult::attached:
            std::printf("attached %s's standings (sequence %llu) for %s\n", s.board.c_str(),
                        static_cast<unsigned long long>(s.sequence), address.c_str());
            break;
        case OutboundResult::busy:
            note(why + "; the standings are attached on the next run");
            left.insert({address, keyHex});
            break;
        case OutboundResult::failed:
            // fault returns 1, so this sets ok to false. The loop goes on, since one link's
            // failure should not hold up the others, and the entry is kept for another try.
            ok = fault(why) == 0;
            left.insert({address, keyHex});
            break;
        }
    }
    // writePending stands first so that it runs even when ok is already false; the other way
    // round, the failed entries would be lost.
    return writePending(b, left) && ok;
}

// Rosters are sorted by the door, highest first; sorted again here in case a
// hand-edited roster is not. Equal scores keep their roster order.
std::vector<StandingsPlayer> topPlayers(const Roster& roster, int top) {
    std::vector<StandingsPlayer> players;
    // Counting starts at 1, so record 0 is never listed, and a roster of no records or just one
    // gives an empty list.
    for (std::size_t i = 1; i < roster.size(); ++i) {
        PlayerRecord p = decodePlayer(roster[i]);
        players.push_back({p.score, std::string(p.name.view())});
    }
    // With scores 50, 80, 50 and a top of 2, the result is 80 and the first 50; the stable sort
    // decides which of the equal players stays when the list is cut.
    std::stable_sort(
        players.begin(), players.end(),
        [](const StandingsPlayer& a, const StandingsPlayer& b) { return a.score > b.score; });
    if (players.size() > static_cast<std::size_t>(top))
        players.resize(static_cast<std::size_t>(top));
    return players;
}

// Normally the clock in seconds. If the last sequence was 1000 and the clock says 900, or says
// 1000 again within the same second, the result is 1001, so numbers keep rising when the clock is
// set back. If league.seq cannot be read, last is 0 and the clock decides alone.
uint64_t nextSequence(const Board& b) {
    std::string data, why;
    uint64_t last = 0;
    if (safeReadFile(b.dir, SEQUENCE_FILE, 64, data, why) == SafeRead::ok)
        last = std::strtoull(data.c_str(), nullptr, 10);
    uint64_t now = static_cast<uint64_t>(std::time(nullptr));
    return std::max(now, last + 1);
}

// Opens only the directory and does not read league.cfg, so a key can be made before the config is
// written.
int commandKeygen(const std::string& path, bool show) {
    Board b;
    if (!openDoorDir(b, path)) return 1;
    if (show) {
        if (!readKey(b)) return 1;
        std::printf("%s\n", standingsHex(b.key).c_str());
        return 0;
    }
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(pk, sk);
    std::string secret(reinterpret_cast<char*>(sk), sizeof sk);
    sodium_memzero(sk, sizeof sk);
    std::string f = safeCreateFile(b.dir, KEY_FILE, secret, 0600);
    // Wiped before the result is looked at, so the copy is cleared on the failure paths too.
    sodium_memzero(secret.data(), secret.size());
    // The word "exists" is how safeCreateFile reports a file already there, so the two texts must
    // stay the same. The new pair is thrown away and the old key keeps its place; a public key is
    // printed only after its secret has been stored.
    if (f == "exists")
        return fault(b.dir.path + "/" + KEY_FILE +
                     ": a key is there already (the board's identity); keygen --show prints it");
    if (!f.empty()) return fault(b.dir.path + "/" + KEY_FILE + ": " + f);
    std::printf("%s\n",
                standingsHex(std::string_view(reinterpret_cast<char*>(pk), sizeof pk)).c_str());
    return 0;
}

int commandSend(const std::string& path) {
    Board b;
    SafeLock lock;
    if (!openBoard(b, path, lock, true) || !needDir(b, b.config.outbound, "OUTBOUND")) return 1;
    std::string data, why;
    Roster roster;
    switch (safeReadFile(b.dir, ROSTER_FILE, ROSTER_MAX_BYTES, data, why)) {
    case SafeRead::ok: rosterFromBytes(data, roster); break;
    case SafeRead::missing: break;  // nobody has played yet: no players
    case SafeRead::tooBig: return fault(b.dir.path + "/" + ROSTER_FILE + ": too big");
    case SafeRead::refused: return fault(b.dir.path + "/" + ROSTER_FILE + ": " + why);
    }
    // The roster's bytes are no longer needed once decoded. clear alone would keep the buffer,
    // which can be large, so giving it back is asked for as well.
    data.clear();
    data.shrink_to_fit();
    Standings s;
    s.key = b.key;
    s.board = b.config.board;
    s.address = b.config.address;
    s.sequence = nextSequence(b);
    s.time = static_cast<int64_t>(std::time(nullptr));
    s.players = topPlayers(roster, b.config.top);
    roster = Roster{};
    // The sequence is kept before anything goes out, so it is never used twice.
    if (std::string f =
            safeReplaceFile(b.dir, SEQUENCE_FILE, std::to_string(s.sequence) + "\n", 0600);
        !f.empty())
        return fault(b.dir.path + "/" + SEQUENCE_FILE + ": " + f);
    std::string file = standingsEncode(s, b.secret);
    SafeDir store;
    if (!openStore(b, store)) return 1;
    // This has to come before attach, which finds the standings to send in the store and not in s.
    if (std::string f = safeReplaceFile(store, storeName(s.key), file, 0600); !f.empty())
        return fault(store.path + "/" + storeName(s.key) + ": " + f);
    std::printf("standings of %s: sequence %llu, %zu players\n", s.board.c_str(),
                static_cast<unsigned long long>(s.sequence), s.players.size());
    // Starts from what earlier runs left over, which can include other boards' standings. It is a
    // set, so a link still waiting for this board's file is not listed twice.
    Pending wanted = readPending(b);
    for (const LeagueLink& link : b.config.links)
        wanted.insert({link.address, standingsHex(s.key)});
    bool ok = attach(b, store, wanted);
    // The league files are written even when attach failed, since the new standings are in the
    // store either way; ok only affects the exit code.
    return writeLeagueFiles(b, store, false) && ok ? 0 : 1;
}

// Moves a refused file aside in the inbound under a name the league does not
// read again (NAME.bad, NAME.bad1, ...).
void moveAside(const SafeDir& inbound, const std::string& name, const std::string& why) {
    std::string aside;
    int err = 0;
    // Tries .bad, then .bad1 up to .bad99, and then gives up, leaving the file where it is.
    for (int i = 0; i < 100; ++i) {
        std::string candidate = name + ".bad" + (i ? std::to_string(i) : "");
        // RENAME_NOREPLACE makes the rename fail with EEXIST when the name is taken, so a file
        // moved aside earlier is never overwritten. Any other error would recur with the next
        // name, so the loop stops.
        if (renameat2(inbound.fd, name.c_str(), inbound.fd, candidate.c_str(), RENAME_NOREPLACE) ==
            0) {
            aside = std::move(candidate);
            break;
        }
        err = errno;
        if (err != EEXIST) break;
    }
    std::string what = inbound.path + "/" + name + ": refused, " + why;
    if (aside.empty()) fault(what + "; could not move it aside: " + safeErrorText(err));
    else fault(what + "; moved aside to " + aside);
}

// Collects all names before any file is handled, because receive renames and deletes in this
// directory and should not do that while reading it. Sorting makes the order of handling, and of
// the messages, the same whatever order the directory gives.
std::vector<std::string> inboundLeagueFiles(const SafeDir& inbound) {
    std::vector<std::string> names;
    int fd = dup(inbound.fd);
    DIR* d = fd >= 0 ? fdopendir(fd) : nullptr;
    if (!d) {
        if (fd >= 0) close(fd);
        return names;
    }
    while (dirent* e = readdir(d))
        if (standingsIsFileName(e->d_name)) names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

int commandReceive(const std::string& path) {
    Board b;
    SafeLock lock;
    if (!openBoard(b, path, lock, true) || !needDir(b, b.config.inbound, "INBOUND")) return 1;
    // A board without links only listens and can do without OUTBOUND.
    if (!b.config.links.empty() && !needDir(b, b.config.outbound, "OUTBOUND")) return 1;
    SafeDir inbound, store;
    if (std::string f = safeOpenDir(inbound, b.config.inbound); !f.empty())
        return fault(b.config.inbound + ": " + f);
    if (!openStore(b, store)) return 1;
    bool refusedAny = false;
    std::set<std::string> changed;  // keys whose standings are new
    // Kept up to date inside the loop, so a second file of the same board is compared with the one
    // just accepted and not with the older stored one.
    auto boards = loadStore(b, store);
    for (const std::string& name : inboundLeagueFiles(inbound)) {
        std::string data, why;
        SafeRead r = safeReadFile(inbound, name, STANDINGS_MAX_BYTES, data, why);
        if (r == SafeRead::missing) continue;  // taken by another run meanwhile
        // Moves the file aside and makes the exit code 1. It does not leave the loop, so each use
        // needs its own continue.
        auto refuse = [&](const std::string& reason) {
            moveAside(inbound, name, reason);
            refusedAny = true;
        };
        if (r == SafeRead::tooBig) {
            refuse("bigger than a league file can be");
            continue;
        }
        if (r == SafeRead::refused) {
            refuse(why);
            continue;
        }
        // The name alone does not make it a league file. A file that starts differently, or is
        // shorter than the first line, stays untouched and does not count as refused.
        if (data.compare(0, STANDINGS_MAGIC.size(), STANDINGS_MAGIC) != 0) {
            note(inbound.path + "/" + name + ": not a league file; left alone");
            continue;
        }
        Standings s;
        std::string_view signedPart;
        std::string signature;
        if (std::string f = standingsParse(data, s, signedPart, signature); !f.empty()) {
            // A mailer that writes under the final name may still be at it:
            // a recent file is left for a later run, an old one moved aside.
            struct stat st {};
            // A file last written 599 seconds ago is left, one of 600 seconds is moved aside.
            // Waiting does not count as a refusal, so the exit code is unaffected.
            if (fstatat(inbound.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                std::time(nullptr) - st.st_mtime < INCOMPLETE_GRACE_SECONDS) {
                std::fprintf(
                    stderr,
                    "trivia-league: %s/%s: %s; perhaps still arriving, left for a later run\n",
                    inbound.path.c_str(), name.c_str(), f.c_str());
                continue;
            }
            refuse(f);
            continue;
        }
        // The key is the one named in the file, so a good signature alone would only prove that
        // its holder signed. Being listed in league.cfg is what makes the file the league's.
        if (s.key != b.key && !leagueConfigKnowsKey(b.config, s.key)) {
            refuse("signed by a key not in league.cfg (" + standingsHex(s.key) + ")");
            continue;
        }
        if (!standingsVerify(signedPart, signature, s.key)) {
            refuse("its signature does not verify (changed after signing)");
            continue;
        }
        const LeagueLink* bound = leagueConfigLinkAt(b.config, s.address);
        FtnAddress claimed;
        standingsParseAddress(s.address, claimed);
        bool ownAddress = claimed.zone == b.config.ftn.zone && claimed.net == b.config.ftn.net &&
                          claimed.node == b.config.ftn.node && claimed.point == b.config.ftn.point;
        // If league.cfg links 1:103/1 with one key, a file signed by another member's key may not
        // claim 1:103/1, nor may it claim this board's own address. An address that no LINK names
        // is not tied to a key here.
        if ((bound && bound->key != s.key) || (ownAddress && s.key != b.key)) {
            refuse("claims address " + s.address + ", which belongs to another key");
            continue;
        }
        auto known = boards.find(s.key);
        // An equal sequence is a second copy, which is normal when standings reach this board over
        // two links. It is deleted with a note and is not an error: with 1798869651 stored, the
        // same number is dropped and 1798869652 is taken.
        if (known != boards.end() && known->second.first.sequence >= s.sequence) {
            note(inbound.path + "/" + name + ": " + s.board + " sequence " +
                 std::to_string(s.sequence) + " is not newer than " +
                 std::to_string(known->second.first.sequence) + "; ignored");
            unlinkat(inbound.fd, name.c_str(), 0);
            continue;
        }
        if (std::string f = safeReplaceFile(store, storeName(s.key), data, 0600); !f.empty())
            return fault(store.path + "/" + storeName(s.key) + ": " + f);
        // Deleted only after the store has its copy; if storing fails, the file remains in the
        // inbound.
        unlinkat(inbound.fd, name.c_str(), 0);
        std::printf("received %s (%s): sequence %llu, %zu players\n", s.board.c_str(),
                    s.address.c_str(), static_cast<unsigned long long>(s.sequence),
                    s.players.size());
        changed.insert(s.key);
        // Copied first, because the right side of the assignment is evaluated before the index,
        // and by then s.key would have been moved from.
        const std::string key = s.key;
        boards[key] = {std::move(s), std::move(data)};
    }
    // New standings go on to every other link, so boards not linked to their
    // maker hear them too; the maker itself does not get its own back.
    Pending wanted = readPending(b);
    for (const std::string& key : changed) {
        // This board's own standings can be new here when the store had lost them; they are kept,
        // but only send gives them out.
        if (key == b.key) continue;
        for (const LeagueLink& link : b.config.links)
            if (link.key != key) wanted.insert({link.address, standingsHex(key)});
    }
    // Runs even when nothing new came in, so attachments left by earlier runs get another try.
    bool ok = attach(b, store, wanted);
    // Without new standings the tables are written only if one is missing. The call stands before
    // ok so that it is not skipped after a failed attach.
    ok = writeLeagueFiles(b, store, changed.empty()) && ok;
    // One refused file is enough for exit code 1, although the good files of the same run have
    // been stored.
    return ok && !refusedAny ? 0 : 1;
}

int commandStatus(const std::string& path) {
    Board b;
    SafeLock lock;
    if (!openBoard(b, path, lock, false)) return 1;
    // The result is ignored: the reason is printed, b.key stays empty, and the other boards are
    // still listed.
    readKey(b);  // without a key the board's own line is missing
    SafeDir store;
    if (!openStore(b, store)) return 1;
    auto boards = loadStore(b, store);
    std::printf("%-24s %-20s %7s %20s  %s\n", "BOARD", "ADDRESS", "PLAYERS", "SEQUENCE",
                "LAST HEARD");
    for (const auto& [key, entry] : boards) {
        const Standings& s = entry.first;
        std::printf("%-24s %-20s %7zu %20llu  %s\n", standingsFilterName(s.board).c_str(),
                    s.address.c_str(), s.players.size(),
                    static_cast<unsigned long long>(s.sequence), leagueTableTime(s.time).c_str());
    }
    // Prints a line only for keys without an entry in the store. The board's name is known only
    // from its standings, hence the question mark.
    auto unheard = [&](const std::string& key, const std::string& address) {
        if (!boards.count(key))
            std::printf("%-24s %-20s %7s %20s  %s\n", "?", address.c_str(), "-", "-",
                        "never heard");
    };
    for (const LeagueLink& l : b.config.links) unheard(l.key, l.address);
    // A member is configured by key alone, so the first 8 hex digits of the key stand in the
    // address column.
    for (const std::string& m : b.config.members)
        unheard(m, "(member " + standingsHex(m).substr(0, 8) + ")");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // A negative result means no standard option was given and the program goes on; anything else
    // is the exit code.
    if (int rc = cliStandardOptions(program, argc, argv); rc >= 0) return rc;
    if (argc < 3) return cliUsageError(program);
    std::string_view command = argv[1];
    // libsodium must be started before keys are made or signatures checked, so this comes before
    // every command.
    if (sodium_init() < 0) return fault("libsodium cannot start");
    // Sets a known mask whatever the caller had. It removes only write permission for group and
    // others, so the modes 0600, 0644 and 0700 asked for above come out unchanged.
    umask(022);
    // The only form with four arguments; the test below turns away every other count but three.
    if (command == "keygen" && argc == 4 && std::string_view(argv[2]) == "--show")
        return commandKeygen(argv[3], true);
    if (argc != 3) return cliUsageError(program);
    if (command == "keygen") return commandKeygen(argv[2], false);
    if (command == "send") return commandSend(argv[2]);
    if (command == "receive") return commandReceive(argv[2]);
    if (command == "status") return commandStatus(argv[2]);
    std::fprintf(stderr, "trivia-league: unknown command %s\n", argv[1]);
    return cliUsageError(program);
}
