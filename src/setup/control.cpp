// setup/control.cpp -- the door control file (keyword lines) and the command-line
// switches, and the one way set-up errors are shown.
#include "setup/control.h"

#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "platform/services/dosfile.h"
#include "platform/board/program.h"
#include "setup/door_state.h"
#include "setup/text.h"

namespace {

// Exit status of a door without its control file (missing or unreadable): the
// DOS number for "file not found", so a BBS can tell it from a normal end.
constexpr int controlMissingExitCode = 2;

// Keyword, argument and rest are each cut to this many characters.
constexpr std::size_t controlPieceLength = 80;

struct ControlLine {
    Str keyword;   // first word, upper-cased
    Str argument;  // second word, upper-cased; empty when there is none
    Str rest;      // after the first word and its spaces; case and inner spaces kept
};

// Where the reading stands, for the sysop's messages on standard error.
struct ControlReading {
    std::string where = "control file";     // the file's absolute host path
    int lineNumber = 0;                     // the line being applied, from 1
    char kindSwitch = 0;                    // the mode switch (L, M, S, D) that chose bbsKind
    std::vector<ControlProblem> collected;  // controlCheckText's problems
    // LOGFILE: where reports go when standard error is the caller's line.
    std::string logFile = PROGRAM_DEFAULT_LOG;
};
ControlReading reading;

std::string controlWhere(int lineNumber) {
    return reading.where + " line " + std::to_string(lineNumber);
}

uint8_t controlByte(const ControlLine& line) {
    return static_cast<uint8_t>(numberValue(line.argument.view()) & 0xFF);
}
uint16_t controlWord(const ControlLine& line) {
    return static_cast<uint16_t>(numberValue(line.argument.view()));
}

struct BbsTypeValue {
    const char* value;
    BbsKind kind;
};
constexpr BbsTypeValue bbsTypeValues[] = {
    {"LOCAL", bbsLocal},     {"SYSOP", bbsSysop},       {"PCB12", bbsPcb12},
    {"PCB14", bbsPcb14},     {"WWIV", bbsWwiv},         {"QUICK", bbsRbbs},
    {"RBBS", bbsRbbs},       {"PHOENIX", bbsPhoenix},   {"WILDCAT", bbsWildcat},
    {"DOORSYS", bbsDoorSys}, {"SPITFIRE", bbsSpitfire}, {"2AM", bbs2am},
    {"DOOR32", bbsDoor32},
};

bool controlBbsType(const ControlLine& line) {
    for (const BbsTypeValue& v : bbsTypeValues)
        if (line.argument == v.value) {
            door.bbsKind = v.kind;
            return true;
        }
    return false;
}

bool controlStatus(const ControlLine& line) {
    if (line.argument == "ON") door.statusLineOn = true;
    else if (line.argument == "OFF") door.statusLineOn = false;
    else return false;
    return true;
}

void controlIgnore(const ControlLine&) {}

struct ControlKeyword {
    const char* keyword;
    void (*apply)(const ControlLine&);
    bool numeric = false;  // a word that is not a number reads as 0, with a warning
    // Keywords with a fixed set of values: false for any other, an invalid parameter.
    bool (*applyChoice)(const ControlLine&) = nullptr;
    const char* choices = nullptr;
    // What the 0 that a bad number reads as does to a visit, when it is worse than nothing.
    const char* zeroMeans = nullptr;
};
// FORCECOM and COMPORT land in comPort, which the drop-file step resets before
// taking the port from the drop file; they are kept so old control files load.
const ControlKeyword controlKeywords[] = {
    {"QUIET", [](const ControlLine&) { door.quietMode = true; }},
    {"FORCECOM", [](const ControlLine& l) { door.comPort = controlByte(l); }, true},
    {"COMPORT", [](const ControlLine& l) { door.comPort = controlByte(l); }, true},
    {"COLOR", [](const ControlLine&) { door.localColour = true; }},
    {"MONO", [](const ControlLine&) { door.localColour = false; }},
    {"SYSOPFIRST", [](const ControlLine& l) { door.sysopFirstName = l.rest; }},
    {"SYSOPLAST", [](const ControlLine& l) { door.sysopLastName = l.rest; }},
    {"BBSNAME", [](const ControlLine& l) { door.bbsName = l.rest; }},
    {"BBSTYPE", nullptr, false, controlBbsType,
     "LOCAL, SYSOP, PCB12, PCB14, WWIV, QUICK, RBBS, PHOENIX, WILDCAT, DOORSYS, SPITFIRE, 2AM "
     "or DOOR32"},
    {"STATUS", nullptr, false, controlStatus, "ON or OFF"},
    {"MAXTIME", [](const ControlLine& l) { door.maxTime = controlWord(l); }, true, nullptr, nullptr,
     "every visit ends at once with \"Time limit exceeded\" (unless STATUS OFF)"},
    {"INTERNAL", [](const ControlLine&) { door.useFossil = false; }},
    {"STATFORE", [](const ControlLine& l) { door.statusForeColour = controlByte(l); }, true},
    {"STATBACK", [](const ControlLine& l) { door.statusBackColour = controlByte(l); }, true},
    {"COLOR1", [](const ControlLine&) { door.colourIsOne = true; }},
    {"43LINE", [](const ControlLine&) { door.use43Lines = true; }},
    {"SOUNDBLASTER", controlIgnore},
    {"SBINT", controlIgnore, true},
    {"SBADDR", controlIgnore, true},
    {"LOGFILE",
     [](const ControlLine& l) {
         reading.logFile = l.rest.empty() ? PROGRAM_DEFAULT_LOG : l.rest.str();
     }},
};

void controlDefaults() {
    door.maxTime = 999;
    door.quietMode = false;
    door.localColour = true;
    door.comPort = 1;
    door.sysopFirstName = "DARVO";
    door.sysopLastName = "VESKE";
    door.bbsName = "The Not-Yet-Named bbs";
    door.bbsKind = bbsLocal;
    door.statusForeColour = 0;
    door.statusBackColour = 7;
    door.statusLineOn = true;
    door.colourIsOne = false;
    door.use43Lines = false;
    door.useFossil = true;
}

// Splits a setting line; false for a comment or a line without a word.
bool controlSplitLine(std::string_view text, ControlLine& line) {
    if ((text.size() >= 1 && text[0] == ';') || (text.size() >= 2 && text[1] == ';')) return false;
    std::size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) return false;
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    line.keyword = upperCase(text.substr(start, end - start).substr(0, controlPieceLength));

