#!/bin/sh
# bench/run.sh BUILD [REFERENCE] -- runs every benchmark of the door on what
# `make build` left in BUILD (builds nothing) and prints one table: what, figure,
# the reference measured beside it, goal, met. A figure is a median over several
# runs (or a ratio of medians), and where a reference can run beside it, a ratio:
# the byte path against REFERENCE (a build of an earlier revision, made by
# bench/reference_build.sh; the two run alternately), a TCP transfer against
# socat sending the same file, a save against the disk's floor. A row with no
# such reference says it is a bare figure. The machine's load average is read at
# the start and the end. About five minutes, and up to 1.5 GB of files in /tmp
# while the big-file benchmarks run.
#
#   TRIVIA_BENCH_REPS   repetitions of each Google Benchmark (default 3)
#   TRIVIA_BENCH_KEEP   set: the results' folder is kept (its path is printed)
set -eu

BUILD=$(cd "${1:-build}" && pwd)
REFERENCE=${2:+$(cd "$2" && pwd)}
HERE=$(cd "$(dirname "$0")" && pwd)
REPS=${TRIVIA_BENCH_REPS:-3}
PY=/usr/bin/python3
OUT=$(mktemp -d "${TMPDIR:-/tmp}/trivia-bench.XXXXXX")
if [ -n "${TRIVIA_BENCH_KEEP:-}" ]; then echo "bench: results kept in $OUT" >&2
else trap 'rm -rf "$OUT"' EXIT; fi
cut -d ' ' -f 1 /proc/loadavg >"$OUT/load-start" 2>/dev/null || echo "?" >"$OUT/load-start"

for program in trivia bench_idle bench_port_throughput bench_textfile_throughput bench_save_player; do
  if [ ! -x "$BUILD/$program" ]; then
    echo "bench: $BUILD/$program is missing; run 'make build' first" >&2
    exit 1
  fi
done
if [ -n "$REFERENCE" ]; then
  for program in trivia bench_port_throughput bench_textfile_throughput; do
    if [ ! -x "$REFERENCE/$program" ]; then
      echo "bench: $REFERENCE/$program is missing; run bench/reference_build.sh $REFERENCE" >&2
      exit 1
    fi
  done
fi

gbench() {  # gbench NAME [env assignments...]: NAME's medians as JSON in $OUT/NAME.json
  name=$1; shift
  echo "bench: $name" >&2
  env "$@" "$BUILD/$name" --benchmark_repetitions="$REPS" --benchmark_report_aggregates_only=true \
      --benchmark_format=json --benchmark_out="$OUT/$name.json" --benchmark_out_format=json \
      >/dev/null 2>"$OUT/$name.err" || { cat "$OUT/$name.err" >&2; exit 1; }
}

once() {  # once DIR NAME OUTNAME: one repetition of DIR/NAME, as JSON in $OUT/OUTNAME.json
  "$1/$2" --benchmark_repetitions=1 --benchmark_format=json --benchmark_out="$OUT/$3.json" \
      --benchmark_out_format=json >/dev/null 2>"$OUT/$3.err" || { cat "$OUT/$3.err" >&2; exit 1; }
}

gbench bench_idle TRIVIA_IDLE_SECONDS=4
# The byte path's in-process benchmarks: this build and the reference in turn.
for name in bench_port_throughput bench_textfile_throughput; do
  echo "bench: $name" >&2
  i=0
  while [ "$i" -lt "$REPS" ]; do
    once "$BUILD" "$name" "$name.this.$i"
    if [ -n "$REFERENCE" ]; then once "$REFERENCE" "$name" "$name.reference.$i"; fi
    i=$((i + 1))
  done
done
cut -d' ' -f1-3 /proc/loadavg >"$OUT/save_load_before"
gbench bench_save_player
cut -d' ' -f1-3 /proc/loadavg >"$OUT/save_load_after"
echo "bench: start-up" >&2
"$PY" "$HERE/startup.py" "$BUILD" 9 5 >"$OUT/startup.json"
echo "bench: visits" >&2
"$PY" "$HERE/visit_memory.py" "$BUILD" 3 >"$OUT/visit.json"
echo "bench: flow control" >&2
"$PY" "$HERE/flow_control.py" "$BUILD" 3 >"$OUT/flow.json"
if [ -n "$REFERENCE" ]; then
  "$PY" "$HERE/flow_control.py" "$REFERENCE" 3 >"$OUT/flow.reference.json"
  echo "bench: CPU per byte against the reference" >&2
  "$PY" "$HERE/cpu_per_byte.py" "$BUILD" "$REFERENCE" 5 >"$OUT/cpu.json"
  cat "$REFERENCE/reference-commit" >"$OUT/reference-commit" 2>/dev/null || echo "$REFERENCE" >"$OUT/reference-commit"
fi
echo "bench: big files" >&2
"$PY" "$HERE/scale.py" "$BUILD" >"$OUT/scale.json"
if [ -x "$BUILD/trivia-league" ]; then
  echo "bench: league" >&2
  "$PY" "$HERE/league.py" "$BUILD" "$REPS" >"$OUT/league.json"
