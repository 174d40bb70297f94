#!/usr/bin/env bash
# Benchmark on a large database written by the Firebird 3 engine (embedded,
# through isql-fb): Ravelin's scan, count and repair of it against reading
# the file with cat and against the engine's own reads of the same table
# (SELECT COUNT(*) and a full fetch through isql-fb). The file is built once
# and kept; the damaged-file rule holds: Ravelin only reads it.
#
# Usage: scripts/firebird-bench.sh [FOLDER] [ROWS] [RUNS]
#   FOLDER  where the database and the repair targets go (default /tmp/ravelin-fbbench)
#   ROWS    rows of the table ORDERS (default 9000000: a file of about 1.1 GiB)
#   RUNS    timed runs of each command; the median is printed (default 3). The
#           engine's full fetch and the repair take minutes: they run once.
# Needs build/src/cli/ravelin-cli (scripts/build.sh) and isql-fb.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
folder="${1:-/tmp/ravelin-fbbench}"
rows="${2:-9000000}"
runs="${3:-3}"
cli="$here/build/src/cli/ravelin-cli"
[ -x "$cli" ] || { echo "build Ravelin first (scripts/build.sh)" >&2; exit 1; }
command -v isql-fb >/dev/null || { echo "isql-fb is not installed (scripts/setup.sh installs it)" >&2; exit 1; }
mkdir -p "$folder"
database="$folder/large-$rows.fdb"

if [ ! -s "$database" ]; then
    echo "building $database ($rows rows)..."
    chunk=1000000
    {
        echo "SET SQL DIALECT 3;"
        echo "CREATE DATABASE '$database' USER 'SYSDBA' PASSWORD 'masterkey' PAGE_SIZE 8192 DEFAULT CHARACTER SET UTF8;"
        echo "CREATE TABLE ORDERS (ID INTEGER NOT NULL, CUSTOMER VARCHAR(40), AMOUNT NUMERIC(12,2),"
        echo "    PLACED TIMESTAMP, NOTE VARCHAR(60), PRIORITY SMALLINT);"
        echo "COMMIT;"
        echo "SET TERM ^ ;"
        for ((first = 1; first <= rows; first += chunk)); do
            last=$((first + chunk - 1))
            [ "$last" -gt "$rows" ] && last=$rows
            cat <<EOF
EXECUTE BLOCK AS
    DECLARE I INTEGER = $first;
BEGIN
    WHILE (I <= $last) DO BEGIN
        INSERT INTO ORDERS VALUES (:I, 'customer ' || MOD(:I * 7919, 100003), MOD(:I * 31, 1000000) / 100.0,
            DATEADD(:I SECOND TO TIMESTAMP '2015-01-01 00:00:00'),
            IIF(MOD(:I, 4) = 0, NULL, 'order note ' || :I || ' of the benchmark table'), MOD(:I, 5));
        I = I + 1;
    END
END^
COMMIT^
EOF
        done
        echo "SET TERM ; ^"
    } | isql-fb -q -b -ch UTF8 >"$folder/build.out" 2>&1 || { cat "$folder/build.out" >&2; rm -f "$database"; exit 1; }
fi
size=$(stat -c %s "$database")
echo "file: $database, $size bytes ($(awk "BEGIN { printf \"%.2f\", $size / 1073741824 }") GiB), $rows rows"

# The median wall time of RUNS runs of a command, in seconds; a first run
# warms the page cache and is not counted.
median() {
    local times=() start end
    bash -c "$1" >/dev/null 2>&1 || true
    for ((run = 0; run < runs; run++)); do
        start=$(date +%s.%N)
        bash -c "$1" >/dev/null 2>&1 || true
        end=$(date +%s.%N)
        times+=("$(awk "BEGIN { print $end - $start }")")
    done
    printf '%s\n' "${times[@]}" | sort -n | awk '{ t[NR] = $1 } END { printf "%.3f", t[int((NR + 1) / 2)] }'
}

# The wall time of one run, in seconds (for the commands that take minutes).
once() {
    local start end
    start=$(date +%s.%N)
    bash -c "$1" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    awk "BEGIN { printf \"%.3f\", $end - $start }"
}

isql() { echo "isql-fb -q -ch UTF8 -user SYSDBA -password masterkey '$database'"; }

cat_s=$(median "cat '$database' >/dev/null")
scan_s=$(median "'$cli' scan '$database'")
count_s=$(median "'$cli' count '$database'")
engine_count_s=$(median "echo 'SELECT COUNT(*) FROM ORDERS;' | $(isql)")
engine_fetch_s=$(once "echo 'SELECT * FROM ORDERS;' | $(isql) >/dev/null")
preview_s=$(median "'$cli' preview --all '$database' ORDERS >/dev/null")
peak=$( { /usr/bin/time -f "%M" "$cli" count "$database" >/dev/null; } 2>&1 | tail -1 || true)

target="$folder/target.fdb"
rm -f "$target"*
repair_s=$(once "'$cli' repair --create --commit-every 10000 --target '$target' '$database' >'$folder/repair.log' 2>&1")
copied=$(echo "SELECT COUNT(*) FROM ORDERS;" | isql-fb -q -ch UTF8 -user SYSDBA -password masterkey "$target" | awk 'NF == 1 && $1 ~ /^[0-9]+$/ { print $1 }')
rm -f "$target"*

ratio() { awk "BEGIN { printf \"%.2f\", $1 / $2 }"; }
echo
printf '%-44s %10s %10s\n' "command" "seconds" "ratio"
printf '%-44s %10s %10s\n' "cat (the file read once)" "$cat_s" "1.00"
printf '%-44s %10s %10s\n' "ravelin scan" "$scan_s" "$(ratio "$scan_s" "$cat_s")"
printf '%-44s %10s %10s\n' "ravelin count" "$count_s" "$(ratio "$count_s" "$cat_s")"
printf '%-44s %10s %10s\n' "engine SELECT COUNT(*) (isql-fb)" "$engine_count_s" "$(ratio "$engine_count_s" "$cat_s")"
printf '%-44s %10s %10s\n' "ravelin preview --all (every row as text)" "$preview_s" "$(ratio "$preview_s" "$cat_s")"
printf '%-44s %10s %10s\n' "engine full fetch (isql-fb, one run)" "$engine_fetch_s" "$(ratio "$engine_fetch_s" "$cat_s")"
printf '%-44s %10s %10s\n' "ravelin repair (one run, commit every 10000)" "$repair_s" "$(ratio "$repair_s" "$cat_s")"
echo "count's peak memory: $((peak / 1024)) MiB; rows in the repaired target: ${copied:-?} of $rows"
