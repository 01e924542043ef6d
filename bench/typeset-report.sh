#!/bin/sh
# How books are set at several type sizes, from the layout's own lines:
# one row of `ombrel-cli typeset` figures per book and size.
#   bench/typeset-report.sh [CLI] [BOOK...]
# CLI defaults to build/ombrel-cli; the books to War and Peace (English) and
# Anna Karenina (Russian) of ../shared/corpus. Sizes: $SIZES (20 26 28 34).
# BREAKER=first-fit sets justified text first-fit, as the layout did before
# optimal fit.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
cli=${1:-$here/build/ombrel-cli}
[ $# -gt 0 ] && shift
corpus=$here/../shared/corpus/fb2
[ $# -gt 0 ] || set -- "$corpus/war-and-peace_en.pandoc.fb2" "$corpus/anna-karenina_ru.pandoc.utf8.fb2"
sizes=${SIZES:-20 26 28 34}
printf '%-28s %4s %7s %15s %15s %4s %5s %6s %7s %6s %5s\n' book px rows '>1.5x' '>2x' gap over widows orphans hyph runs
for book in "$@"; do
  for size in $sizes; do
    "$cli" typeset "$book" --font-size "$size" ${BREAKER:+--breaker "$BREAKER"} | awk -v book="$(basename "$book" .fb2)" -v size="$size" '
      { sub(/^[^:]*: /, "", $0) }
      NR == 2 { rows = $1 }
      NR == 3 { wide15 = $1 " " $2 "%)" }
      NR == 4 { wide2 = $1 " " $2 "%)" }
      NR == 5 { gap = $1 }
      NR == 6 { over = $1 }
      NR == 7 { widows = $1 }
      NR == 8 { orphans = $1 }
      NR == 9 { hyph = $1 }
      NR == 10 { runs = $1 }
      END { printf "%-28.28s %4s %7s %15s %15s %4s %5s %6s %7s %6s %5s\n", book, size, rows, wide15, wide2, gap, over, widows, orphans, hyph, runs }'
  done
done
