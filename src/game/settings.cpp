// game/settings.cpp -- "trivia.cfg", read once at start-up.
#include "game/settings.h"

#include <algorithm>
#include <string>
#include <vector>

#include "game/game_state.h"
#include "platform/services/dosfile.h"
#include "platform/board/program.h"
#include "platform/services/environment.h"
#include "setup/control.h"
#include "setup/door_state.h"
#include "setup/dropfile.h"
#include "setup/standalone_files.h"
#include "setup/text.h"

namespace {

constexpr std::size_t SETTINGS_LINES = 8;
constexpr std::size_t EXEMPT_LINE = 9;
constexpr int RANKINGS_TEXT_LINE = 7;

// The files a visit reads or keeps, which a rankings file must never be.
struct GuardedFile {
    std::string dosName;
    std::string what;
};

std::vector<GuardedFile> guardedFiles() {
    std::vector<GuardedFile> files = {
        {ROSTER_FILE, std::string("the player roster, ") + ROSTER_FILE},
        {GAME_CONTROL_FILE, std::string("the control file, ") + GAME_CONTROL_FILE},
        {SETTINGS_FILE, std::string("the settings file, ") + SETTINGS_FILE},
        {GAME_HELP_FILE, std::string("the help file, ") + GAME_HELP_FILE},
    };
    // The help file's ANSI, plain and music forms, which the door shows in its place.
    std::string help = GAME_HELP_FILE;
    std::string stem = help.substr(0, help.rfind('.'));
    for (const char* form : {".ANS", ".ASC", ".MUS"})
        files.push_back({stem + form, "the help file's form " + stem + form});
    for (const char* name : {PIN_FILE, PIN_LOCK_FILE, PIN_TRIES_FILE})
        files.push_back({name, std::string("the standalone logon's PIN file ") + name});
    if (!dropFileRead().empty())
        files.push_back({dropFileRead(), "the drop file, " + dropFileRead()});
    std::vector<std::string> locked = {ROSTER_FILE};
    for (const GameCategory& c : gameCategories) {
        files.push_back({c.fileName, std::string("the question file ") + c.fileName});
        locked.push_back(c.fileName);
    }
    // A lock file replaced by a rename is a new file: nodes holding the old one
    // would no longer exclude each other.
    for (const std::string& name : locked)
        files.push_back({name + ".lck", "the lock file of " + name});
    return files;
}

// True when the last component of path is a drop file's name of some BBS
// family (without regard to case; the node number's "x" stands for digits):
// the BBS writes it for the next caller, and any node may read it.
bool namesADropFile(std::string_view path) {
    std::size_t cut = path.find_last_of("/\\:");
    std::string base = upperCase(cut == std::string_view::npos ? path : path.substr(cut + 1)).str();
    for (const auto& known : dropFileNames) {
        std::string_view pattern = known.view();
        std::size_t x = pattern.find('x');
        if (pattern.empty() || pattern == "n/a") continue;
        if (x == std::string_view::npos) {
            if (base == pattern) return true;
            continue;
        }
        std::string_view head = pattern.substr(0, x), tail = pattern.substr(x + 1);
        if (base.size() <= head.size() + tail.size() || base.compare(0, head.size(), head) != 0 ||
            base.compare(base.size() - tail.size(), tail.size(), tail) != 0)
            continue;
        std::string_view digits =
            std::string_view(base).substr(head.size(), base.size() - head.size() - tail.size());
        if (digits.find_first_not_of("0123456789") == std::string_view::npos) return true;
    }
    return false;
}

}  // namespace