fi

cut -d ' ' -f 1 /proc/loadavg >"$OUT/load-end" 2>/dev/null || echo "?" >"$OUT/load-end"
MODEL=$(lscpu 2>/dev/null | sed -n 's/^Model name: *//p' | head -n 1)
CORES=$(nproc 2>/dev/null || echo "?")

"$PY" - "$OUT" "$MODEL" "$CORES" <<'EOF'
import glob, json, math, os, statistics, sys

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


def runs(name, which):
    """{benchmark name: [bytes per second of each repetition]} of one build, in run order."""
    found = {}
    paths = glob.glob(os.path.join(out, "%s.%s.*.json" % (name, which)))
    for path in sorted(paths, key=lambda p: int(p.rsplit(".", 2)[1])):
        with open(path) as f:
            for b in json.load(f)["benchmarks"]:
                found.setdefault(b.get("run_name", b["name"]), []).append(b["bytes_per_second"])
    return found


def load(name):
    """A JSON result, or the text of a note, from this run; None when it was not made."""
    path = os.path.join(out, name)
    if not os.path.exists(path):
        return None
    with open(path) as f:
        return json.load(f) if name.endswith(".json") else f.read().strip()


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


def row(what, figure, goal="", met=None, beside="bare figure"):
    rows.append((what, figure, beside, goal, "" if met is None else ("yes" if met else "NO")))


idle = medians("bench_idle")
save = medians("bench_save_player")
start = load("startup.json")
visit = load("visit.json")
scale = load("scale.json")
flow = load("flow.json")
flow_ref = load("flow.reference.json")
cpu = load("cpu.json")
reference = (load("reference-commit") or "")[:10]

share = pick(idle, "BM_IdleKeyWait")["cpu_percent"]
row("CPU while waiting for a key (bench_idle)", "%.2f %% of one core" % share, "< 1 %", share < 1,
    "bare figure (share of a core)")
if start.get("title_wait_cpu_percent") is not None:
    share = start["title_wait_cpu_percent"]
    row("CPU of build/trivia waiting at the title screen", "%.2f %% of one core" % share,
        "< 1 %", share < 1, "bare figure (share of a core)")

if cpu:
    row("CPU per byte, 8 MiB file to a TCP caller, sysop's screen drawn: this build / reference",
        "%.2f (%.1f ns/byte)" % (cpu["ratio"], cpu["ns_per_byte"]), "<= 0.33", cpu["ratio"] <= 1 / 3,
        "reference %s: %.1f ns/byte; %d pairs in turn" % (reference, cpu["reference_ns_per_byte"], cpu["pairs"]))
else:
    row("CPU per byte, 8 MiB file to a TCP caller, sysop's screen drawn", "not measured", "<= 0.33", None,
        "no reference build given")

socat = visit.get("socat_tcp_bytes_per_s")
socat_first = visit.get("socat_tcp_first_mib_bytes_per_s")


def against_socat(what, rate, reference_rate, goal="", met=None):
    if reference_rate:
        row(what + ": door / socat", "%.3f (%s)" % (rate / reference_rate, mbps(rate)), goal, met,
            "socat, same file and reader, in turn: %s" % mbps(reference_rate))
    else:
        row(what, mbps(rate), goal, met, "bare figure (no socat)")


rate = visit["textfile_tcp_bytes_per_s"]
against_socat("8 MiB file to a loopback TCP caller, local screen headless", rate, socat,
              ">= 20 MB/s", rate >= 20e6)
against_socat("  its first MiB", visit["textfile_tcp_first_mib_bytes_per_s"], socat_first)
if visit.get("textfile_tcp_tmux_bytes_per_s"):
    rate = visit["textfile_tcp_tmux_bytes_per_s"]
    against_socat("  the same with the sysop's screen drawn in tmux", rate, socat, ">= 20 MB/s", rate >= 20e6)
    against_socat("    its first MiB", visit["textfile_tcp_tmux_first_mib_bytes_per_s"], socat_first)


def against_reference(what, name, bench):
    def of(entries):
        return next((v for k, v in entries.items() if k.startswith(bench)), None)
    ours = of(runs(name, "this"))
    theirs = of(runs(name, "reference"))
    if not theirs:
        row(what, mbps(statistics.median(ours)), beside="bare figure (no reference build)")
        return
    ratio = statistics.median(a / b for a, b in zip(ours, theirs))
    row(what + ": this build / reference", "%.2f (%s)" % (ratio, mbps(statistics.median(ours))),
        beside="reference %s: %s, in turn" % (reference, mbps(statistics.median(theirs))))


for bench, label in (("BM_ShowTextFileFossil", "FOSSIL"), ("BM_ShowTextFileInternalUart", "UART"),
                     ("BM_ShowTextFileLocalOnly", "local screen only")):
    against_reference("  showTextFile, in-memory caller, %s" % label, "bench_textfile_throughput", bench)
