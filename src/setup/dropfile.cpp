// setup/dropfile.cpp -- the drop-file step: dispatch by bbsKind, the pieces the
// readers share, and the common form every reader's result is brought into.
#include "setup/dropfile.h"

#include <cstdint>

#include "platform/services/dosfile.h"
#include "platform/services/environment.h"
#include "platform/board/program.h"
#include "setup/control.h"
#include "setup/door_state.h"
#include "setup/dropfile_readers.h"
#include "setup/logon.h"
#include "setup/player_name.h"
#include "setup/text.h"

namespace {

// Turns the BBS family chosen in the settings into caller data in the shared door record.
// readDropFile clears the port and speed, looks up the reader for door.bbsKind in this table, runs
// it, and then corrects names, node, ANSI flag and time left. The control file and command line
// must be applied first, since bbsKind, dropPath and maxTime are used here. The helpers in between
// load a file from dropPath, pick out its lines and split or convert single values; a file that
// can't be read is reported and the program is halted. A null parse entry marks a kind that is a
// logon and not a file format.
constexpr DropReader dropReaders[] = {
    {bbsMaint, maintenanceLogon, nullptr},     {bbsLocal, localLogon, nullptr},
    {bbsSysop, sysopFastLogon, nullptr},       {bbsQbbs, dorinfoRead, dorinfoParse},
    {bbsPcb12, pcboard12Read, pcboard12Parse}, {bbsWwiv, chainRead, chainParse},
    {bbsRbbs, dorinfoRead, dorinfoParse},      {bbsPhoenix, infoBbsRead, infoBbsParse},
    {bbsWildcat, callinfoRead, callinfoParse}, {bbsPcb14, pcboard14Read, pcboard14Parse},
    {bbsDoorSys, doorSysRead, doorSysParse},   {bbsSpitfire, sfdoorsRead, sfdoorsParse},
    {bbs2am, jumperRead, jumperParse},         {bbsDoor32, door32Read, door32Parse},
};

// The drop files the door knows, by the switch or BBSTYPE that reads each:
// one found where another was looked for names the setting that reads it.
struct DropFileKind {
    const char* name;
    const char* readBy;
};
// Searched from the top, and only the first file present is named in the hint, so the order
// decides which one the sysop hears of.
constexpr DropFileKind dropFileKinds[] = {
    {"DOOR32.SYS", "/D (or BBSTYPE DOOR32)"},
    {"DOOR.SYS", "BBSTYPE DOORSYS"},
    {"CHAIN.TXT", "BBSTYPE WWIV"},
    {"PCBOARD.SYS", "BBSTYPE PCB12 or PCB14"},
    {"INFO.BBS", "BBSTYPE PHOENIX"},
    {"CALLINFO.BBS", "BBSTYPE WILDCAT"},
    {"SFDOORS.DAT", "BBSTYPE SPITFIRE"},
    {"JUMPER.DAT", "BBSTYPE 2AM"},
    {"DORINFO1.DEF", "BBSTYPE QUICK with /N1 (or /S)"},
};

// Why a missing drop file may be missing, beyond its name: another drop file
// lies in the directory, or the /P path names a DOS drive that is not mapped.
std::string dropMissingHint(std::string_view name) {
    std::string hint;
    // The file that was asked for is skipped, as it is already known to have failed.
    for (const DropFileKind& k : dropFileKinds)
        if (k.name != name && dosFileExists((door.dropPath + k.name).view())) {
            hint += "; " + std::string(k.name) + " is there: " + k.readBy + " reads it";
            break;
        }
    std::string_view path = door.dropPath.view();
    if (path.size() >= 2 && path[1] == ':' &&
        ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z')) {
        std::string var = std::string("DOOR_DRIVE_") + static_cast<char>(path[0] & ~0x20);
        // A variable that is set but empty counts as not mapped.
        if (envGet(var).empty())
            hint += "; the /P path names drive " + std::string(path.substr(0, 2)) + ", which " +
                    var + " does not map, so it is read from / on this host: set " + var +
                    " to the host directory that stands for " + std::string(path.substr(0, 2)) +
                    "\\";
    }
    return hint;
}

}  // namespace

// The result points into the static table, so it stays valid and must not be freed. Kinds without
// an entry, such as bbsUnused, give null, which callers have to test.
const DropReader* dropReaderFor(BbsKind kind) {
    for (const DropReader& reader : dropReaders)
        if (reader.kind == kind) return &reader;
    return nullptr;
}

bool dropKindIsLogon(BbsKind kind) {
    const DropReader* reader = dropReaderFor(kind);
    // A kind without a table entry is not a logon either.
    return reader && !reader->parse;
}

DropLines dropLines(std::string_view data) { return dosTextLines(data, 255); }

// Lines count from 1, as in descriptions of drop files. Asking past the end gives an empty view,
// so a short file reads as blank fields. The view points into lines, which must outlive it.
std::string_view dropLine(const DropLines& lines, int n) {
    if (n < 1 || static_cast<std::size_t>(n) > lines.size()) return {};
    return lines[static_cast<std::size_t>(n - 1)];
}

