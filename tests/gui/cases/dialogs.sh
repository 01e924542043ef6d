# Cases of the reader's dialogs: options, contents, WOL export. Each
# `case_NAME` function is the CTest test gui_NAME (see README.md).

# The first row of the window screenshot `$1` (at x = 5) in the page colour:
# where the reading panel starts below the menu and toolbar.
page_top() {
  convert "$1" -crop 1x+5+0 +repage txt:- | grep -m1 -i '#FFFFE0' | sed 's/^0,\([0-9]*\):.*/\1/'
}

# Rows with ink among those of the toolbar's first buttons in `$1`: the
# height of its icons.
toolbar_icon_rows() {
  local top strip=$work/toolbar.png
  top=$(page_top "$1")
  convert "$1" -crop "100x34+5+$((top - 36))" +repage "$strip"
  local background
  background=$(convert "$strip" -format '#%[hex:p{0,0}]' info:)
  convert "$strip" -alpha off -fuzz 3% -fill black -opaque "$background" -fill white \
    +opaque black -colorspace gray -scale "1x34!" txt:- |
    awk -F'[(),]' 'NR > 1 && $4 + 0 > 0 { n++ } END { print n + 0 }'
}

# Rows among the 40 below the page top of `$1` that are ink across most of
# the page width: the rule under the page header.
header_rule_rows() {
  local top width
  top=$(page_top "$1")
  width=$(($(convert "$1" -format '%w' info:) - 60))
  convert "$1" -crop "${width}x40+10+$top" +repage -alpha off -fill black -opaque '#FFFFE0' \
    -fill white +opaque black -colorspace gray -scale "1x40!" txt:- |
    awk -F'[(),]' 'NR > 1 && $4 + 0 > 80 { n++ } END { print n + 0 }'
}

# Columns near the middle of the reading panel of `$1`, below the header,
# that are ink from top to bottom: the rule between two pages side by side.
# One page has none (its text lines leave gaps).
middle_rule_columns() {
  local top width height
  top=$(page_top "$1")
  width=$(convert "$1" -format '%w' info:)
  height=$(convert "$1" -format '%h' info:)
  convert "$1" -crop "24x$((height - top - 120))+$(((width - 16) / 2 - 12))+$((top + 60))" \
    +repage -alpha off -fill white -opaque '#FFFFE0' -fill black +opaque white -colorspace gray \
    -scale "24x1!" txt:- | grep -c 'gray(0)'
}

# The settings lines without the window geometry, which the window manager
# may move, one per line without CR and BOM.
settings_lines() {
  sed -e 's/\r$//' -e '1s/^\xEF\xBB\xBF//' "$1" | grep -v '^window\.rect=' | sort
}

# Saves the open book through the export command as `$1`: the file dialog
# gets the name, then the options dialog comes (its id in $options_dialog).
export_to() {
  press "$window" ctrl+s
  [[ -n $(find_dialog 'Export to WOL') ]] || fail "Save opened no file dialog"
  # The name field proposes BOOK.wol beside the book; it is typed over.
  keys ctrl+a
  xdotool type --delay 20 "$1"
  # The first Return may only close the name completion; another is pressed
  # only while the file dialog is still up after a pause, and never once the
  # options have shown (a Return then would confirm them unseen). Once the
  # file dialog has gone, a slow reader gets the whole timeout to show them.
  local deadline=$((SECONDS + gui_timeout))
  while ((SECONDS < deadline)); do
    keys Return
    options_dialog=$(find_dialog 'Choose WOL export options' 3)
    [[ -n "$options_dialog" ]] && return
    if [[ -z $(xdotool search --all --onlyvisible --pid "$reader_pid" --name 'Export to WOL') ]]; then
      options_dialog=$(find_dialog 'Choose WOL export options')
      [[ -n "$options_dialog" ]] && return
      break
    fi
  done
  fail "no export options after the file dialog"
}

