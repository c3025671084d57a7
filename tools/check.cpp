// tools/check.cpp -- trivia-check DIR: reads a door directory the way a visit
// would (the door's own readers for the control file, the settings, the
// question files and the roster) and lists every problem a visit would meet,
// each with its file and line. Exit 0 only when a visit can run clean.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.h"
#include "game/game.h"
#include "game/import.h"
#include "game/question.h"
#include "game/roster.h"
#include "game/settings.h"
#include "platform/services/dosfile.h"
#include "setup/control.h"
#include "setup/door_state.h"
#include "setup/standalone_files.h"
#include "setup/text.h"

namespace {

// The exit codes promised here are the ones main returns, so the two must change together.
constexpr CliProgram program{
    "trivia-check",
    "usage: trivia-check DIR\n"
    "       trivia-check --help | --version\n"
    "Reads the door directory DIR as a visit would: triv.ctl, trivia.cfg, the\n"
    "seven question files, QUOLLEX.HLP, players.dat and the two rankings files.\n"
    "Lists every problem with its file and line; exit 0 when there is none,\n"
    "1 when there are problems, 2 for a wrong command line.\n"};

// The widest question the centred line shows whole (a text that reaches column
// 80 wraps its line end onto a row of its own on the local screen), and the
// widest answer: the guess is typed under it on the same line width.
constexpr std::size_t WIDEST_QUESTION = IMPORT_LINE_WIDTH;
constexpr std::size_t WIDEST_ANSWER = IMPORT_LINE_WIDTH;
constexpr int FIRST_NUMBER_LINE = 3;
constexpr int SETTINGS_LINES = 8;
constexpr const char* SETTINGS_NAMES[SETTINGS_LINES] = {
    "the board name",
    "unused",
    "the points a question is worth",
    "the points a wrong guess costs",
    "the tries per question",
    "the questions per visit",
    "the plain rankings file",
    "the ANSI rankings file",
};

// The running count that main turns into the exit code. It is raised in problem() alone, so a
// finding printed any other way would still end with exit 0.
struct CheckState {
    int problems = 0;
};
CheckState check;

// "PATH:LINE: text" (no line: "PATH: text"), PATH the host path of the DOS name.
void problem(std::string_view dosName, int line, const std::string& text) {
    std::string where = dosAbsolutePath(dosName);
    if (line > 0) where += ":" + std::to_string(line);
    std::printf("%s: %s\n", where.c_str(), text.c_str());
    ++check.problems;
}

// A line that is no problem, for the sysop to read: it is not counted.
void note(std::string_view dosName, int line, const std::string& text) {
    std::string where = dosAbsolutePath(dosName);
    if (line > 0) where += ":" + std::to_string(line);
    std::printf("%s: %s\n", where.c_str(), text.c_str());
}

// Who the once-a-day rule lets in again, and which line of trivia.cfg says so.
void noteExemptPlayer(const GameSettings& settings) {
    const std::string builtIn = std::string(DEFAULT_EXEMPT_PLAYER) +
                                " is exempt from the once-a-day rule, the built-in name (";
    const std::string hint = "; NOBODY on line 9 exempts nobody)";
    switch (settings.exemptFrom) {
    case ExemptFrom::noLine9:
        note(SETTINGS_FILE, 0, builtIn + "the file has no line 9" + hint);
        break;
    case ExemptFrom::endOfFileMark:
        note(SETTINGS_FILE, 9, builtIn + "line 9 is past the end-of-file mark ^Z" + hint);
        break;
    case ExemptFrom::comment: note(SETTINGS_FILE, 9, builtIn + "line 9 is a comment" + hint); break;
    case ExemptFrom::blank:
        note(SETTINGS_FILE, 9, "nobody is exempt from the once-a-day rule (line 9 is blank)");
        break;
    case ExemptFrom::nobodyWord:
        note(SETTINGS_FILE, 9, "nobody is exempt from the once-a-day rule (line 9 says NOBODY)");
        break;
    case ExemptFrom::named:
        note(SETTINGS_FILE, 9,
             "\"" + settings.exemptPlayerName.str() +
                 "\" is exempt from the once-a-day rule (line 9)");
        break;
    }
}

// What a failure means: the refusal (which file, what it is, what to do) when
// the file service refused the file, else the DOS error's words.
std::string why(uint16_t err) {
    return err == DOS_ACCESS_DENIED && !dosRefusalText().empty() ? dosRefusalText()
                                                                 : dosErrorText(err);
}

// Looks at ASCII letters only; a letter with an accent does not count as small.
bool hasSmallLetter(std::string_view text) {
    for (char c : text)
        if (c >= 'a' && c <= 'z') return true;
    return false;
}

void checkControlFile() {
    std::string data;
    if (uint16_t err = dosReadSmallFile(GAME_CONTROL_FILE, data)) {
        problem(GAME_CONTROL_FILE, 0,
                why(err) + ": the door ends at once (\"Configuration file, " + GAME_CONTROL_FILE +
                    ", is missing!\")");
        return;
    }
    bool maxTimeNamed = false;  // a bad MAXTIME number already says what its 0 does
    for (const ControlProblem& p : controlCheckText(data)) {
        problem(GAME_CONTROL_FILE, p.line,
                p.text + (p.fatal ? ": the door ends here (\"Invalid parameter\")" : ""));
        if (p.text.rfind("MAXTIME ", 0) == 0) maxTimeNamed = true;
    }
    // Values the door takes but that spoil every visit.
    if (door.maxTime == 0 && !maxTimeNamed)
        problem(GAME_CONTROL_FILE, 0,
                "MAXTIME is 0: every visit ends at once (\"Time limit exceeded\")");
    if (door.statusForeColour > 15)
        problem(GAME_CONTROL_FILE, 0,
                "STATFORE " + std::to_string(door.statusForeColour) + " is not a colour (0-15)");
    if (door.statusBackColour > 7)
        problem(GAME_CONTROL_FILE, 0,
                "STATBACK " + std::to_string(door.statusBackColour) +
                    " is not a background colour (0-7)");
}

// The lock file a visit makes beside a file it changes: a regular file, or none yet.
void checkLock(std::string_view dosName) {
    if (uint16_t err = dosCheckLock(dosName))
        problem(std::string(dosName) + ".lck", 0,
                "the lock file cannot be taken: " + why(err) +
                    ": the visit ends with a run-time error");
}

// A file the door writes by replacing it: its directory must exist and take a new file.
void checkReplaceable(std::string_view dosName, int line, const std::string& what) {
    if (uint16_t err = dosCheckReplace(dosName)) {
        std::string reason = why(err);
        std::string hint =
            err == DOS_ACCESS_DENIED && dosRefusalText().empty() ? dosAccessHint(dosName) : "";
        problem(dosName, line,
                what + " cannot be written: " + reason +
                    (err == DOS_PATH_NOT_FOUND ? " (its directory is missing)" : "") +
                    (hint.empty() ? "" : "; " + hint));
    }
}

bool checkSettings(GameSettings& settings) {
    std::string data;
    if (uint16_t err = dosReadSmallFile(SETTINGS_FILE, data)) {
        problem(SETTINGS_FILE, 0, why(err) + ": the door ends with a run-time error");
        return false;
    }
    settings = parseGameSettings(data);
    noteExemptPlayer(settings);
    std::vector<std::string> lines = dosTextLines(data, Str::capacity);
    if (lines.size() < static_cast<std::size_t>(SETTINGS_LINES))
        problem(SETTINGS_FILE, 0,
                std::to_string(lines.size()) + " lines; the door reads 8 (line " +
                    std::to_string(lines.size() + 1) + ", " + SETTINGS_NAMES[lines.size()] +
                    ", and those after it are empty or 0)");
    for (int n = FIRST_NUMBER_LINE; n < FIRST_NUMBER_LINE + 4; ++n) {
        std::size_t i = static_cast<std::size_t>(n - 1);
        if (i < lines.size() && !isNumber(lines[i]))
            problem(SETTINGS_FILE, n,
                    "\"" + lines[i] + "\" is not a number (" + SETTINGS_NAMES[i] +
                        "); the door reads it as 0");
    }
    if (settings.questionsPerVisit == 0)
        problem(SETTINGS_FILE, 6, "0 questions per visit: every visit ends before a question");
    const Str* paths[2] = {&settings.rankingsTextFile, &settings.rankingsAnsiFile};
    for (int i = 0; i < 2; ++i) {
        int line = 7 + i;
        if (paths[i]->empty())
            problem(SETTINGS_FILE, line,
                    std::string("no ") + SETTINGS_NAMES[line - 1] +
                        ": no rankings are kept, and L shows \"File  missing\"");
    }
    bool refused[2] = {false, false};
    for (const RankingsClash& c : rankingsClashes(settings)) {
        refused[c.line - 7] = true;
        if (c.refused)
            problem(SETTINGS_FILE, c.line,
                    "the rankings file " + c.path + ": " + c.what + "; the door does not write it");
        else
            problem(SETTINGS_FILE, c.line,
                    "the rankings file " + c.path + " is " + c.what +
                        ", which every save would overwrite; the door "
                        "refuses to write it");
    }
    // A rankings directory that other users can write stays safe (their links
    // are not followed), but they can stop the rankings from being written.
    for (int i = 0; i < 2; ++i) {
        if (paths[i]->empty() || refused[i]) continue;
        std::string dir = dosAbsolutePath(paths[i]->view());
        dir = dir.substr(0, dir.find_last_of('/') + 1);
        struct stat st {};
        if (::stat(dir.c_str(), &st) == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)))
            note(SETTINGS_FILE, 7 + i,
                 "the rankings file's directory " + dir +
                     " can be written by other "
                     "users: the door follows none of their links, but they can keep the "
                     "rankings from being written (give it to the door's user, mode 755)");
    }
    for (int i = 0; i < 2; ++i)
        if (!paths[i]->empty() && !refused[i])
            checkReplaceable(paths[i]->view(), 0,
                             std::string("rankings file ") + paths[i]->str() +
                                 " (trivia.cfg line " + std::to_string(7 + i) + ")");
    return true;
}

