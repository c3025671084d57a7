// savePlayer against the disk's floor, on rosters of 1,000, 10,000, 100,000 and
// 1,000,000 players. Each iteration runs, in turn, one save (the caller's record
// written and moved to its place, the roster replaced and flushed, the rankings
// files brought up to date) and the floor: a file of the roster's size written,
// flushed, renamed over its old copy and its directory flushed, which no atomic
// flushed replace of the roster can beat. Both run on the same disk in the same
// minutes, so their ratio holds still on a shared, noisy machine where either
// time alone does not. Reported: the medians of both (milliseconds) and their
// ratio. The second argument 1 makes every save a visit's first: the node's
// memory of the roster it committed is dropped, so the roster is read again
// into a new block (a save after another node's reads it too, into the block
// it keeps). The files live in /tmp, named with the benchmark's process id.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "door/startup.h"
#include "game/game.h"
#include "game/roster.h"
#include "game/visit.h"
#include "game/visit.h"
#include "rig/rig.h"

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The floor: data written to a new file, flushed, renamed over name, the directory flushed.
void floorReplace(const std::string& name, const std::string& data) {
    const std::string copy = name + ".new";
    int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) std::abort();
    for (std::size_t put = 0; put < data.size();) {
        ssize_t w = ::write(fd, data.data() + put, data.size() - put);
        if (w <= 0) std::abort();
        put += static_cast<std::size_t>(w);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(copy.c_str(), name.c_str()) != 0)
        std::abort();
    int dir = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) std::abort();
    ::fsync(dir);
    ::close(dir);
}

void benchSavePlayer(benchmark::State& state) {
    const int players = static_cast<int>(state.range(0));
    const bool reread = state.range(1) != 0;
    std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        ("trivia-bench-save-" + std::to_string(::getpid()) + "-" + std::to_string(players));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    rigInit();
    startupInit();
    gameStateInit();
    visitStateInit();
    game.settings.rankingsTextFile = "RANK.TXT";
    game.settings.rankingsAnsiFile = "RANK.ANS";

    // A roster as the door leaves it: sorted, many equal scores.
    std::mt19937 random(1);
    Roster records;
    records.push_back(encodePlayer(placeholderPlayer()));
    for (int i = 0; i < players; ++i) {
        PlayerRecord p;
        p.name = "PLAYER NUMBER " + std::to_string(i);
        p.score = static_cast<int32_t>(random() % 5000);
        p.lastPlayed = 101;
        records.push_back(encodePlayer(p));
    }
    sortRoster(records);
    rosterWrite(ROSTER_FILE, records);
    PlayerRecord caller = decodePlayer(records[records.size() / 2]);
    game.playerName = caller.name;
    game.playerIndex = static_cast<uint16_t>(records.size() / 2);
    game.currentPlayer = caller;
    const std::string& floorData = records.bytes;
    floorReplace("floor.dat", floorData);
    savePlayer();  // the visit's first save (the caller's date) is not what is measured
    // It wrote the rankings whole without a flush; their write-back would otherwise
    // compete with the first saves' flushes.
    ::sync();

    std::vector<double> saves, floors;
    for (auto _ : state) {
        game.currentPlayer.score += 7;  // climbs a little each question
        if (reread) {
            const uint16_t index = game.playerIndex;
            visitStateInit();  // a new visit: nothing committed yet, no block
            game.playerIndex = index;
        }
        Clock::time_point start = Clock::now();
        savePlayer();
        double save = millisecondsSince(start);
        start = Clock::now();
        floorReplace("floor.dat", floorData);
        double floor = millisecondsSince(start);
        saves.push_back(save);
        floors.push_back(floor);
        state.SetIterationTime(save / 1000);
    }
    state.counters["players"] = players;
    state.counters["save_ms"] = median(saves);
    state.counters["floor_ms"] = median(floors);
    state.counters["save_per_floor"] = median(saves) / median(floors);
    std::filesystem::current_path(old);
    std::filesystem::remove_all(dir);
}

}  // namespace

BENCHMARK(benchSavePlayer)
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({1000000, 0})
    ->Args({10000, 1})
    ->Args({100000, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
