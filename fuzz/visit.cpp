// Fuzz target: a whole visit through gameMain, with the caller's bytes from the
// input and the carrier dropped once they have all been read. The door
// directory is rebuilt for every input: control file, a DORINFO1.DEF caller on
// COM1, the settings, two questions in every category, the demo's help files
// and, when the first byte says so, a roster that already knows the caller.
// The first byte also picks the driver and the caller's display. Every visit
// ends with exit code 0 (normal end, carrier loss or time-out), and the roster
// it leaves is whole records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "fuzz_scratch.h"
#include "comms/port.h"
#include "door/hotkeys.h"
#include "door/startup.h"
#include "game/game.h"
#include "game/question.h"
#include "game/roster.h"
#include "platform/lines/line.h"
#include "platform/board/machine.h"
#include "rig/line_rig.h"
#include "rig/rig.h"
#include "setup/door_state.h"

namespace fs = std::filesystem;

namespace {

fs::path visitDir;

void writeFile(const std::string& name, std::string_view data) {
    std::ofstream(visitDir / name, std::ios::binary | std::ios::trunc) << data;
}

std::string questionFile(const char* category) {
    QuestionRecord header, first, second;
    header.question = "1";
    first.question = std::string("First question of ") + category;
    first.answer = "ANSWER 42";
    second.question = "Second question";
    second.answer = "ZEBRA";
    return encodeQuestion(header) + encodeQuestion(first) + encodeQuestion(second);
}

PlayerRecord rosterPlayer(const char* name, int32_t score, uint16_t lastPlayed) {
    PlayerRecord p;
    p.name = name;
    p.score = score;
    p.lastPlayed = lastPlayed;
    return p;
}

void writeDoorDirectory(uint8_t flags) {
    for (const fs::directory_entry& e : fs::directory_iterator(visitDir))
        if (e.path().extension() != ".HLP" && e.path().extension() != ".ANS" &&
            e.path().extension() != ".ASC")
            fs::remove(e.path());
    writeFile("triv.ctl", flags & 1 ? "BBSTYPE QUICK\r\nINTERNAL\r\n" : "BBSTYPE QUICK\r\n");
    std::string graphics = flags & 2 ? "1" : "0";
    writeFile("DORINFO1.DEF",
              "TEST BBS\r\nSYS\r\nOP\r\nCOM1\r\n38400 BAUD,N,8,1\r\n0\r\njohn\r\ndoe\r\nTOWN\r\n" +
                  graphics + "\r\n100\r\n30\r\n");
    writeFile("trivia.cfg",
              "Fuzz BBS\r\nunused\r\n100\r\n10\r\n3\r\n4\r\nrank.txt\r\nrank.ans\r\n");
    for (const GameCategory& c : gameCategories)
        writeFile(c.fileName, questionFile(c.categoryName));
    if (flags & 4) {
        std::string roster = encodePlayer(placeholderPlayer());
        roster += encodePlayer(rosterPlayer("ANNA BELL", 300, 101));
        roster += encodePlayer(rosterPlayer("JOHN DOE", 120, flags & 8 ? dateCode() : 101));
        roster += encodePlayer(rosterPlayer("ZED", -5, 1225));
        writeFile(ROSTER_FILE, roster);
    }
}

// The caller hangs up once everything typed has reached the door.
void hangUpWhenDrained() {
    if (door.portActive && !portCharWaiting() && !lineInputReady(rigCallerPort())) rigDropCarrier();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    visitDir = fuzzEnterScratchDir("visit");
    fs::path demo = fs::path(__FILE__).parent_path().parent_path() / "demo";
    for (const char* help : {"QUOLLEX.HLP", "QUOLLEX.ANS", "QUOLLEX.ASC"})
        if (fs::exists(demo / help)) fs::copy_file(demo / help, visitDir / help);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    uint8_t flags = data[0];
    rigInit();
    startupInit();
    gameStateInit();
    writeDoorDirectory(flags);
    rigAttachCaller(1, flags & 1 ? PortDriver::internalUart : PortDriver::fossil);
    rigCallerReceived();
    rigCallerSends(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    machineAddPump(hangUpWhenDrained);
    int code = rigRun([] { gameMain(); });
    if (code != 0 && code != RIG_RETURNED) std::abort();
    std::error_code error;
    auto rosterSize = fs::file_size(visitDir / ROSTER_FILE, error);
    if (!error && rosterSize % PLAYER_RECORD_SIZE != 0) std::abort();
    return 0;
}
