#!/bin/sh
# include_rules.sh on a small tree of its own: a circle of three game files is
# found and shown in the order its includes run, and a file including its own
# header, or two files including a third, is no circle.
# Usage: include_rules_test.sh [SCRIPT]
script=${1:-$(cd "$(dirname "$0")" && pwd)/include_rules.sh}
tree=$(mktemp -d) || exit 2
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/src/game"
cd "$tree/src/game" || exit 2
printf '#include "game/state.h"\n' >settings.h
printf '#include "game/settings.h"\n#include "game/visit.h"\n' >state.cpp
printf '// no includes\n' >state.h
printf '#include "game/state.h"\n' >visit.h
printf '#include "game/visit.h"\n#include "game/rankings.h"\n' >visit.cpp
printf '#include "game/settings.h"\n' >rankings.h

fail() { echo "include_rules_test: $1"; echo "$output"; exit 1; }

output=$(sh "$script" "$tree") && fail "a tree with circles passed"
echo "$output" | grep -qx 'include circle in src/: game/rankings -> game/settings -> game/state -> game/visit -> game/rankings' ||
    fail "the three-file circle is not shown"
echo "$output" | grep -qx 'include circle in src/: game/settings -> game/state -> game/settings' ||
    fail "the two-file circle is not shown"

# state.cpp including its own header only, and settings and visit both on state.
printf '#include "game/state.h"\n' >state.cpp
output=$(sh "$script" "$tree") || fail "a tree without a circle failed"
echo "include_rules_test: ok"