# Waits until the export to `$1` has ended: its file is there, the progress
# dialog (modal: it would swallow the About box's F1) is gone, and the
# export command has returned, so the file is whole.
wait_export() {
  wait_file "$1" || fail "no WOL file $1 written"
  dialog_closed 'Export' || fail "the export's progress dialog stays"
  wait_idle
}

# Sets `summary` to the independent reader's account of the WOL file `$1`;
# fails with its complaint when it refuses the file.
inspect_wol() {
  wait_export "$1"
  summary=$("$build_dir/tests/gui/wol_inspect" "$1" 2>&1) || fail "$summary"
}

case_options_applied() {
  # A first run writes every key with its value; the second changes three
  # of them through the dialog.
  # It leaves the book past its cover, on a page with the header, and the
  # window wide enough for two pages side by side.
  start_window "$reader" "$sample_book"
  screenshot "$window" "$work/cover.png"
  press "$window" Next
  press "$window" F12
  wait_exit || fail "the reader did not end"
  sed -i 's/^window\.rect=.*\r$/window.rect={10,10,999,700}\r/' "$ini"
  cp "$ini" "$work/before.ini"
  start_window "$reader"
  screenshot "$window" "$work/before.png"
  # OK on settings that name every key changes nothing: no file written.
  touch -d '2000-01-01' "$ini"
  press "$window" F9
  [[ -n $(find_dialog 'OM3 Options') ]] || fail "F9 opened no options dialog"
  keys Return
  dialog_closed 'OM3 Options' || fail "OK did not close the dialog"
  [[ $(stat -c %Y "$ini") == $(date -d '2000-01-01' +%s) ]] ||
    fail "OK without a change rewrote the settings"
  press "$window" F9
  dialog=$(find_dialog 'OM3 Options')
  [[ -n "$dialog" ]] || fail "F9 opened no options dialog"
  screenshot "$dialog" "$work/options-window.png"
  # The page list has the focus: Tab enters the page, Shift+Tab comes back.
  keys Tab Up shift+Tab Down
  screenshot "$dialog" "$work/options-view.png"
  keys Tab Up shift+Tab Down
  screenshot "$dialog" "$work/options-header.png"
  keys Tab space shift+Tab Down
  screenshot "$dialog" "$work/options-application.png"
  keys Return
  dialog_closed 'OM3 Options' || fail "OK did not close the dialog"
  wait_idle # the window has drawn what the dialog covered
  screenshot "$window" "$work/after.png"
  diff <(settings_lines "$work/before.ini") <(settings_lines "$ini") | grep '^[<>]' \
    >"$work/changed.txt"
  expected=$'< page.header.enabled=true\n< page.view.mode=2\n< window.toolbar.size=2\n'
  expected+=$'> page.header.enabled=false\n> page.view.mode=1\n> window.toolbar.size=1'
  [[ $(sort "$work/changed.txt") == "$(sort <<<"$expected")" ]] ||
    fail "om3.ini changed in other keys than the three: $(cat "$work/changed.txt")"
  (($(toolbar_icon_rows "$work/after.png") < $(toolbar_icon_rows "$work/before.png"))) ||
    fail "the toolbar buttons did not get smaller"
  (($(header_rule_rows "$work/before.png") > 0)) || fail "no header rule before: check the test"
  (($(header_rule_rows "$work/after.png") == 0)) || fail "the page header is still shown"
  (($(middle_rule_columns "$work/before.png") > 0)) || fail "two pages expected before the change"
  (($(middle_rule_columns "$work/after.png") == 0)) || fail "still two pages side by side"
}

case_options_cancelled() {
  start_window "$reader" "$sample_book"
  screenshot "$window" "$work/before.png"
  press "$window" F9
  [[ -n $(find_dialog 'OM3 Options') ]] || fail "F9 opened no options dialog"
  keys Tab Up shift+Tab Down Tab Up Escape
  dialog_closed 'OM3 Options' || fail "Escape did not close the dialog"
  wait_idle # the window has drawn what the dialog covered
  screenshot "$window" "$work/after.png"
  [[ ! -e "$ini" ]] || fail "Cancel wrote the settings"
  page_area "$work/before.png" "$work/before-page.png"
  page_area "$work/after.png" "$work/after-page.png"
  (($(differing_pixels "$work/before-page.png" "$work/after-page.png") == 0)) ||
    fail "Cancel changed the page"
  (($(toolbar_icon_rows "$work/after.png") == $(toolbar_icon_rows "$work/before.png"))) ||
    fail "Cancel changed the toolbar"
}

