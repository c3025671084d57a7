// Bytes per second through showTextFile: a 1 MiB ANSI screen file (colours,
// cursor moves, text, line ends) to a headless local screen through the local
// ANSI interpreter and to an in-memory caller on COM1, as a caller at level 3
// gets it: no pauses, every character sent and drawn one at a time.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "comms/port.h"
#include "console/ansi.h"
#include "console/console.h"
#include "door/startup.h"
#include "door/textfile.h"
#include "platform/board/machine.h"
#include "rig/line_rig.h"
#include "rig/rig.h"
#include "setup/door_state.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t FILE_BYTES = 1 << 20;

std::string ansiScreen() {
    static const char* const colours[] = {"\x1b[0;31m", "\x1b[1;33m", "\x1b[0;44m", "\x1b[1;5;37m",
                                          "\x1b[0m"};
    std::string text;
    for (int line = 0; text.size() < FILE_BYTES; ++line) {
        text += colours[line % 5];
        text += "\x1b[" + std::to_string(line % 24 + 1) + ";1H";
        text += "Rankings  ";
        text += "\xc9\xcd\xcd\xcd\xbb The quick brown fox jumps over the lazy dog ";
        text += std::to_string(line);
        text += "\x1b[K\r\n";
    }
    text.resize(FILE_BYTES);
    return text;
}

// Local logon when there is no caller: the local screen only.
void startDoor(PortDriver driver, bool caller) {
    rigInit();
    startupInit();
    if (caller) {
        rigAttachCaller(1, driver);
        door.localMode = false;
        door.comPort = 1;
        door.portActive = true;
    }
    door.ansiOn = true;
    door.statusLineOn = false;
    door.graphicsMode = 3;
    consoleWindow(1, 1, 80, 24);
}

void runThroughput(benchmark::State& state, PortDriver driver, bool caller = true) {
    fs::path dir =
        fs::temp_directory_path() / ("textfile_throughput_" + std::to_string(::getpid()) + "_" +
                                     std::to_string(static_cast<int>(driver)));
    fs::create_directories(dir);
    std::ofstream(dir / "SCREEN.ANS", std::ios::binary) << ansiScreen();
    std::string file = (dir / "SCREEN").string();

    startDoor(driver, caller);
    std::size_t received = 0;
    for (auto _ : state) {
        showTextFile(file);
        received += rigCallerReceived().size();
    }
    if (caller && received < state.iterations() * FILE_BYTES)
        state.SkipWithError("the caller did not get the whole file");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FILE_BYTES));
    fs::remove_all(dir);
}

void BM_ShowTextFileFossil(benchmark::State& state) { runThroughput(state, PortDriver::fossil); }
void BM_ShowTextFileInternalUart(benchmark::State& state) {
    runThroughput(state, PortDriver::internalUart);
}
void BM_ShowTextFileLocalOnly(benchmark::State& state) {
    runThroughput(state, PortDriver::fossil, false);
}

}  // namespace

BENCHMARK(BM_ShowTextFileFossil)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShowTextFileInternalUart)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShowTextFileLocalOnly)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
