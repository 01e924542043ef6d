# Cases of the reader's main window: the page, keys and mouse, start-up with
# and without a book, damaged files, the files written on close. Each
# `case_NAME` function is the CTest test gui_NAME (see README.md).

# `expect_recent_list REASON`: the reader started last shows the recent list,
# not the empty page, and said "ombrel: …REASON" on standard error.
expect_recent_list() {
  screenshot "$window" "$work/list.png"
  page_area "$work/list.png" "$work/area.png"
  pixel=$(convert "$work/area.png" -format '%[hex:p{10,10}]' info:)
  [[ "$pixel" != FFFFE0* ]] || fail "the empty page is shown instead of the list"
  grep -q "^ombrel: .*$1" "$work/err.$runs.txt" ||
    fail "no reason '$1': $(cat "$work/err.$runs.txt")"
}

# The reader refused the book `$1` it was started with: the start-up
# message, the empty reading panel in the page colour, and a status line
# longer than the welcome text (it names the file).
expect_refused() {
  local book=$1
  screenshot "$window" "$work/refused.$runs.png"
  grep -q "^ombrel: .*: [a-z]" "$work/err.$runs.txt" ||
    fail "no reason for $book: $(cat "$work/err.$runs.txt")"
  page_area "$work/refused.$runs.png" "$work/panel.png"
  colours=$(colours_in "$work/panel.png")
  ((colours == 1)) || fail "the panel is not empty for $book ($colours colours)"
  pixel=$(convert "$work/panel.png" -format '%[hex:p{10,10}]' info:)
  [[ "$pixel" == FFFFE0* ]] || fail "the reading panel is not shown for $book (pixel $pixel)"
  status_width=$(status_text_width "$work/refused.$runs.png")
  ((status_width > 220)) || fail "the status line does not name $book ($status_width pixels)"
}

# Width in pixels of the text in the status line's first field.
status_text_width() {
  local width
  width=$(identify -format '%w' "$1")
  convert "$1" -gravity southwest -crop "$((width - 130))x20+0+0" +repage -threshold 50% \
    -format '%@' info: | cut -dx -f1
}

case_page_shown() {
  start_window "$reader" "$sample_book"
  screenshot_inked "$window" "$work/page.png"
  wait_title "$window" "*The Reader's Guide*" || fail "title is '$title'"
  page_area "$work/page.png" "$work/text.png"
  ink=$(ink_per_mille "$work/text.png")
  # Lines of text cover a good part of a page; an empty page has no ink.
  ((ink > 30)) || fail "the page has $ink per mille of ink: no text drawn"
  [[ ! -s "$work/out.1.txt" ]] || fail "the reader printed on standard output: $(head -3 "$work/out.1.txt")"
}

case_keys_turn_pages() {
  start_window "$reader" "$sample_book"
  screenshot "$window" "$work/first.png"
  for key in Next End Home; do
    press "$window" "$key"
    screenshot "$window" "$work/after-$key.png"
  done
  (($(differing_pixels "$work/first.png" "$work/after-Next.png") > 1000)) ||
    fail "Page Down left the page as it was"
  (($(differing_pixels "$work/after-Next.png" "$work/after-End.png") > 1000)) ||
    fail "End left the page as it was"
  page_area "$work/first.png" "$work/first-page.png"
  page_area "$work/after-Home.png" "$work/home-page.png"
  (($(differing_pixels "$work/first-page.png" "$work/home-page.png") == 0)) ||
    fail "Home did not return to the first page"
  # The wheel turns down from the first page too.
  xdotool mousemove --window "$window" 150 300 click 5
  screenshot "$window" "$work/after-wheel.png"
  page_area "$work/after-wheel.png" "$work/wheel-page.png"
  (($(differing_pixels "$work/first-page.png" "$work/wheel-page.png") > 1000)) ||
    fail "the mouse wheel left the page as it was"
  # A click low in the scroll bar's trough pages down; End's page differs.
  read -r width height < <(xdotool getwindowgeometry "$window" | awk '/Geometry/ {sub("x", " ", $2); print $2}')
  press "$window" Home
  screenshot "$window" "$work/home-again.png"
  xdotool mousemove --window "$window" $((width - 6)) $((height - 60)) click 1
  screenshot "$window" "$work/after-bar.png"
  (($(differing_pixels "$work/home-again.png" "$work/after-bar.png") > 1000)) ||
    fail "the scroll bar did not move the page"
}