    std::size_t restStart = text.find_first_not_of(' ', end);
    if (restStart == std::string_view::npos) {
        line.argument.clear();
        line.rest.clear();
        return true;
    }
    std::size_t argEnd = text.find(' ', restStart);
    if (argEnd == std::string_view::npos) argEnd = text.size();
    line.argument =
        upperCase(text.substr(restStart, argEnd - restStart).substr(0, controlPieceLength));
    std::string_view rest = text.substr(restStart);
    rest = rest.substr(0, rest.find_last_not_of(' ') + 1);
    line.rest = rest.substr(0, controlPieceLength);
    return true;
}

}  // namespace

void reportSetupError(const Str& message, const std::string& detail) {
    programReport(detail.empty() ? message.str() : detail);
    consoleWrite("\a\a");
    consoleWriteLine(("ERROR: " + message).view());
    consoleWrite("\a\a");
    consoleDelay(2000);
}

namespace {

// Applies the lines in order; every problem goes to onProblem, and the walk
// stops after a fatal one (an invalid parameter), as the door stops reading.
void controlWalk(std::string_view data, void (*onProblem)(const ControlProblem&)) {
    ControlLine line;
    int lineNumber = 0;
    for (const std::string& text : dosTextLines(data, 255)) {
        ++lineNumber;
        if (!controlSplitLine(text, line)) continue;
        const ControlKeyword* found = nullptr;
        for (const ControlKeyword& k : controlKeywords)
            if (line.keyword == k.keyword) {
                found = &k;
                break;
            }
        // Unknown keywords and bad numbers are taken as the door always took
        // them (ignored, and 0); the sysop still hears of each.
        if (!found) {
            onProblem(
                {lineNumber, "unknown keyword " + line.keyword.str() + ", line ignored", false});
            continue;
        }
        if (found->numeric && !isNumber(line.argument.view()))
            onProblem(
                {lineNumber,
                 line.keyword.str() +
                     (line.argument.empty() ? " has no number"
                                            : " " + line.argument.str() + " is not a number") +
                     ", 0 is used" + (found->zeroMeans ? std::string(": ") + found->zeroMeans : ""),
                 false});
        if (found->apply) found->apply(line);
        if (found->applyChoice && !found->applyChoice(line)) {
            onProblem(
                {lineNumber,
                 line.keyword.str() +
                     (line.argument.empty() ? " without a value"
                                            : " " + line.argument.str() + " is not a valid value") +
                     " (choose " + found->choices + ")",
                 true});
            return;
        }
    }
}

// The door's way with a problem: a warning on standard error; an invalid
// parameter also on the local screen, and the door ends.
void controlReportProblem(const ControlProblem& problem) {
    std::string line = controlWhere(problem.line) + ": " + problem.text;
    if (!problem.fatal) {
        programReport(line);
        return;
    }
    programSetReportLog(reading.logFile);
    reportSetupError("Invalid parameter", line);
    haltProgram(0);
}

}  // namespace

