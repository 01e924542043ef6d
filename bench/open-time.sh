#!/usr/bin/env bash
# open-time.sh - time to the first page, memory and time to the last page of
# the reader, side by side with other readers, measured with the shared
# open-time harness (../shared/bench beside the project, see its README.md).
#
#   bench/open-time.sh [-n RUNS] [-m cold|warm|both] [-d DISPLAY] [-o OUTDIR] BOOK READER...
#
# READER is a harness profile name (ombrel, fbreader) or a path to an Ombrel
# binary (its folder must hold fonts/ and the dictionary, as the build folder
# does), so two builds can be compared in one batch. The readers run one after
# the other on their own Xvfb display (default :81; give each batch started in
# parallel its own). Prints every metric's median and its ratio to the first
# reader; per-run results and the first-page screenshots stay in OUTDIR.
#   bench/open-time.sh -n 7 /tmp/ombrel-bench-books/kjv-large.fb2 build/ombrel fbreader
set -euo pipefail
harness=${OMBREL_BENCH_HARNESS:-$(cd "$(dirname "$0")/../.." && pwd)/shared/bench}
runs=7 mode=both display=:81 out="${TMPDIR:-/tmp}/ombrel-open-time-$(date +%Y%m%d-%H%M%S)"
while [ $# -gt 0 ]; do
  case "$1" in
    -n) runs=$2; shift 2;;
    -m) mode=$2; shift 2;;
    -d) display=$2; shift 2;;
    -o) out=$2; shift 2;;
    *) break;;
  esac
done
[ $# -ge 2 ] || { sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }
book=$1; shift
mkdir -p "$out"; : > "$out/all.tsv"
i=0
for reader in "$@"; do
  i=$((i + 1))
  common=(-n "$runs" -m "$mode" --display "$display" --out "$out/r$i")
  if [ -f "$harness/profiles/$reader.sh" ]; then
    "$harness/open-time.sh" "${common[@]}" --profile "$reader" --label "$reader" "$book" \
      >/dev/null 2>"$out/r$i.log" || true
  else
    # an Ombrel build: the harness profile gives its go-to-the-end key
    label="$reader"
    OMBREL=$reader "$harness/open-time.sh" "${common[@]}" --profile ombrel --label "$label" "$book" \
      >/dev/null 2>"$out/r$i.log" || true
  fi
  [ -f "$out/r$i/summary.tsv" ] && tail -n +2 "$out/r$i/summary.tsv" >> "$out/all.tsv"
done
awk -F'\t' 'BEGIN { OFS = "\t"; print "reader", "mode", "metric", "median", "ratio" }
  { if (!base) base = $1; key = $2 SUBSEP $3; if ($1 == base) b[key] = $4;
    r = (b[key] > 0 && $4 != "") ? sprintf("%.2f", $4 / b[key]) : "-"; print $1, $2, $3, $4, r }' \
  "$out/all.tsv" > "$out/compare.tsv"
column -t -s $'\t' "$out/compare.tsv"
echo "# details in $out" >&2
