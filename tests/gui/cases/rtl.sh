# Cases of books whose pages turn right to left. Each `case_NAME` function is
# the CTest test gui_NAME (see README.md).

# Unicode isolates as UTF-8 bytes (the locale may not know \u escapes).
rli=$'\xe2\x81\xa7'
pdi=$'\xe2\x81\xa9'
alef_bet=$'\xd7\x90\xd7\x91'

# Writes a small EPUB to `$1` whose package is right to left (dir="rtl",
# Hebrew) and whose spine turns its pages right to left; its title starts
# with Latin letters, so only its dir makes it right to left. Four documents
# of different lengths, each a page or more of its own.
write_rtl_book() {
  python3 - "$1" "$alef_bet" <<'EOF'
import sys, zipfile
path, hebrew = sys.argv[1], sys.argv[2]
package = '''<?xml version="1.0" encoding="utf-8"?>
<package xmlns="http://www.idpf.org/2007/opf" version="3.0" xml:lang="he" dir="rtl"
         unique-identifier="id"><metadata xmlns:dc="http://purl.org/dc/elements/1.1/">
<dc:identifier id="id">rtl-gui</dc:identifier><dc:language>he</dc:language>
<dc:title dir="rtl">CSS: %s</dc:title><dc:creator>Dave Cramer</dc:creator></metadata>
<manifest>%s</manifest><spine page-progression-direction="rtl">%s</spine></package>'''
items, refs = '', ''
with zipfile.ZipFile(path, 'w') as book:
    book.writestr(zipfile.ZipInfo('mimetype'), 'application/epub+zip')
    book.writestr('META-INF/container.xml', '<?xml version="1.0"?><container version="1.0" '
                  'xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles>'
                  '<rootfile full-path="book.opf" media-type="application/oebps-package+xml"/>'
                  '</rootfiles></container>')
    for n in range(1, 5):
        words = ' '.join('document%d word%d' % (n, w) for w in range(40 * n))
        body = ''.join('<p>%s %d</p>' % (words, p) for p in range(3))
        book.writestr('d%d.xhtml' % n, '<html xmlns="http://www.w3.org/1999/xhtml"><head>'
                      '<title>d</title></head><body><h1>Part %d</h1>%s</body></html>' % (n, body))
        items += '<item id="d%d" href="d%d.xhtml" media-type="application/xhtml+xml"/>' % (n, n)
        refs += '<itemref idref="d%d"/>' % n
    book.writestr('book.opf', package % (hebrew, items, refs))
EOF
}

# Takes screenshots into `$2` until its page area is that of `$1`; status 1
# when it does not come in time.
wait_page_like() {
  same_page() {
    screenshot "$window" "$2"
    page_area "$1" "$work/like-a.png"
    page_area "$2" "$work/like-b.png"
    (($(differing_pixels "$work/like-a.png" "$work/like-b.png") == 0))
  }
  wait_until "$gui_timeout" same_page "$@"
}

# Takes screenshots into `$2` until its page area differs from that of `$1`.
wait_page_change() {
  other_page() {
    screenshot "$window" "$2"
    page_area "$1" "$work/change-a.png"
    page_area "$2" "$work/change-b.png"
    (($(differing_pixels "$work/change-a.png" "$work/change-b.png") > 1000))
  }
  wait_until "$gui_timeout" other_page "$@"
}

# The colour of pixel (x, y) of picture `$1`, as RRGGBB.
pixel_at() {
  convert "$1" -format "%[hex:p{$2,$3}]" info: | cut -c1-6
}

# The first x of row `$2` of picture `$1` in the page colour.
first_page_column() {
  convert "$1" -crop "200x1+0+$2" +repage txt:- |
    awk -F'[,:]' '/#FFFFE0/ { print $1; exit }'
}

# Left arrow and a click on the left of the text turn to the next page, Right
# and a click on the right to the previous one, Page Down stays "next"; the
# window title sets the names right to left, the scroll bar stands on the
# left, and two pages side by side put the earlier one on the right.
case_rtl_book_pages() {
  write_rtl_book "$work/rtl.epub"
  start_window "$reader" "$work/rtl.epub"
  wait_title "$window" "*CSS*" || fail "title is '$title'"
  [[ "$title" == "${rli}Dave Cramer${pdi}. ${rli}CSS: ${alef_bet}${pdi}" ]] ||
    fail "the title's names are not right-to-left isolates: '$title'"
  # Book information lists the book; Return closes it.
  press "$window" ctrl+i
  info=$(find_dialog "^Book information$")
  [[ -n "$info" ]] || fail "Ctrl+I showed no book information"
  screenshot "$info" "$work/info.png"
  keys Return
  dialog_closed "^Book information$" || fail "the book information stayed"
  screenshot "$window" "$work/page1.png"
  press "$window" Left
  wait_page_change "$work/page1.png" "$work/page2.png" || fail "Left did not turn to the next page"
  press "$window" Next
  wait_page_change "$work/page2.png" "$work/page3.png" || fail "Page Down did not turn the page"
  press "$window" Right
  wait_page_like "$work/page2.png" "$work/back2.png" || fail "Right did not go back a page"
  press "$window" Left
  wait_page_like "$work/page3.png" "$work/again3.png" || fail "Left did not go on a page"

  # The scroll bar on the left: the page colour starts past it, and the
  # window's right edge is page.
  read -r width height < <(identify -format '%w %h\n' "$work/again3.png")
  middle=$((height / 2))
  [[ $(pixel_at "$work/again3.png" 2 "$middle") != FFFFE0 ]] || fail "no scroll bar on the left"
  [[ $(pixel_at "$work/again3.png" $((width - 3)) "$middle") == FFFFE0 ]] ||
    fail "something other than the page on the right: a scroll bar there?"
  page_left=$(first_page_column "$work/again3.png" "$middle")
  [[ -n "$page_left" ]] || fail "no page colour on row $middle"

  # Clicks in the strips beside the text.
  xdotool mousemove --window "$window" $((page_left + 8)) "$middle" click 1
  wait_page_change "$work/again3.png" "$work/page4.png" ||
    fail "a click on the left of the text did not turn to the next page"
  xdotool mousemove --window "$window" $((width - 8)) "$middle" click 1
  wait_page_like "$work/again3.png" "$work/click3.png" ||
    fail "a click on the right of the text did not go back a page"

  # Two pages: the title page of the book on the right, the first text on
  # the left, so the left half holds far more ink.
  press "$window" Home
  wait_page_like "$work/page1.png" "$work/home.png" || fail "Home did not show the first page"
  xdotool windowsize "$window" 1000 620
  spread_shown() {
    screenshot "$window" "$work/spread.png"
    [[ $(identify -format '%w' "$work/spread.png") == 1000 ]] || return 1
    page_area "$work/spread.png" "$work/spread-page.png"
    convert "$work/spread-page.png" -gravity west -crop 50%x100%+0+0 +repage "$work/left.png"
    convert "$work/spread-page.png" -gravity east -crop 50%x100%+0+0 +repage "$work/right.png"
    left_ink=$(ink_per_mille "$work/left.png")
    right_ink=$(ink_per_mille "$work/right.png")
    ((left_ink > 2 * right_ink))
  }
  wait_until "$gui_timeout" spread_shown ||
    fail "the earlier page is not on the right (ink left $left_ink, right $right_ink per mille)"
}
