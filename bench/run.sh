#!/bin/sh
# bench/run.sh BUILD -- runs every benchmark of the door on what `make build` left
# in BUILD (builds nothing) and prints one table: what, figure, goal, met. Each
# figure is a median over several runs (or a ratio of medians). About four minutes,
# and up to 1.5 GB of files in /tmp while the big-file benchmarks run.
#
#   TRIVIA_BENCH_REPS   repetitions of each Google Benchmark (default 3)
set -eu

BUILD=$(cd "${1:-build}" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
REPS=${TRIVIA_BENCH_REPS:-3}
PY=/usr/bin/python3
OUT=$(mktemp -d "${TMPDIR:-/tmp}/trivia-bench.XXXXXX")
trap 'rm -rf "$OUT"' EXIT

for program in trivia bench_idle bench_port_throughput bench_textfile_throughput bench_save_player; do
  if [ ! -x "$BUILD/$program" ]; then
    echo "bench: $BUILD/$program is missing; run 'make build' first" >&2
    exit 1
  fi
done

gbench() {  # gbench NAME [env assignments...]: NAME's medians as JSON in $OUT/NAME.json
  name=$1; shift
  echo "bench: $name" >&2
  env "$@" "$BUILD/$name" --benchmark_repetitions="$REPS" --benchmark_report_aggregates_only=true \
      --benchmark_format=json --benchmark_out="$OUT/$name.json" --benchmark_out_format=json \
      >/dev/null 2>"$OUT/$name.err" || { cat "$OUT/$name.err" >&2; exit 1; }
}

gbench bench_idle TRIVIA_IDLE_SECONDS=4
gbench bench_port_throughput
gbench bench_textfile_throughput
gbench bench_save_player
echo "bench: start-up" >&2
"$PY" "$HERE/startup.py" "$BUILD" 9 5 >"$OUT/startup.json"
echo "bench: visits" >&2
"$PY" "$HERE/visit_memory.py" "$BUILD" 3 >"$OUT/visit.json"
echo "bench: flow control" >&2
"$PY" "$HERE/flow_control.py" "$BUILD" 3 >"$OUT/flow.json"
echo "bench: big files" >&2
"$PY" "$HERE/scale.py" "$BUILD" >"$OUT/scale.json"
if [ -x "$BUILD/trivia-league" ]; then
  echo "bench: league" >&2
  "$PY" "$HERE/league.py" "$BUILD" "$REPS" >"$OUT/league.json"
fi

MODEL=$(lscpu 2>/dev/null | sed -n 's/^Model name: *//p' | head -n 1)
CORES=$(nproc 2>/dev/null || echo "?")

"$PY" - "$OUT" "$MODEL" "$CORES" <<'EOF'
import json, math, os, sys

out, model, cores = sys.argv[1], sys.argv[2], sys.argv[3]


def medians(name):
    """{benchmark name: median entry} of a Google Benchmark JSON file."""
    with open(os.path.join(out, name + ".json")) as f:
        data = json.load(f)
    found = {}
    for b in data["benchmarks"]:
        if b.get("aggregate_name", "median") == "median":
            found[b.get("run_name", b["name"])] = b
    return found


def ms(entry):
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[entry["time_unit"]]
    return entry["real_time"] * scale


def mbps(value):
    return "%.1f MB/s" % (value / 1e6)


def pick(entries, prefix):
    for name, entry in entries.items():
        if name.startswith(prefix):
            return entry
    raise KeyError(prefix)


rows = []


def row(what, figure, goal="", met=None):
    rows.append((what, figure, goal, "" if met is None else ("yes" if met else "NO")))


idle = medians("bench_idle")
port = medians("bench_port_throughput")
text = medians("bench_textfile_throughput")
save = medians("bench_save_player")
with open(os.path.join(out, "startup.json")) as f:
    start = json.load(f)
with open(os.path.join(out, "visit.json")) as f:
    visit = json.load(f)
with open(os.path.join(out, "scale.json")) as f:
    scale = json.load(f)

cpu = pick(idle, "BM_IdleKeyWait")["cpu_percent"]
row("CPU while waiting for a key (bench_idle)", "%.2f %% of one core" % cpu, "< 1 %", cpu < 1)
if start.get("title_wait_cpu_percent") is not None:
    share = start["title_wait_cpu_percent"]
    row("CPU of build/trivia waiting at the title screen", "%.2f %% of one core" % share,
        "< 1 %", share < 1)

rate = visit["textfile_tcp_bytes_per_s"]
row("8 MiB file to a loopback TCP caller, build/trivia, local screen headless",
    mbps(rate), ">= 20 MB/s", rate >= 20e6)
row("  its first MiB", mbps(visit["textfile_tcp_first_mib_bytes_per_s"]))
if visit.get("textfile_tcp_tmux_bytes_per_s"):
    rate = visit["textfile_tcp_tmux_bytes_per_s"]
    row("  the same with the sysop's screen drawn in tmux", mbps(rate), ">= 20 MB/s",
        rate >= 20e6)
    row("    its first MiB", mbps(visit["textfile_tcp_tmux_first_mib_bytes_per_s"]))
for name, label in (("BM_ShowTextFileFossil", "FOSSIL"), ("BM_ShowTextFileInternalUart", "UART"),
                    ("BM_ShowTextFileLocalOnly", "local screen only")):
    row("  showTextFile, in-memory caller, %s" % label,
        mbps(pick(text, name)["bytes_per_second"]))
for name, label in (("BM_PortSendFossil", "FOSSIL"), ("BM_PortSendInternalUart", "UART")):
    row("  portSendChar to loopback TCP, %s" % label, mbps(pick(port, name)["bytes_per_second"]))

times = {}
for n in (1000, 10000, 100000, 1000000):
    times[n] = ms(pick(save, "benchSavePlayer/%d" % n))
    goal, met = ("< 5 ms", times[n] < 5) if n == 10000 else ("", None)
    row("savePlayer, %s players" % format(n, ","), "%.1f ms" % times[n], goal, met)
ratio = times[100000] / times[10000]
bound = 10 * math.log(100000) / math.log(10000)
row("  growth t(100k)/t(10k)", "%.1f" % ratio, "<= 10*log(100k)/log(10k) = %.1f" % bound,
    ratio <= bound)
ratio = times[1000000] / times[100000]
row("  growth t(1M)/t(100k)", "%.1f" % ratio, "<= 12", ratio <= 12)

for what, key in (("Question screen (category key to masked answer)", "question_screen_s_"),
                  ("Right answer (Enter to the menu: header moved, caller saved)", "right_answer_s_")):
    for n in (100, 10000, 1000000):
        row("%s, %s questions" % (what, format(n, ",")) if n == 100 else
            "  %s questions" % format(n, ","), "%.1f ms" % (scale[key + str(n)] * 1000))
    ratio = scale[key + "1000000"] / scale[key + "100"]
    row("  t(1M questions)/t(100)", "%.2f" % ratio, "<= 1.5", ratio <= 1.5)

with open(os.path.join(out, "flow.json")) as f:
    flow = json.load(f)
door_share = flow["bytes_after_ctrl_k_from_door_max"]
row("Ctrl-K after 20 KB of a 1 MiB ANSI file, caller at 40 KB/s: bytes still sent by the door",
    "%.1f KiB" % (door_share / 1024), "<= 64 KiB", door_share <= 64 * 1024)
row("  the same with what sat in the caller's own receive buffer",
    "%.1f KiB" % (flow["bytes_after_ctrl_k"] / 1024))
row("  Ctrl-S holds the display until the next key", "yes" if flow["ctrl_s_holds"] else "no",
    "yes", flow["ctrl_s_holds"])

peak = visit["visit_max_rss_bytes"]
row("Peak memory of a whole visit (VmHWM of build/trivia)", "%.1f MB" % (peak / 1e6),
    "< 8 MB", peak < 8e6)
small = scale["visit_peak_bytes_10000_players"]
big = scale["visit_peak_bytes_100000_players"]
row("Peak memory of a visit, 1M-question files, 10,000 players", "%.1f MB" % (small / 1e6),
    "< 8 MB", small < 8e6)
row("  the same with 100,000 players", "%.1f MB" % (big / 1e6), "< 40 MB", big < 40e6)
per = (big - small) / 90000
row("  growth per extra player", "%.0f bytes" % per, "<= 300 bytes", per <= 300)
landed = scale["nodes_all_saves_landed"]
row("32 nodes at once on 10,000 players: every save landed",
    "yes" if landed else "no: " + ("; ".join(scale["nodes_errors"]) or "records lost or doubled"),
    "yes", landed)
row("  slowest right answer (its save included)", "%.1f ms" % (scale["nodes_slowest_right_answer_s"] * 1000))
if os.path.exists(os.path.join(out, "league.json")):
    with open(os.path.join(out, "league.json")) as f:
        lg = json.load(f)
    row("League send, one board of 10,000 players (top 100)", "%.1f ms, peak %.1f MB"
        % (lg["send_s"] * 1000, lg["send_peak_bytes"] / 1e6))
    row("League receive, 100 boards' files (checked, passed on, league file written)",
        "%.0f ms, peak %.1f MB" % (lg["receive_s"] * 1000, lg["receive_peak_bytes"] / 1e6))
    row("  beside trivia-roster check of the same roster", "send %.1fx, receive %.0fx"
        % (lg["send_over_reference"], lg["receive_over_reference"]))
startup = start["startup_s"] * 1000
row("Start-up to the title screen, own 250 ms pause excluded", "%.1f ms" % startup,
    "< 20 ms", startup < 20)

print("Machine: %s, %s cores; medians of %s runs" % (model or "unknown CPU", cores,
                                                    os.environ.get("TRIVIA_BENCH_REPS", "3")))
head = ("what", "figure", "goal", "met")
widths = [max(len(r[i]) for r in rows + [head]) for i in range(4)]
line = "| " + " | ".join(h.ljust(w) for h, w in zip(head, widths)) + " |"
print(line)
print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
for r in rows:
    print("| " + " | ".join(c.ljust(w) for c, w in zip(r, widths)) + " |")
EOF