// A question file is read a record at a time, so a pack of any size takes little memory.
void checkQuestionFile(const GameCategory& category) {
    std::string name = category.fileName;
    DosFile f;
    uint32_t size = 0;
    uint16_t err = dosOpen(f, name, DosMode::read);
    if (!err) err = dosSize(f, size);
    if (err) {
        dosClose(f);
        problem(name, 0,
                why(err) + ": choosing " + category.categoryName + " (" +
                    static_cast<char>(category.key) + ") ends the door with a run-time error");
        return;
    }
    std::size_t records = size / QUESTION_RECORD_SIZE;
    if (size % QUESTION_RECORD_SIZE)
        problem(name, 0,
                std::to_string(size % QUESTION_RECORD_SIZE) +
                    " bytes after the last whole 512-byte record are never read");
    if (records < 2) {
        dosClose(f);
        problem(name, 0,
                std::string("no questions: choosing ") + category.categoryName +
                    " shows \"There are no questions in this category yet.\"");
        return;
    }
    char bytes[QUESTION_RECORD_SIZE];
    auto record = [&](std::size_t i) {
        err = dosReadAt(f, static_cast<uint32_t>(i * QUESTION_RECORD_SIZE), bytes, sizeof bytes);
        return decodeQuestion(std::string_view(bytes, sizeof bytes));
    };
    std::size_t count = records - 1;
    QuestionRecord header = record(0);
    int16_t next = numberValue(header.question.view());
    if (!isNumber(header.question.view()) || next < 1 || static_cast<std::size_t>(next) > count + 1)
        problem(name, 0,
                "header \"" + header.question.str() + "\" is not a question number from 1 to " +
                    std::to_string(count) +
                    "; question 1 plays next (trivia-questions reset sets it)");
    for (std::size_t i = 1; i <= count && !err; ++i) {
        QuestionRecord q = record(i);
        std::string what = "question " + std::to_string(i) + ": ";
        int line = static_cast<int>(i);
        if (q.question.empty()) problem(name, line, what + "empty question");
        if (q.question.size() > WIDEST_QUESTION)
            problem(name, line,
                    what + std::to_string(q.question.size()) +
                        " characters, wider than the 79 of one 80-column screen line: it wraps");
        if (q.answer.empty()) problem(name, line, what + "empty answer: no guess can be right");
        if (q.answer.size() > WIDEST_ANSWER)
            problem(name, line,
                    what + "answer of " + std::to_string(q.answer.size()) +
                        " characters, wider than the 79 a guess can take");
        std::size_t stuck = importUnguessable(q.answer.view());
        if (stuck != std::string_view::npos)
            problem(name, line,
                    what + "answer with a character a guess cannot hold (character " +
                        std::to_string(stuck + 1) + ": only printable ASCII is typed, and \";\" " +
                        "ends a command): it can never be guessed");
        if (hasSmallLetter(q.answer.view()))
            problem(name, line,
                    what +
                        "answer with small letters: guesses are compared in capitals, "
                        "so it can never be guessed");
    }
    dosClose(f);
    if (err) problem(name, 0, "unreadable: " + why(err));
    // A right answer writes the header in place, under a lock file made beside it.
    DosFile update;
    if (uint16_t denied = dosOpen(update, name, DosMode::readWrite))
        problem(
            name, 0,
            "question file cannot be written (its next question is saved in it): " + why(denied));
    dosClose(update);
    checkLock(name);
}

