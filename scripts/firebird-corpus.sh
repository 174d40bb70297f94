#!/usr/bin/env bash
# Builds the Firebird corpus: real database files written by the Firebird 3
# engine (embedded, through isql-fb) from tests/firebird/corpus.sql, one per
# page size and default character set:
#   corpus-4096-NONE.fdb  corpus-8192-UTF8.fdb  corpus-16384-WIN1252.fdb
# Usage: scripts/firebird-corpus.sh OUTPUT-FOLDER
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:?usage: $0 OUTPUT-FOLDER}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
command -v isql-fb >/dev/null || { echo "isql-fb is not installed (scripts/setup.sh installs it)" >&2; exit 1; }
for variant in 4096:NONE 8192:UTF8 16384:WIN1252; do
    size="${variant%%:*}"
    charset="${variant##*:}"
    file="$out/corpus-$size-$charset.fdb"
    rm -f "$file"
    sed -e "s|@PATH@|$file|" -e "s|@PAGE_SIZE@|$size|" -e "s|@CHARSET@|$charset|" \
        "$here/tests/firebird/corpus.sql" | isql-fb -q -b -ch UTF8 >"$out/corpus-$size-$charset.out" 2>&1 || {
        echo "isql-fb failed on $file:" >&2
        cat "$out/corpus-$size-$charset.out" >&2
        exit 1
    }
    echo "$file"
done