namespace {
std::string dropFileReadName;
}  // namespace

const std::string& dropFileRead() { return dropFileReadName; }

std::string dropReadFile(std::string_view name, const Str& errorMessage) {
    std::string data;
    Str dosName = door.dropPath + name;
    // Recorded before the read, so it names the last file tried even when that read fails.
    dropFileReadName = dosName.str();
    // dropPath is either empty or, as applyCommandLine leaves it, ends in a backslash, so the name
    // can simply be joined on.
    if (uint16_t err = dosReadSmallFile(dosName.view(), data)) {
        std::string from = door.dropPath.empty()
                               ? "the current directory; give the BBS's node directory with /P"
                               : "the /P directory, " + door.dropPath.str();
        // A refusal text, when there is one, takes the place of the general text for the error
        // code.
        std::string why = dosRefusalText().empty() ? dosErrorText(err) : dosRefusalText();
        // The hint is added only when the file or path was not found; for other errors, another
        // drop file or an unmapped drive would not be the explanation.
        reportSetupError(
            errorMessage,
            dosAbsolutePath(dosName.view()) + ": " + why + " (" + controlKindSource() + " reads " +
                std::string(name) + " from " + from +
                (err == DOS_FILE_NOT_FOUND || err == DOS_PATH_NOT_FOUND ? dropMissingHint(name)
                                                                        : "") +
                ")");
        haltProgram(0);
    }
    return data;
}

void dropNameSplit(std::string_view line, CountedString<30>& first, CountedString<30>& last,
                   bool upper) {
    // The parts are split at full length first; the 30-character cut comes only when they are
    // stored.
    std::string firstPart, lastPart;
    playerNameSplit(line, firstPart, lastPart);
    first = upper ? upperCase(firstPart) : Str(firstPart);
    last = upper ? upperCase(lastPart) : Str(lastPart);
}

// Splits at the first space only and trims nothing: "ANN VAN DYKE" gives "ANN" and "VAN DYKE",
// while a leading space gives an empty first name. Without a space the last name is cleared, so no
// earlier one remains.
void dropFirstWordAndRest(std::string_view line) {
    std::size_t space = line.find(' ');
    if (space == std::string_view::npos) {
        door.userFirstName = line;
        door.userLastName.clear();
    } else {
        door.userFirstName = line.substr(0, space);
        door.userLastName = line.substr(space + 1);
    }
}

std::string_view dropTrimSpaces(std::string_view text) {
    std::size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) return {};
    // A non-space was found above, so the search from the end succeeds too: for "  38 " start is
    // 2, the last index is 3 and the length is 2.
    return text.substr(start, text.find_last_not_of(' ') - start + 1);
}

bool dropIsPlainNumber(std::string_view text) {
    text = dropTrimSpaces(text);
    // Blank text has no digit to fail the loop, so it must be turned down here. Signs fail as
    // well: " 12 " passes, "+12" does not.
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// Stores a speed in two fields: "57600" fits baudRate and leaves callerSpeed 0, while "115200"
// gives baudRate 65535 and callerSpeed 115200.
void dropSetSpeed(std::string_view text) {
    door.baudRate = static_cast<uint16_t>(numberValue(text));
    door.callerSpeed = 0;
    std::size_t i = text.find_first_not_of(' ');
    if (i == std::string_view::npos) return;
    if (text[i] == '+') ++i;
    if (i >= text.size()) return;
    uint64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return;  // numberValue's 0 stands
        value = value * 10 + static_cast<uint64_t>(text[i] - '0');
        // Capping after each digit keeps the next multiplication by ten well within 64 bits,
        // however long the digit string is.
        if (value > UINT32_MAX) value = UINT32_MAX;
    }
    if (value > 0xFFFF) {
        door.baudRate = 0xFFFF;
        door.callerSpeed = static_cast<uint32_t>(value);
    }
}

void readDropFile() {
    // Cleared before the reader runs, so a reader that sets no port or speed leaves 0 and not a
    // value from the settings.
    door.baudRate = 0;
    door.callerSpeed = 0;
    door.comPort = 0;
    if (const DropReader* reader = dropReaderFor(door.bbsKind)) reader->read();
    // Names are data: stored and shown with their control characters as ".".
    door.userFirstName = playerNameFilter(door.userFirstName.view());
    door.userLastName = playerNameFilter(door.userLastName.view());
    // Must follow the reader, which may set the node. A switch of /N256 also arrives here as 0,
    // since only its low byte is kept.
    if (door.nodeNumber == 0) door.nodeNumber = 1;
    // Derived after the reader has settled graphicsMode: 3 turns ANSI on, 2 leaves it off.
    door.ansiOn = door.graphicsMode >= 3;
    // Signed against unsigned: a negative timeLeft is never raised.
    if (door.timeLeft > 0 && static_cast<uint16_t>(door.timeLeft) > door.maxTime)
        door.timeLeft = static_cast<int16_t>(door.maxTime);
}