case_options_index_out_of_range() {
  # A stored toolbar size beyond the list shows and stores the default.
  mkdir -p "$data_dir"
  printf 'window.toolbar.size=9\r\n' >"$ini"
  start_window "$reader" "$sample_book"
  screenshot "$window" "$work/large.png"
  press "$window" F9
  [[ -n $(find_dialog 'OM3 Options') ]] || fail "F9 opened no options dialog"
  keys Return
  dialog_closed 'OM3 Options' || fail "OK did not close the dialog"
  wait_idle # the window has drawn what the dialog covered
  screenshot "$window" "$work/medium.png"
  wait_until "$gui_timeout" grep -q '^window.toolbar.size=2' "$ini" ||
    fail "stored $(grep toolbar.size "$ini")"
  (($(toolbar_icon_rows "$work/medium.png") < $(toolbar_icon_rows "$work/large.png"))) ||
    fail "the large toolbar stayed"
}

case_options_toolbar_bottom() {
  # The toolbar moves under the page: the page then starts right below
  # the menu bar.
  start_window "$reader" "$sample_book"
  screenshot "$window" "$work/top.png"
  press "$window" F9
  [[ -n $(find_dialog 'OM3 Options') ]] || fail "F9 opened no options dialog"
  # Past the size box and its button to the position box: three down is
  # "Bottom".
  keys Tab Tab Tab Down Down Down Return
  dialog_closed 'OM3 Options' || fail "OK did not close the dialog"
  # The new layout is drawn once the window has handled what came before.
  wait_idle
  screenshot "$window" "$work/bottom.png"
  grep -q '^window.toolbar.position=3' "$ini" || fail "stored $(grep toolbar.position "$ini")"
  (($(page_top "$work/top.png") - $(page_top "$work/bottom.png") > 20)) ||
    fail "the toolbar is still above the page"
}

case_contents_jump() {
  start_window "$reader" "$sample_book"
  screenshot "$window" "$work/first.png"
  press "$window" F5
  dialog=$(find_dialog 'Table of Contents')
  [[ -n "$dialog" ]] || fail "F5 opened no contents"
  screenshot "$dialog" "$work/contents.png"
  # The first chapter is selected; two down is the third, Enter opens it.
  keys Down Down Return
  dialog_closed 'Table of Contents' || fail "activating an entry did not close the contents"
  wait_idle # the window has drawn what the dialog covered
  screenshot "$window" "$work/chapter.png"
  page_area "$work/first.png" "$work/a.png"
  page_area "$work/chapter.png" "$work/b.png"
  (($(differing_pixels "$work/a.png" "$work/b.png") > 1000)) || fail "the page did not change"
  # Opened again, the contents select the chapter being read.
  press "$window" F5
  dialog=$(find_dialog 'Table of Contents')
  [[ -n "$dialog" ]] || fail "F5 opened no contents the second time"
  screenshot "$dialog" "$work/contents-again.png"
  (($(differing_pixels "$work/contents.png" "$work/contents-again.png") > 0)) ||
    fail "the selection did not follow the place"
  # The title node is no entry: activating it keeps the dialog open, so
  # the Down after it still moves the selection.
  keys Home
  screenshot "$dialog" "$work/contents-title.png"
  keys Return Down
  selection_moved() {
    import -window "$dialog" "$work/contents-moved.png" 2>/dev/null &&
      (($(differing_pixels "$work/contents-title.png" "$work/contents-moved.png") > 0))
  }
  wait_until "$gui_timeout" selection_moved || fail "activating the title closed the contents"
  keys Down Escape
  dialog_closed 'Table of Contents' || fail "Escape did not close the contents"
  wait_idle # the window has drawn what the dialog covered
  screenshot "$window" "$work/after-cancel.png"
  page_area "$work/after-cancel.png" "$work/c.png"
  (($(differing_pixels "$work/b.png" "$work/c.png") == 0)) || fail "Cancel moved the page"
  press "$window" F12
  wait_exit || fail "the reader did not end"
  grep -aq 'body[^/]*/section\[3\]\.' "$history" ||
    fail "the place kept is not the third chapter"
}

