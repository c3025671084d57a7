#!/bin/sh
# bench/reference_build.sh DIR [REVISION] -- builds, in DIR, the door and the
# in-process throughput benchmarks of REVISION (a commit of this repository;
# default: the one named in bench/reference), the build that bench/run.sh
# measures this one against. A DIR that holds that revision already is only
# brought up to date.
set -eu

HERE=$(cd "$(dirname "$0")" && pwd)
DIR=$1
REVISION=${2:-$(sed -n 's/^\([0-9a-f]\{7,40\}\).*/\1/p' "$HERE/reference" | head -n 1)}
TOP=$(git -C "$HERE" rev-parse --show-toplevel 2>/dev/null) || {
  echo "bench: the reference is built from this repository's history, and $HERE is not in a git" \
       "checkout; 'bench/run.sh BUILD' alone gives the rows without it" >&2
  exit 1
}
COMMIT=$(git -C "$TOP" rev-parse --verify "$REVISION^{commit}")

if [ "$(cat "$DIR/reference-commit" 2>/dev/null)" != "$COMMIT" ]; then
  rm -rf "$DIR"
  mkdir -p "$DIR/source"
  git -C "$TOP" archive "$COMMIT" | tar -x -C "$DIR/source"
  cmake -S "$DIR/source" -B "$DIR" -G Ninja >/dev/null  # the same build type as `make build`
  echo "$COMMIT" >"$DIR/reference-commit"
fi
cmake --build "$DIR" -j "$(nproc 2>/dev/null || echo 2)" \
  --target trivia demo bench_textfile_throughput bench_port_throughput >/dev/null