case_page_matches_render() {
  # The page in the window is the page the engine draws headless at the same
  # size and font size: the cover whole, a text page below its header (the
  # header's clock and battery depend on the moment and the machine).
  start_window "$reader" "$sample_book"
  screenshot "$window" "$work/cover.png"
  press "$window" Next
  screenshot "$window" "$work/text.png"
  # The reading panel is the one part of the window in the page colour.
  box=$(convert "$work/text.png" -alpha off -fill black +opaque '#FFFFE0' -fill white \
    -opaque '#FFFFE0' -format '%@' info:)
  [[ "$box" =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || fail "no page area in the window"
  width=${BASH_REMATCH[1]} height=${BASH_REMATCH[2]}
  ((width > 200 && height > 200)) || fail "the page area is only $box"
  "$build_dir/ombrel-cli" render "$sample_book" "$work/cli" --width "$width" --height "$height" \
    --two-pages --font-size 28 --pages 1-2 >"$work/cli.log" 2>&1 ||
    fail "ombrel-cli render failed: $(cat "$work/cli.log")"
  below_header="${width}x$((height - 60))+0+60"
  for shot in cover:1:+0+0 text:2:$below_header; do
    IFS=: read -r name page region <<<"$shot"
    [[ $region == +* ]] && region="${width}x${height}$region"
    expected=$(printf '%s/cli/page-%04d.png' "$work" "$page")
    convert "$expected" -crop "$region" +repage "$work/expected-$name.png"
    convert "$work/$name.png" -crop "$box" +repage -crop "$region" +repage "$work/shown-$name.png"
    differing=$(compare -metric AE -fuzz 10% "$work/shown-$name.png" "$work/expected-$name.png" \
      "$work/diff-$name.png" 2>&1 | cut -d' ' -f1)
    if ! [[ "$differing" =~ ^[0-9]+$ ]] || ((differing > 50)); then
      cp "$work/shown-$name.png" "$work/page_matches_render-$name-FAILED.png"
      fail "the $name page differs from ombrel-cli render in $differing pixels"
    fi
  done
}

case_reopens_at_place() {
  start_window "$reader" "$sample_book"
  screenshot "$window" "$work/first.png"
  press "$window" Next Next
  screenshot "$window" "$work/before-close.png"
  size_before=$(xdotool getwindowgeometry "$window" | grep Geometry)
  press "$window" F12
  wait_exit || fail "the reader did not end after Exit"
  wait "$reader_pid"
  status=$?
  ((status == 0)) || fail "the reader ended with status $status: $(tail -5 "$work/err.1.txt")"
  [[ -f "$ini" ]] || fail "no $ini"
  [[ -f "$history" ]] || fail "no $history"
  for key in window.rect page.view.mode omengine.font.size app.init.open-recent; do
    grep -q "$key=" "$ini" || fail "om3.ini lacks $key"
  done
  grep -q "ombrel-guide.fb2" "$history" || fail "the history does not name the book"
  [[ $(stat -c %a "$data_dir") == 700 ]] || fail "the data folder is open to others"
  for file in "$ini" "$history"; do
    [[ $(stat -c %a "$file") == 600 ]] || fail "$file is open to others"
  done
  # No argument: the most recent book opens at the same page.
  start_window "$reader"
  screenshot "$window" "$work/reopened.png"
  size_after=$(xdotool getwindowgeometry "$window" | grep Geometry)
  [[ "$size_after" == "$size_before" ]] || fail "window was $size_before, reopened as $size_after"
  page_area "$work/before-close.png" "$work/a.png"
  page_area "$work/reopened.png" "$work/b.png"
  page_area "$work/first.png" "$work/c.png"
  (($(differing_pixels "$work/a.png" "$work/b.png") == 0)) ||
    fail "the book did not reopen at the page it was closed on"
  (($(differing_pixels "$work/a.png" "$work/c.png") > 1000)) ||
    fail "the closing page was the first page: the test proves nothing"
}

case_no_fonts() {
  mkdir -p "$work/prog/fonts"
  cp "$reader" "$work/prog/ombrel"
  start_reader "$work/prog/ombrel" "$sample_book"
  # A message box tells the user (started from a menu there is no
  # terminal); standard error has the same text.
  box=$(find_dialog 'Ombrel')
  [[ -n "$box" ]] || fail "no message box: $(cat "$work/err.1.txt")"
  screenshot "$box" "$work/no-fonts.png"
  keys Return
  wait_exit || fail "the reader kept running without fonts"
  grep -q "^ombrel: No usable font was found in .*/prog/fonts/" "$work/err.1.txt" ||
    fail "no fatal message: $(cat "$work/err.1.txt")"
  [[ -z $(xdotool search --onlyvisible --name 'Ombrel' 2>/dev/null) ]] || fail "a window opened"
}

case_bad_book() {
  : >"$work/empty.txt"
  for book in "$work/missing.fb2" "\"$work/empty.txt\""; do
    start_window "$reader" "$book"
    expect_refused "$book"
    stop_reader
  done
}

case_archive_of_books_at_start() {
  # An archive of two books named at start-up: the reader asks which one,
  # and the one chosen (not the last, read first) is the book shown.
  command -v zip >/dev/null || skip "zip is not installed"
  cp "$sample_book" "$work/a-guide.fb2"
  cat >"$work/b-other.fb2" <<'BOOK'
<?xml version="1.0" encoding="UTF-8"?>
<FictionBook xmlns="http://www.gribuser.ru/xml/fictionbook/2.0">
<description><title-info><book-title>The Other Book</book-title></title-info></description>
<body><section><p>Another book in the same archive.</p></section></body>
</FictionBook>
BOOK
  (cd "$work" && zip -q two-books.zip a-guide.fb2 b-other.fb2)
  start_reader "$reader" "$work/two-books.zip"
  [[ -n $(find_dialog 'Choose a book') ]] || fail "no choice of the archive's books"
  keys Up Return
  window=$(find_window)
  [[ -n "$window" ]] || fail "no window after the choice"
  wait_title "$window" "*The Reader's Guide*" || fail "title is '$title'"
  screenshot_inked "$window" "$work/page.png"
  page_area "$work/page.png" "$work/text.png"
  (($(ink_per_mille "$work/text.png") > 30)) || fail "the chosen book's page is not drawn"
}

case_damaged_books() {
  # Files that are no book, or no longer one, are refused with a message and
  # leave the reader running with its empty panel.
  head -c 3000 /dev/urandom >"$work/binary.fb2"
  : >"$work/empty.zip"
  mkdir "$work/folder.fb2"
  # An archive cut off after its first entry's header: no central directory.
  { printf 'PK\003\004\024\0\0\0\0\0'; head -c 2000 "$sample_book"; } >"$work/cut.zip"
  books=("$work/binary.fb2" "$work/empty.zip" "$work/folder.fb2" "$work/cut.zip")
  cp "$sample_book" "$work/locked.fb2"
  chmod 000 "$work/locked.fb2"
  # Whoever may read any file (root) proves nothing with it.
  [[ -r "$work/locked.fb2" ]] || books+=("$work/locked.fb2")
  for book in "${books[@]}"; do
    start_window "$reader" "$book"
    expect_refused "$book"
    kill -0 "$reader_pid" 2>/dev/null || fail "the reader ended after $book"
    stop_reader
  done
}

case_damaged_settings() {
  # Garbage, or files cut short, in place of the settings and the history:
  # the reader starts with the book, and Exit writes both files anew.
  mkdir -p "$data_dir"
  for damage in garbage cut; do
    if [[ $damage == garbage ]]; then
      head -c 4000 /dev/urandom >"$ini"
      head -c 4000 /dev/urandom >"$history"
    else
      printf '\xef\xbb\xbfwindow.rect={1,2\r\nwindow.toolbar.size=x' >"$ini"
      head -c 300 "$work/history.bmk" >"$history"
    fi
    start_window "$reader" "$sample_book"
    screenshot_inked "$window" "$work/$damage.png" || fail "no page shown with $damage files"
    press "$window" F12
    wait_exit || fail "the reader did not end with $damage files"
    grep -q "ombrel-guide.fb2" "$history" ||
      fail "the history was not written anew after $damage"
    grep -q "page.view.mode=" "$ini" ||
      fail "the settings were not written anew after $damage"
    cp "$history" "$work/history.bmk"
  done
}

case_quoted_argument() {
  # A name that still carries its quotation marks opens the file inside them.
  start_window "$reader" "\"$sample_book\""
  title=$(xdotool getwindowname "$window")
  [[ "$title" == *"The Reader's Guide"* ]] || fail "title is '$title'"
}

case_installed() {
  # The installed layout runs from any folder: through its launcher, and
  # through PATH with a bare program name (the folder then comes from the
  # running program file).
  cmake --install "$build_dir" --prefix "$work/prefix" >"$work/install.log" ||
    fail "install failed: $(tail -3 "$work/install.log")"
  book=$(readlink -f "$sample_book")
  for how in launcher path; do
    if [[ $how == launcher ]]; then
      (cd / && exec "$work/prefix/bin/ombrel" "$book") >"$work/out.$how.txt" 2>&1 &
    else
      (cd / && PATH="$work/prefix/lib/ombrel:$PATH" exec ombrel "$book") >"$work/out.$how.txt" 2>&1 &
    fi
    reader_pid=$!
    started_pids+=($reader_pid)
    window=$(find_window)
    [[ -n "$window" ]] || fail "no window when started by $how: $(cat "$work/out.$how.txt")"
    screenshot_inked "$window" "$work/$how.png" || fail "no page shown when started by $how"
    ! grep -q "cannot load" "$work/out.$how.txt" || fail "fonts missing when started by $how"
    stop_reader
  done
}

case_rotate_saved() {
  start_window "$reader" "$sample_book"
  screenshot "$window" "$work/upright.png"
  press "$window" ctrl+r
  screenshot "$window" "$work/turned.png"
  wait_until "$gui_timeout" grep -q "window.rotate.angle=1" "$ini" || fail "the rotation was not saved"
  (($(differing_pixels "$work/upright.png" "$work/turned.png") > 1000)) ||
    fail "the page did not turn"
}

case_recent_list_first() {
  # No book named and none read before: the recent books list comes first.
  start_window "$reader"
  screenshot "$window" "$work/list.png"
  page_area "$work/list.png" "$work/area.png"
  pixel=$(convert "$work/area.png" -format '%[hex:p{10,10}]' info:)
  [[ "$pixel" != FFFFE0* ]] || fail "the reading panel is shown instead of the list"
  # F4 switches to the (empty) reading panel and back.
  press "$window" F4
  screenshot "$window" "$work/panel.png"
  page_area "$work/panel.png" "$work/area.png"
  pixel=$(convert "$work/area.png" -format '%[hex:p{10,10}]' info:)
  [[ "$pixel" == FFFFE0* ]] || fail "F4 did not show the reading panel (pixel $pixel)"
}

case_recent_list_returns() {
  # F4 shows the list with the open book first; Enter on it returns to the
  # same page without loading the book again.
  start_window "$reader" "$sample_book"
  press "$window" Next
  screenshot "$window" "$work/reading.png"
  press "$window" F4
  screenshot "$window" "$work/list.png"
  (($(differing_pixels "$work/reading.png" "$work/list.png") > 1000)) || fail "F4 showed no list"
  press "$window" Return
  screenshot "$window" "$work/back.png"
  page_area "$work/reading.png" "$work/a.png"
  page_area "$work/back.png" "$work/b.png"
  (($(differing_pixels "$work/a.png" "$work/b.png") == 0)) ||
    fail "activating the open book did not return to its page"
}

case_recent_book_deleted() {
  # A book deleted since it was read: the start-up reopening and the list
  # both refuse it, and the list still opens the other book.
  cp "$sample_book" "$work/gone.fb2"
  for book in "$sample_book" "$work/gone.fb2"; do
    start_window "$reader" "$book"
    screenshot "$window" "$work/read.$runs.png"
    press "$window" F12
    wait_exit || fail "the reader did not end after Exit"
  done
  rm "$work/gone.fb2"
  # The last book is gone: the recent list comes up to choose another, and
  # the reason is given.
  start_window "$reader"
  expect_recent_list "gone.fb2: file not found"
  # The list holds the deleted book first, then the sample.
  press "$window" Down Return
  screenshot_inked "$window" "$work/sample.png" || fail "the list did not open the other book"
  press "$window" F4
  screenshot "$window" "$work/list-again.png"
  press "$window" Down Return
  expect_refused "$work/gone.fb2 from the list"
}

case_click_marks_word() {
  # A left click on a word marks it (the mark colour appears) and traces the
  # place; a click on the blank page below the text clears the mark (the
  # strips beside the text turn pages instead).
  start_window "$reader" "$sample_book"
  screenshot "$window" "$work/cover.png"
  press "$window" Next  # past the cover, to text
  screenshot "$window" "$work/plain.png"
  xdotool mousemove --window "$window" 385 233 click 1
  screenshot "$window" "$work/marked.png"
  marked=$(convert "$work/marked.png" -alpha off -fill white +opaque '#AAAAAA' -fill black \
    -opaque '#AAAAAA' -negate -format '%[fx:int(mean*100000)]' info:)
  ((marked > 0)) || fail "no word was marked"
  xdotool mousemove --window "$window" 250 500 click 1
  screenshot "$window" "$work/cleared.png"
  page_area "$work/plain.png" "$work/plain-page.png"
  page_area "$work/cleared.png" "$work/cleared-page.png"
  (($(differing_pixels "$work/plain-page.png" "$work/cleared-page.png") == 0)) ||
    fail "the mark stayed after a click below the text"
  # Clicks leave no debugging trace on standard output.
  [[ ! -s "$work/out.1.txt" ]] || fail "a click printed: $(head -3 "$work/out.1.txt")"
}

case_export_wol() {
  # Ctrl+S asks for the file, then for the WOL options; both confirmed
  # write the book there.
  start_window "$reader" "$sample_book"
  screenshot "$window" "$work/page.png"
  export_to "$work/guide.wol"
  screenshot "$options_dialog" "$work/options.png"
  keys Return
  wait_export "$work/guide.wol"
  [[ -s "$work/guide.wol" ]] || fail "no WOL file written"
  (($(stat -c %s "$work/guide.wol") > 10000)) || fail "the WOL file is too small for a book"
}

case_fullscreen_toggle() {
  # Alt+Enter fills the screen and gives the window back; the state is saved.
  start_window "$reader" "$sample_book"
  screenshot "$window" "$work/window.png"
  normal=$(xdotool getwindowgeometry "$window" | grep Geometry)
  press "$window" alt+Return
  screenshot "$window" "$work/full.png"
  [[ $(xdotool getwindowgeometry "$window" | grep Geometry) == *"1024x768"* ]] ||
    fail "full screen is $(xdotool getwindowgeometry "$window" | grep Geometry)"
  press "$window" alt+Return
  screenshot "$window" "$work/back.png"
  [[ $(xdotool getwindowgeometry "$window" | grep Geometry) == "$normal" ]] ||
    fail "the window did not come back to $normal"
  press "$window" F12
  wait_exit || fail "the reader did not end"
  grep -q "window.fullscreen=false" "$ini" || fail "full screen state not saved"
}

case_night_theme() {
  # Ctrl+Shift+N turns the page to light text on a dark background and back;
  # the choice is stored and kept by the next start.
  start_window "$reader" "$sample_book"
  press "$window" Next
  screenshot "$window" "$work/day.png"
  press "$window" ctrl+shift+n
  screenshot "$window" "$work/night.png"
  page_area "$work/night.png" "$work/night-page.png"
  pixel=$(convert "$work/night-page.png" -format '%[hex:p{10,10}]' info:)
  [[ "$pixel" == 111111* ]] || fail "the night page is $pixel"
  # Text is still drawn: light pixels on the dark page.
  light=$(convert "$work/night-page.png" -colorspace gray -threshold 50% \
    -format '%[fx:int(mean*1000)]' info:)
  ((light > 20)) || fail "no light text on the night page ($light per mille)"
  wait_until "$gui_timeout" grep -q "^page.theme=night" "$ini" || fail "night was not stored"
  press "$window" F12
  wait_exit || fail "the reader did not end"
  start_window "$reader" "$sample_book"
  screenshot "$window" "$work/again.png"
  page_area "$work/again.png" "$work/again-page.png"
  pixel=$(convert "$work/again-page.png" -format '%[hex:p{10,10}]' info:)
  [[ "$pixel" == 111111* ]] || fail "night did not last to the next start ($pixel)"
  press "$window" ctrl+shift+n
  screenshot "$window" "$work/back.png"
  page_area "$work/back.png" "$work/back-page.png"
  pixel=$(convert "$work/back-page.png" -format '%[hex:p{10,10}]' info:)
  [[ "$pixel" == FFFFE0* ]] || fail "the toggle did not bring the day page back ($pixel)"
}

case_legacy_data_folder() {
  # An existing ~/.ombrel from an earlier installation stays in use, as it
  # is: its settings are read and the files are written there, not beside.
  mkdir -p "$HOME/.ombrel"
  chmod 700 "$HOME/.ombrel"
  printf 'window.rotate.angle=1\r\n' >"$HOME/.ombrel/om3.ini"
  start_window "$reader" "$sample_book"
  screenshot "$window" "$work/turned.png"
  press "$window" F12
  wait_exit || fail "the reader did not end"
  grep -q "^window.rotate.angle=1" "$HOME/.ombrel/om3.ini" || fail "the old settings were lost"
  grep -q "ombrel-guide.fb2" "$HOME/.ombrel/om3hist.bmk" || fail "no history in ~/.ombrel"
  [[ ! -e "$data_dir" ]] || fail "a second data folder was made beside ~/.ombrel"
}

case_hidpi_sharp() {
  # At GDK_SCALE=2 the page is laid out and drawn at device pixels: glyph
  # edges have detail within every 2x2 block. A page drawn at half the
  # resolution and doubled by the toolkit would be all uniform blocks.
  export GDK_SCALE=2
  start_window "$reader" "$sample_book"
  press "$window" Next
  screenshot "$window" "$work/scaled.png"
  # Even offsets keep the blocks on the device pixel grid of the panel.
  convert "$work/scaled.png" -crop 300x300+100+300 +repage "$work/text.png"
  (($(ink_per_mille "$work/text.png") > 30)) || fail "no text in the part looked at"
  convert "$work/text.png" -sample 50% -sample 200% "$work/doubled.png"
  detail=$(differing_pixels "$work/text.png" "$work/doubled.png")
  # A doubled page gives 0; the title page drawn at device pixels about 2500.
  ((detail > 500)) || fail "the page looks pixel-doubled ($detail pixels of detail)"
}

case_open_recent_menu() {
  # File > Open recent lists the books read before, most recent first, and
  # opens the one chosen.
  # Another book: the history tells books apart by name, size and title.
  sed 's/The Reader.s Guide/Another Guide/g' "$sample_book" >"$work/other & book.fb2"
  for book in "$work/other & book.fb2" "$sample_book"; do
    start_window "$reader" "$book"
    press "$window" F12
    wait_exit || fail "the reader did not end after Exit"
  done
  start_window "$reader" "$sample_book"
  press "$window" F4 F4  # the book's place goes into the history
  screenshot "$window" "$work/reading.png"
  press "$window" alt+f
  # Open, Open recent, into it (the book open now first), the other book.
  keys Down Right Down Return
  wait_idle
  press "$window" F12
  wait_exit || fail "the reader did not end after Exit"
  # The book opened last is the history's first record (names are written
  # as XML text).
  first=$(grep -a -o -m1 -E 'other &amp; book\.fb2|ombrel-guide\.fb2' "$history" | head -1)
  [[ "$first" == "other &amp; book.fb2" ]] || fail "Open recent did not open the other book ($first)"
}

# A book long enough that its layout goes on after the first page is shown:
# $2 sections of 150 paragraphs, about 2 MB for 30.
write_long_book() {
  python3 - "$1" "$2" <<'PY'
import sys
path, sections = sys.argv[1], int(sys.argv[2])
words = " ".join("word%d" % (i % 97) for i in range(70))
body = "".join(
    "<section><title><p>Chapter %d</p></title>%s</section>"
    % (s, "".join("<p>%d.%d %s</p>" % (s, p, words) for p in range(150)))
    for s in range(sections))
with open(path, "w") as out:
    out.write('<?xml version="1.0" encoding="utf-8"?>\n<FictionBook><description><title-info>'
              '<book-title>Long</book-title></title-info></description><body>%s</body>'
              '</FictionBook>\n' % body)
PY
}

# Keys given while the rest of the book is laid out in the background land
# on real pages: Page Down, End, Home, zoom; and closing at once saves the
# place of a book whose layout had only begun.
case_keys_during_background_layout() {
  write_long_book "$work/long.fb2" 30
  start_window "$reader" "$work/long.fb2"
  screenshot "$window" "$work/first.png"
  # A still picture is no proof the keys were handled (End waits for the
  # whole layout): the About box's round trip is.
  press "$window" Next Next End
  wait_idle
  screenshot "$window" "$work/end.png"
  press "$window" Home
  wait_idle
  screenshot "$window" "$work/home.png"
  page_area "$work/first.png" "$work/first-page.png"
  page_area "$work/end.png" "$work/end-page.png"
  page_area "$work/home.png" "$work/home-page.png"
  (($(differing_pixels "$work/first-page.png" "$work/end-page.png") > 1000)) ||
    fail "End left the first page in view"
  (($(differing_pixels "$work/first-page.png" "$work/home-page.png") == 0)) ||
    fail "Home did not return to the first page"
  press "$window" plus Next
  wait_idle
  screenshot "$window" "$work/zoomed.png"
  page_area "$work/zoomed.png" "$work/zoomed-page.png"
  (($(differing_pixels "$work/first-page.png" "$work/zoomed-page.png") > 1000)) ||
    fail "zoom and Page Down left the page as it was"
  (($(ink_per_mille "$work/zoomed-page.png") > 30)) || fail "the zoomed page shows no text"
  stop_reader
  write_long_book "$work/other.fb2" 40
  start_window "$reader" "$work/other.fb2"
  press "$window" F12
  wait_exit || fail "the reader did not end during its layout"
  wait "$reader_pid"
  status=$?
  ((status == 0)) || fail "the reader ended with status $status"
  grep -q "other.fb2" "$history" || fail "the history does not name the book closed at once"
}