case_export_wol_read_back() {
  start_window "$reader" "$sample_book"
  press "$window" Next
  screenshot "$window" "$work/before.png"
  export_to "$work/gray.wol"
  screenshot "$options_dialog" "$work/wol-options.png"
  keys Return
  dialog_closed 'Choose WOL export options' || fail "OK did not close the options"
  inspect_wol "$work/gray.wol"
  screenshot "$window" "$work/after.png"
  [[ "$summary" == *" bits=2 deepest=2 "* ]] || fail "unchanged options gave $summary"
  # 1-bit pages and one contents level.
  export_to "$work/bitmap.wol"
  # The box's own button takes a Tab of its own.
  keys Down Tab Tab Up Up Return
  dialog_closed 'Choose WOL export options' || fail "OK did not close the options"
  inspect_wol "$work/bitmap.wol"
  [[ "$summary" == *" bits=1 deepest=1 "* ]] || fail "1-bit, 1 level gave $summary"
  page_area "$work/before.png" "$work/a.png"
  page_area "$work/after.png" "$work/b.png"
  (($(differing_pixels "$work/a.png" "$work/b.png") == 0)) || fail "the export moved the page"
}

case_export_cancelled() {
  start_window "$reader" "$sample_book"
  export_to "$work/none.wol"
  keys Escape
  dialog_closed 'Choose WOL export options' || fail "Escape did not close the options"
  wait_idle # the cancel has been handled
  [[ ! -e "$work/none.wol" ]] || fail "a cancelled export wrote the file"
}

case_text_page_applied() {
  # The Text page's line spacing, changed and confirmed, lays the book out
  # again at once (fewer or more pages) and is stored under its own key;
  # the keys of earlier versions keep their values.
  start_window "$reader" "$sample_book"
  press "$window" Next
  screenshot "$window" "$work/before.png"
  press "$window" F9
  dialog=$(find_dialog 'OM3 Options')
  [[ -n "$dialog" ]] || fail "F9 opened no options dialog"
  # Text is the page before the last (Colours); Tab enters it: the two
  # typefaces, the font size, then the line spacing.
  keys End Up
  screenshot "$dialog" "$work/dialog-before.png"
  keys Tab Tab Tab ctrl+a
  xdotool type --delay 50 24
  keys Tab ctrl+a
  xdotool type --delay 50 200
  keys Tab
  # The preview shows the new spacing before OK: far more changes than the
  # digits in the two fields.
  screenshot "$dialog" "$work/dialog-after.png"
  (($(differing_pixels "$work/dialog-before.png" "$work/dialog-after.png") > 2000)) ||
    fail "the preview did not follow the changes"
  keys Return
  dialog_closed 'OM3 Options' || fail "OK did not close the dialog"
  wait_idle # the window has drawn what the dialog covered
  screenshot "$window" "$work/after.png"
  wait_until "$gui_timeout" grep -q "^text.interline=200" "$ini" ||
    fail "the line spacing was not stored: $(grep -a interline "$ini")"
  # The font size keeps its key of earlier versions.
  grep -q "^omengine.font.size=24" "$ini" || fail "the font size: $(grep -a font.size "$ini")"
  page_area "$work/before.png" "$work/a.png"
  page_area "$work/after.png" "$work/b.png"
  (($(differing_pixels "$work/a.png" "$work/b.png") > 1000)) || fail "the page was not laid out again"
}
