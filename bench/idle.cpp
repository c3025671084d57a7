// bench/idle.cpp -- CPU used by a door that waits for a key: a polling loop on
// keyboardHasKey with the real clock and a headless console, for a wait of
// TRIVIA_IDLE_SECONDS (default 10). Reports the CPU time (user + system, from
// getrusage) as percent of one core; the goal is under 1%.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>

#include "console/console.h"
#include "door/startup.h"
#include "platform/board/clock.h"
#include "platform/board/machine.h"
#include "platform/devices/keyboard.h"
#include "platform/power.h"

namespace {

double idleCpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

void BM_IdleKeyWait(benchmark::State& state) {
    const char* env = std::getenv("TRIVIA_IDLE_SECONDS");
    uint64_t waitMs = static_cast<uint64_t>((env ? std::atof(env) : 10.0) * 1000);
    PowerOptions power;
    power.consoleFromEnvironment = false;
    power.wiringFromEnvironment = false;
    powerOn(power);
    startupInit();
    for (auto _ : state) {
        uint64_t polls = 0;
        double cpuStart = idleCpuSeconds();
        uint64_t start = clockMs();
        while (clockMs() - start < waitMs) {
            benchmark::DoNotOptimize(keyboardHasKey());
            ++polls;
        }
        double cpu = idleCpuSeconds() - cpuStart;
        double wall = static_cast<double>(clockMs() - start) / 1000.0;
        state.counters["cpu_percent"] = 100.0 * cpu / wall;
        state.counters["polls_per_s"] = static_cast<double>(polls) / wall;
        state.counters["idle_sleeps"] = static_cast<double>(machineIdleSleeps());
    }
    powerOff();
}

}  // namespace

BENCHMARK(BM_IdleKeyWait)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Throughput of the local console: a 1 MiB text of 79-character lines written
// through consoleWrite, scrolling the whole window all the way.
void BM_ConsoleWrite(benchmark::State& state) {
    PowerOptions power;
    power.manualClock = true;
    power.consoleFromEnvironment = false;
    power.wiringFromEnvironment = false;
    powerOn(power);
    consoleInit();
    std::string text;
    while (text.size() < (1u << 20)) text += std::string(78, 'x') + "\r\n";
    for (auto _ : state) consoleWrite(text);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ConsoleWrite)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
