#!/bin/sh
# The include rules of the source tree: each layer includes only itself and the
# layers below it (game -> door -> setup, comms, console -> platform); the door's
# layers reach the virtual PC's devices only through the text video memory, and
# never its lines or the sysop's display; nothing above src/platform includes a
# host header; and no file's includes lead back to it (a module is a .h and its
# .cpp: a file of module X that includes Y's header is an include X -> Y). Prints
# every include that breaks a rule and every include circle, and fails if there
# is one.
# Usage: include_rules.sh [SOURCE_DIR]
export LC_ALL=C  # one sort order, so the same circles are shown everywhere
root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
cd "$root/src" || exit 2

# The folders a layer's files may include from.
allowed() {
    case $1 in
        platform) echo "platform" ;;
        console) echo "console platform" ;;
        comms) echo "comms platform" ;;
        setup) echo "setup console platform" ;;
        door) echo "door setup comms console platform" ;;
        game) echo "game door setup comms console platform" ;;
        cli) echo "cli" ;;
    esac
}

# One line per include that breaks a rule.
violations() {
    for layer in platform console comms setup door game cli; do
        [ -d "$layer" ] || continue
        ok=$(allowed "$layer")
        find "$layer" \( -name '*.cpp' -o -name '*.h' \) | sort | while IFS= read -r file; do
            grep -n '^#include ' "$file" | while IFS= read -r line; do
                number=${line%%:*}
                directive=${line#*:}
                case $directive in
                    '#include <'*'.h>'*)
                        [ "$layer" = platform ] || echo "src/$file:$number: $directive: a host header above src/platform"
                        continue ;;
                    '#include "'*) ;;
                    *) continue ;;
                esac
                target=${directive#'#include "'}
                target=${target%%'"'*}
                case " $ok " in
                    *" ${target%%/*} "*) ;;
                    *) echo "src/$file:$number: $target: $layer includes only from: $ok" ;;
                esac
                case $layer:$target in
                    setup:platform/lines/* | door:platform/lines/* | game:platform/lines/* | \
                    setup:platform/ui/* | door:platform/ui/* | game:platform/ui/*)
                        echo "src/$file:$number: $target: the door's layers never reach the lines or the display" ;;
                    setup:platform/devices/video_memory.h | door:platform/devices/video_memory.h | \
                    game:platform/devices/video_memory.h) ;;
                    setup:platform/devices/* | door:platform/devices/* | game:platform/devices/*)
                        echo "src/$file:$number: $target: the door's layers reach the devices only through platform/devices/video_memory.h" ;;
                esac
            done
        done
    done
}

# Every include of one module's header by another's file, as "FROM TO" lines
# (each a path under src/ without its extension).
module_includes() {
    find . \( -name '*.cpp' -o -name '*.h' \) | sed 's|^\./||' | sort | while IFS= read -r file; do
        sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file" | while IFS= read -r target; do
            [ -f "$target" ] || continue
            from=${file%.*}
            to=${target%.*}
            [ "$from" = "$to" ] || echo "$from $to"
        done
    done | sort -u
}

# One line per include circle, as the depth-first walk of the includes meets
# them: "a -> b -> ... -> a".
circles() {
    module_includes | awk '
        {
            if (!($1 in seen)) { seen[$1] = 1; nodes[++n] = $1 }
            if (!($2 in seen)) { seen[$2] = 1; nodes[++n] = $2 }
            out[$1, ++outs[$1]] = $2
        }
        function walk(u,    i, v, j, circle) {
            state[u] = 1
            path[++depth] = u
            for (i = 1; i <= outs[u]; i++) {
                v = out[u, i]
                if (state[v] == 1) {
                    circle = ""
                    for (j = depth; path[j] != v; j--) circle = " -> " path[j] circle
                    print "include circle in src/: " v circle " -> " v
                } else if (!state[v]) {
                    walk(v)
                }
            }
            depth--
            state[u] = 2
        }
        END { for (k = 1; k <= n; k++) if (!state[nodes[k]]) walk(nodes[k]) }'
}

found=$(violations; circles)
if [ -n "$found" ]; then
    echo "$found"
    exit 1
fi
echo "include rules: ok"
