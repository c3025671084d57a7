// Fuzz target: one question played from a question file of any bytes, with the
// game's numbers and the caller's guesses from the input too. Byte 0 picks the
// display and the driver, byte 1 how many caller bytes follow byte 5, byte 2 the
// tries allowed, byte 3 the penalty, bytes 4-5 the start points; the rest is
// the file. The play ends normally or by carrier loss (exit code 0); the file
// keeps its size and every record but the header, and the roster stays whole
// records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "fuzz_scratch.h"
#include "comms/port.h"
#include "console/console.h"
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

fs::path playDir;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The caller hangs up once everything typed has reached the door.
void hangUpWhenDrained() {
    if (!portCharWaiting() && !lineInputReady(rigCallerPort())) rigDropCarrier();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    playDir = fuzzEnterScratchDir("question");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 6) return 0;
    uint8_t flags = data[0];
    std::size_t keys = data[1] < size - 6 ? data[1] : size - 6;
    std::string_view caller(reinterpret_cast<const char*>(data + 6), keys);
    std::string file(reinterpret_cast<const char*>(data + 6 + keys), size - 6 - keys);
    std::ofstream(playDir / "SCINAT.DAT", std::ios::binary | std::ios::trunc) << file;
    PlayerRecord anna;
    anna.name = "ANNA BELL";
    anna.score = 10;
    std::ofstream(playDir / ROSTER_FILE, std::ios::binary | std::ios::trunc)
        << encodePlayer(placeholderPlayer()) + encodePlayer(anna);

    rigInit();
    startupInit();
    gameStateInit();
    door.graphicsMode = static_cast<uint8_t>(1 + (flags & 3));
    door.ansiOn = door.graphicsMode >= 3;
    door.statusLineOn = false;
    door.morePrompt = false;
    door.commandStacking = flags & 4;
    consoleWindow(1, 1, 80, 24);
    game.settings.triesAllowed = data[2];
    game.settings.wrongTryPenalty = data[3];
    game.settings.startPoints = static_cast<uint16_t>(data[4] | data[5] << 8);
    game.settings.rankingsTextFile = "RANK.TXT";
    game.settings.rankingsAnsiFile = "RANK.ANS";
    game.questionsLeft = 3;
    game.playerName = "ANNA BELL";
    game.playerIndex = 1;
    game.currentPlayer = anna;
    rigAttachCaller(1, flags & 8 ? PortDriver::internalUart : PortDriver::fossil);
    door.localMode = false;
    door.comPort = 1;
    door.portActive = true;
    rigCallerReceived();
    rigCallerSends(caller);
    machineAddPump(hangUpWhenDrained);

    int code = rigRun([] { playQuestion("Science & Nature", "SCINAT.DAT"); });
    if (code != RIG_RETURNED && code != 0) std::abort();
    std::string after = readFile(playDir / "SCINAT.DAT");
    if (after.size() != file.size()) std::abort();
    if (file.size() >= QUESTION_RECORD_SIZE &&
        after.compare(QUESTION_RECORD_SIZE, std::string::npos, file, QUESTION_RECORD_SIZE) != 0)
        std::abort();
    if (fs::file_size(playDir / ROSTER_FILE) % PLAYER_RECORD_SIZE != 0) std::abort();
    return 0;
}
