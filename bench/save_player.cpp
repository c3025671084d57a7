// One savePlayer on rosters of 1,000, 10,000, 100,000 and 1,000,000 players: the
// caller's record written and moved to its place, the roster replaced (and
// flushed), both rankings files rewritten. The files live in /tmp, named with
// the benchmark's process id.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

#include "door/startup.h"
#include "game/game.h"
#include "game/roster.h"
#include "game/visit.h"
#include "rig/rig.h"

namespace {

void benchSavePlayer(benchmark::State& state) {
    const int players = static_cast<int>(state.range(0));
    std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("trivia-bench-save-" + std::to_string(::getpid()) + "-" + std::to_string(players));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    rigInit();
    startupInit();
    gameStateInit();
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

    for (auto _ : state) {
        game.currentPlayer.score += 7;  // climbs a little each question
        savePlayer();
    }
    state.counters["players"] = players;
    std::filesystem::current_path(old);
    std::filesystem::remove_all(dir);
}

}  // namespace

BENCHMARK(benchSavePlayer)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