void controlApplyText(std::string_view data) { controlWalk(data, controlReportProblem); }

std::vector<ControlProblem> controlCheckText(std::string_view data) {
    controlDefaults();
    reading.collected.clear();
    controlWalk(data, [](const ControlProblem& p) { reading.collected.push_back(p); });
    std::vector<ControlProblem> problems;
    problems.swap(reading.collected);
    return problems;
}

void readControlFile(const Str& fileName) {
    controlDefaults();
    reading = ControlReading{};
    reading.where = dosAbsolutePath(fileName.view());
    std::string data;
    if (uint16_t err = dosReadSmallFile(fileName.view(), data)) {
        reportSetupError("Configuration file, " + fileName + ", is missing!",
                         reading.where + ": " + dosErrorText(err) +
                             " (the door reads its control file, " + fileName.str() +
                             ", from the directory it is started in)");
        haltProgram(controlMissingExitCode);
    }
    controlApplyText(data);
    programSetReportLog(reading.logFile);
    applyCommandLine();
}

std::string controlKindSource() {
    if (reading.kindSwitch) return std::string("/") + reading.kindSwitch;
    for (const BbsTypeValue& v : bbsTypeValues)
        if (v.kind == door.bbsKind) return std::string("BBSTYPE ") + v.value;
    return "BBSTYPE";
}

void applyCommandLine() {
    door.dropPath.clear();
    reading.kindSwitch = 0;
    int mode = -1;  // the last of /L /M /S, or none
    for (int i = 1; i <= programParamCount(); ++i) {
        Str param = upperCase(programParamStr(i));
        if (param.size() < 2 || param[0] != '/') continue;
        std::string_view value = param.view().substr(2);
        switch (param[1]) {
        case 'L':
            mode = bbsLocal;
            reading.kindSwitch = 'L';
            break;
        case 'M':
            mode = bbsMaint;
            reading.kindSwitch = 'M';
            break;
        case 'S':
            mode = bbsQbbs;
            reading.kindSwitch = 'S';
            break;
        case 'D':
            mode = bbsDoor32;
            reading.kindSwitch = 'D';
            break;
        case 'N': door.nodeNumber = static_cast<uint8_t>(numberValue(value) & 0xFF); break;
        case 'P':
            // "/P C:\BBS": a path given as the next parameter counts as the value.
            if (value.empty() && i < programParamCount()) {
                Str next = upperCase(programParamStr(i + 1));
                if (!next.empty() && next[0] != '/') {
                    door.dropPath = next;
                    ++i;
                } else {
                    door.dropPath.clear();
                }
            } else {
                door.dropPath = value;
            }
            if (door.dropPath.empty() || door.dropPath[door.dropPath.size() - 1] != '\\')
                door.dropPath.append('\\');
            break;
        default: break;
        }
    }
    if (mode >= 0) door.bbsKind = static_cast<BbsKind>(mode);
}