for bench, label in (("BM_PortSendFossil", "FOSSIL"), ("BM_PortSendInternalUart", "UART")):
    against_reference("  portSendChar to loopback TCP, %s" % label, "bench_port_throughput", bench)

# Each save beside the disk's floor, in turn in the same run (bench/save_player.cpp).
with open(os.path.join(out, "save_load_before")) as f:
    save_load = f.read().strip()
with open(os.path.join(out, "save_load_after")) as f:
    save_load += " / " + f.read().strip()
for n, fresh in ((1000, 0), (10000, 0), (100000, 0), (1000000, 0), (10000, 1), (100000, 1)):
    entry = pick(save, "benchSavePlayer/%d/%d/" % (n, fresh))
    ratio = entry["save_per_floor"]
    goal, met = ("<= 1.3", ratio <= 1.3) if n in (10000, 100000) and not fresh else ("", None)
    what = "a visit's first save (roster read anew)" if fresh else "savePlayer"
    row("%s, %s players: save / disk floor" % (what, format(n, ",")), "%.2f (%.1f ms)" % (ratio, entry["save_ms"]),
        goal, met, "floor in turn: %.1f ms; load %s" % (entry["floor_ms"], save_load))

for what, key in (("Question screen (category key to masked answer)", "question_screen_s_"),
                  ("Right answer (Enter to the menu: header moved, caller saved)", "right_answer_s_")):
    for n in (100, 10000, 1000000):
        row("%s, %s questions" % (what, format(n, ",")) if n == 100 else
            "  %s questions" % format(n, ","), "%.1f ms" % (scale[key + str(n)] * 1000),
            beside="bare time")
    ratio = scale[key + "1000000"] / scale[key + "100"]
    row("  t(1M questions)/t(100)", "%.2f" % ratio, "<= 1.5", ratio <= 1.5, "100 questions, same run")

door_share = flow["bytes_after_ctrl_k_from_door_max"]
beside = beside_all = "bare figure (no reference build)"
if flow_ref:
    beside = "reference %s: %.1f KiB" % (reference, flow_ref["bytes_after_ctrl_k_from_door_max"] / 1024)
    beside_all = "reference %s: %.1f KiB" % (reference, flow_ref["bytes_after_ctrl_k"] / 1024)
row("Ctrl-K after 20 KB of a 1 MiB ANSI file, caller at 40 KB/s: bytes still sent by the door",
    "%.1f KiB" % (door_share / 1024), "<= 64 KiB", door_share <= 64 * 1024, beside)
row("  the same with what sat in the caller's own receive buffer",
    "%.1f KiB" % (flow["bytes_after_ctrl_k"] / 1024), beside=beside_all)
row("  Ctrl-S holds the display until the next key", "yes" if flow["ctrl_s_holds"] else "no",
    "yes", flow["ctrl_s_holds"], "watched for 1.5 s")

peak = visit["visit_max_rss_bytes"]
row("Peak memory of a whole visit (VmHWM of build/trivia)", "%.1f MB" % (peak / 1e6),
    "< 8 MB", peak < 8e6, "bare figure")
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
row("  slowest right answer (its save included)", "%.1f ms" % (scale["nodes_slowest_right_answer_s"] * 1000),
    beside="bare time")
if os.path.exists(os.path.join(out, "league.json")):
    with open(os.path.join(out, "league.json")) as f:
        lg = json.load(f)
    row("League send, one board of 10,000 players (top 100)", "%.1f ms, peak %.1f MB"
        % (lg["send_s"] * 1000, lg["send_peak_bytes"] / 1e6), beside="bare time")
    row("League receive, 100 boards' files (checked, passed on, league file written)",
        "%.0f ms, peak %.1f MB" % (lg["receive_s"] * 1000, lg["receive_peak_bytes"] / 1e6), beside="bare time")
    row("  beside trivia-roster check of the same roster", "send %.1fx, receive %.0fx"
        % (lg["send_over_reference"], lg["receive_over_reference"]), beside="trivia-roster check, same run")
startup = start["startup_s"] * 1000
row("Start-up to the title screen, own 250 ms pause excluded", "%.1f ms" % startup,
    "< 20 ms", startup < 20, "bare time")

print("Machine: %s, %s cores; medians of %s runs" % (model or "unknown CPU", cores,
                                                    os.environ.get("TRIVIA_BENCH_REPS", "3")))
print("Load average (1 min): %s at the start, %s at the end%s" % (
    load("load-start"), load("load-end"),
    "; %.2f to %.2f during the CPU-per-byte pairs" % (cpu["load_min"], cpu["load_max"]) if cpu else ""))
head = ("what", "figure", "measured beside it", "goal", "met")
widths = [max(len(r[i]) for r in rows + [head]) for i in range(5)]
line = "| " + " | ".join(h.ljust(w) for h, w in zip(head, widths)) + " |"
print(line)
print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
for r in rows:
    print("| " + " | ".join(c.ljust(w) for c, w in zip(r, widths)) + " |")
EOF
