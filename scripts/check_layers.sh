#!/usr/bin/env bash
# Checks that every include under src/ runs down the house as
# cmake/layers.txt orders it, and that the folder including builds on the
# folder included (so its library links it). Prints one line per wrong
# include, naming the file and line, and exits 1 if there is any.
# Usage: check_layers.sh [TREE]   (TREE holds cmake/layers.txt and src/)
set -euo pipefail
tree=${1:-$(cd "$(dirname "$0")/.." && pwd)}
table=$tree/cmake/layers.txt
[[ -f $table ]] || { echo "$table: no layer table" >&2; exit 2; }
[[ -d $tree/src ]] || { echo "$tree/src: no source folder" >&2; exit 2; }

cd "$tree"
# Folders in src/, then every quoted include of a folder/file path in them.
{
    for dir in src/*/; do
        printf 'folder\t%s\n' "$(basename "$dir")"
    done
    find src -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.mm' \) -print0 |
        sort -z | xargs -0 -r grep -nH -E '^[[:space:]]*#[[:space:]]*(include|import)[[:space:]]*"[^"/]+/[^"]*"' |
        sed -E 's/^([^:]+):([0-9]+):[^"]*"([^"]+)".*/include\t\1\t\2\t\3/' || true
} | LC_ALL=C awk -F'\t' -v table="cmake/layers.txt" '
function trim(s) { gsub(/^[ \t]+|[ \t]+$/, "", s); return s }
function fail(msg) { print msg; bad++ }
BEGIN {
    while ((getline line < table) > 0) {
        ln++
        if (line ~ /^order /) {
            order_line = ln
            order_text = substr(line, 7)
            nl = split(order_text, levels, "→")
            for (i = 1; i <= nl; i++) {
                ng = split(levels[i], groups, ",")
                for (j = 1; j <= ng; j++) {
                    nf = split(trim(groups[j]), names, "/")
                    for (k = 1; k <= nf; k++) {
                        f = trim(names[k])
                        if (f in level) fail(table ":" ln ": " f " is in the order twice")
                        level[f] = i; unit[f] = i "." j
                    }
                }
            }
        } else if (line ~ /^uses /) {
            n = split(substr(line, 6), w, " ")
            f = w[1]
            uses_line[f] = ln
            for (k = 2; k <= n; k++) { direct[f, w[k]] = 1; used_by_line[f, k] = w[k] }
            nuse[f] = n
        }
    }
    if (!order_line) { fail(table ": no order line"); exit }
    for (f in level) if (!(f in uses_line)) fail(table ": " f " is in the order but has no uses line")
    for (f in uses_line) {
        if (!(f in level)) { fail(table ":" uses_line[f] ": " f " is not in the order"); continue }
        for (k = 2; k <= nuse[f]; k++) {
            u = used_by_line[f, k]
            if (!(u in level)) fail(table ":" uses_line[f] ": " f " builds on " u ", which is not in the order")
            else if (!(level[u] > level[f] || (unit[u] == unit[f] && u != f)))
                fail(table ":" uses_line[f] ": " f " builds on " u ", which does not sit below it")
        }
    }
    # What each folder reaches: what it builds on, and what those build on.
    for (f in uses_line) for (u in uses_line) reach[f, u] = ((f, u) in direct)
    for (m in uses_line) for (f in uses_line) if (reach[f, m]) for (u in uses_line) if (reach[m, u]) reach[f, u] = 1
}
$1 == "folder" {
    if (!($2 in level)) fail("src/" $2 ": folder not in " table " (give it a place in the order and a uses line)")
    known[$2] = 1
    next
}
$1 == "include" {
    split($2, p, "/"); from = p[2]
    split($4, q, "/"); to = q[1]
    if (to == from || !(to in known) || !(from in level) || !(to in level)) next
    where = $2 ":" $3 ": #include \"" $4 "\": "
    if (!(level[to] > level[from] || unit[to] == unit[from]))
        fail(where from " may not include " to ", which does not sit below it (" table ": " order_text ")")
    else if (!reach[from, to])
        fail(where from " does not build on " to " (" table ", the uses line of " from ")")
}
END {
    if (bad) { print bad " problem(s) with the layers" > "/dev/stderr"; exit 1 }
    print "include layers: every include runs down the house"
}
'