void checkRoster() {
    DosFile f;
    uint16_t err = dosOpen(f, ROSTER_FILE, DosMode::read);
    if (err == DOS_FILE_NOT_FOUND) {
        // A first visit creates it (through a dangling link only on a way no one else can change).
        checkReplaceable(ROSTER_FILE, 0, "the roster (created at the first visit)");
        checkLock(ROSTER_FILE);
        return;
    }
    uint32_t size = 0;
    if (!err) err = dosSize(f, size);
    dosClose(f);
    if (err) {
        problem(ROSTER_FILE, 0,
                "unreadable: " + why(err) + ": every visit ends with a run-time error");
        return;
    }
    if (size % PLAYER_RECORD_SIZE)
        problem(ROSTER_FILE, 0,
                std::to_string(size % PLAYER_RECORD_SIZE) +
                    " bytes of a torn record at the end (trivia-roster repair mends it)");
    checkReplaceable(ROSTER_FILE, 0, "the roster");
    checkLock(ROSTER_FILE);
}

// The standalone logon's files, where they exist: regular files it can read.
void checkPinFiles() {
    for (const char* name : {PIN_FILE, PIN_LOCK_FILE, PIN_TRIES_FILE}) {
        uint16_t err = dosCheckOpen(name);
        if (err && err != DOS_FILE_NOT_FOUND)
            problem(name, 0, why(err) + ": the standalone logon refuses every caller");
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (int code = cliStandardOptions(program, argc, argv); code >= 0) return code;
    if (argc != 2) return cliUsageError(program);
    if (::chdir(argv[1]) != 0) {
        std::fprintf(stderr, "trivia-check: %s: %s\n", argv[1], std::strerror(errno));
        return 2;
    }
    checkControlFile();
    GameSettings settings;
    checkSettings(settings);
    for (const GameCategory& c : gameCategories) checkQuestionFile(c);
    if (uint16_t err = dosCheckOpen(GAME_HELP_FILE); err && err != DOS_FILE_NOT_FOUND)
        problem(GAME_HELP_FILE, 0, why(err) + ": I shows \"File " + GAME_HELP_FILE + " missing\"");
    else if (!dosFileExists(GAME_HELP_FILE))
        problem(GAME_HELP_FILE, 0,
                std::string("missing: I shows \"File ") + GAME_HELP_FILE +
                    " missing - please inform sysop\" (the door shows it by this "
                    "exact name)");
    checkRoster();
    checkPinFiles();
    // Other users who can write the door directory can replace the roster and
    // the question files with files of their own (their links the door does
    // not follow): worth knowing, though boards whose nodes run as several
    // users of one group need it.
    struct stat here {};
    if (::stat(".", &here) == 0 && (here.st_mode & (S_IWGRP | S_IWOTH)))
        note(".", 0,
             std::string("the door directory can be written by ") +
                 ((here.st_mode & S_IWOTH) ? "every user" : "its group") +
                 ": they can replace the roster and the question files (mode 755 keeps them to its "
                 "owner)");
    if (check.problems == 0) {
        std::printf("%s: a visit can run clean\n", dosAbsolutePath(".").c_str());
        return 0;
    }
    std::printf("%d problem%s\n", check.problems, check.problems == 1 ? "" : "s");
    return 1;
}