std::vector<RankingsClash> rankingsClashes(const GameSettings& settings) {
    std::vector<RankingsClash> clashes;
    const std::vector<GuardedFile> guarded = guardedFiles();
    const Str* paths[2] = {&settings.rankingsTextFile, &settings.rankingsAnsiFile};
    for (int i = 0; i < 2; ++i) {
        std::string_view path = paths[i]->view();
        if (path.empty()) continue;
        std::string what;
        for (const GuardedFile& f : guarded)
            if (dosSameFile(path, f.dosName)) {
                what = f.what;
                break;
            }
        if (what.empty() && namesADropFile(path))
            what = "a drop file's name, which a BBS writes for its callers";
        // The same file on both lines: the second would overwrite the first.
        if (what.empty() && i == 1 && !paths[0]->empty() && dosSameFile(path, paths[0]->view()))
            what = "the other rankings file, line 7";
        if (!what.empty()) {
            clashes.push_back({RANKINGS_TEXT_LINE + i, std::string(path), what});
            continue;
        }
        // Not a regular file (a device, a FIFO...), or reached through a link
        // that others could have aimed: refused as the save would refuse it.
        if (dosCheckReplace(path) == DOS_ACCESS_DENIED && !dosRefusalText().empty())
            clashes.push_back({RANKINGS_TEXT_LINE + i, std::string(path), dosRefusalText(), true});
    }
    return clashes;
}

GameSettings parseGameSettings(std::string_view data) {
    std::vector<std::string> lines = dosTextLines(data, Str::capacity);
    GameSettings s;
    if (lines.size() >= EXEMPT_LINE) {
        const std::string& line = lines[EXEMPT_LINE - 1];
        std::size_t first = line.find_first_not_of(" \t");
        std::size_t last = line.find_last_not_of(" \t");
        std::string word = first == std::string::npos ? "" : line.substr(first, last - first + 1);
        if (word.empty()) {
            s.exemptFrom = ExemptFrom::blank;
            s.exemptPlayerName.clear();
        } else if (word.front() == ';') {
            s.exemptFrom = ExemptFrom::comment;
        } else if (upperCase(Str(word)) == "NOBODY") {
            s.exemptFrom = ExemptFrom::nobodyWord;
            s.exemptPlayerName.clear();
        } else {
            s.exemptFrom = ExemptFrom::named;
            s.exemptPlayerName = upperCase(Str(line));
        }
    } else if (data.find('\x1A') != std::string_view::npos && lines.size() == SETTINGS_LINES) {
        s.exemptFrom = ExemptFrom::endOfFileMark;
    }
    lines.resize(std::max(lines.size(), SETTINGS_LINES));
    s.boardName = lines[0];
    // Line 2 is read and not used.
    s.startPoints = static_cast<uint16_t>(numberValue(lines[2]));
    s.wrongTryPenalty = static_cast<uint16_t>(numberValue(lines[3]));
    s.triesAllowed = static_cast<uint16_t>(numberValue(lines[4]));
    s.questionsPerVisit = static_cast<uint16_t>(numberValue(lines[5]));
    s.rankingsTextFile = lines[6];
    s.rankingsAnsiFile = lines[7];
    return s;
}

void readGameSettings() {
    std::string data;
    if (uint16_t err = dosReadSmallFile(SETTINGS_FILE, data)) runtimeError(err);
    game.settings = parseGameSettings(data);
    // The standalone wrapper's callers type their own names, which no BBS has
    // vouched for: anyone could type the exempt one.
    if (upperCase(envGet(STANDALONE_SETTING)) == "ON") game.settings.exemptPlayerName = "";
    game.questionsLeft = game.settings.questionsPerVisit;
    // A rankings file is replaced at every save: one that is also a file the
    // door keeps or reads would be destroyed, so it is not written at all.
    for (const RankingsClash& c : rankingsClashes(game.settings)) {
        Str& path = c.line == RANKINGS_TEXT_LINE ? game.settings.rankingsTextFile
                                                 : game.settings.rankingsAnsiFile;
        path.clear();
        if (c.refused) {
            reportSetupError(Str("Rankings file " + c.path + " refused; not written"),
                             dosAbsolutePath(SETTINGS_FILE) + " line " + std::to_string(c.line) +
                                 ": the rankings file " + c.path + ": " + c.what +
                                 "; it is not written this visit");
            continue;
        }
        reportSetupError(Str("Rankings file " + c.path + " is " + c.what + "; not written"),
                         dosAbsolutePath(SETTINGS_FILE) + " line " + std::to_string(c.line) +
                             ": the rankings file " + c.path + " (" + dosAbsolutePath(c.path) +
                             ") is " + c.what +
                             ", which every save would overwrite; it is not "
                             "written this visit (name a file of its own, e.g. RANKINGS.TXT)");
    }
}
