#!/bin/sh
# Builds every fuzz target with clang, ASan and UBSan, then runs each for the
# given number of seconds on its checked-in corpus (fuzz/corpus/NAME).
# Usage: fuzz/run.sh [--prebuilt] BUILD_DIR SECONDS [TARGET...]
# With --prebuilt the targets are taken as BUILD_DIR holds them (the build
# makes them in build/fuzz; `make test` runs each so, as a test of its own).
# Each run prints libFuzzer's seed; FUZZ_SEED=N runs with that seed again.
# Each run works in BUILD_DIR/runs/NAME (its grown corpus and log stay there
# until the next run of that target); a crashing input is kept as
# BUILD_DIR/artifacts/NAME-crash-... so it can be added to the corpus.
set -e
prebuilt=false
if [ "$1" = --prebuilt ]; then prebuilt=true; shift; fi
build=${1:-build-fuzz}
seconds=${2:-5}
shift 2 2>/dev/null || true
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$build" && build=$(cd "$build" && pwd)
targets="$*"
if [ -z "$targets" ]; then
    targets=$(cd "$root/fuzz" && ls *.cpp | sed 's/\.cpp$//')
fi
build_targets=""
for t in $targets; do build_targets="$build_targets fuzz_$t"; done
# Tests stay configured so that targets may use the test rig; only the fuzz
# targets are built. Runs started side by side build one at a time.
if $prebuilt; then
    for t in $build_targets; do
        [ -x "$build/$t" ] || { echo "$build/$t is not built (cmake --build the tree first)"; exit 1; }
    done
else
    (
        flock 9
        CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DTRIVIA_FUZZ=ON -DTRIVIA_TESTS=ON \
            -DTRIVIA_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
        cmake --build "$build" -j "${FUZZ_JOBS:-$(nproc)}" --target $build_targets >/dev/null
    ) 9>"$build/.build-lock"
fi
mkdir -p "$build/runs" "$build/artifacts"
failed=0
for t in $targets; do
    corpus="$root/fuzz/corpus/$t"
    work="$build/runs/$t"
    rm -rf "$work" && mkdir -p "$work/corpus"
    [ -d "$corpus" ] && cp -r "$corpus"/. "$work/corpus"/ 2>/dev/null || true
    printf '%-24s ' "$t"
    if (cd "$work" && "$build/fuzz_$t" -max_total_time="$seconds" -timeout=10 \
            -rss_limit_mb=1024 -print_final_stats=1 ${FUZZ_SEED:+-seed="$FUZZ_SEED"} \
            -artifact_prefix="$build/artifacts/$t-" "$work/corpus" >log 2>&1); then
        runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/log" | sed 's/.*: *//')
        seed=$(grep -o 'INFO: Seed: [0-9]*' "$work/log" | sed 's/.*: //')
        echo "${seconds}s, runs $runs, seed $seed"
    else
        seed=$(grep -o 'INFO: Seed: [0-9]*' "$work/log" | sed 's/.*: //')
        echo "FAILED with seed $seed (FUZZ_SEED=$seed replays it; log: $work/log)"
        tail -30 "$work/log"
        failed=1
    fi
done
exit $failed
