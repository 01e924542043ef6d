# Cases of finding and marking: the find bar. Each `case_NAME` function is
# the CTest test gui_NAME (see README.md).

# Pixels of colour `$2` (hex, no #) in picture `$1`.
pixels_of() {
  convert "$1" -alpha off -fill white +opaque "#$2" -fill black -opaque "#$2" -negate \
    -format '%[fx:int(mean*w*h)]' info:
}

# Takes screenshots of the window into `$2` until one differs from `$1` in
# more than `$3` pixels; status 1 when none does in time.
wait_picture_change() {
  changed() {
    screenshot "$window" "$2"
    (($(differing_pixels "$1" "$2") > $3))
  }
  wait_until "$gui_timeout" changed "$@"
}

# The current hit is filled orange, the other hits yellow.
current_hit_colour=FFA040

# Ctrl+F opens the bar, typing searches, Enter shows the page of the first
# hit with the hit marked; Escape closes the bar and the mark goes.
case_find_bar() {
  start_window "$reader" "$sample_book"
  screenshot "$window" "$work/start.png"
  press "$window" ctrl+f
  wait_picture_change "$work/start.png" "$work/bar.png" 500 || fail "Ctrl+F showed no find bar"
  xdotool type --delay 20 "poem"
  keys Return
  found() {
    screenshot "$window" "$work/hit.png"
    (($(pixels_of "$work/hit.png" "$current_hit_colour") > 100))
  }
  wait_until "$gui_timeout" found || fail "Enter showed no marked hit"
  page_area "$work/start.png" "$work/start-text.png"
  page_area "$work/hit.png" "$work/hit-text.png"
  (($(differing_pixels "$work/start-text.png" "$work/hit-text.png") > 5000)) ||
    fail "Enter did not turn to the page of the hit"
  keys Escape
  unmarked() {
    screenshot "$window" "$work/closed.png"
    (($(pixels_of "$work/closed.png" "$current_hit_colour") == 0))
  }
  wait_until "$gui_timeout" unmarked || fail "Escape left the hit marked"
}

# `drag X1 Y1 X2 Y2`: the left button pressed at one point of the window and
# released at the other, moving in steps as a hand does.
drag() {
  xdotool mousemove --window "$window" "$1" "$2" mousedown 1
  xdotool mousemove --window "$window" $((($1 + $3) / 2)) $((($2 + $4) / 2))
  xdotool mousemove --window "$window" "$3" "$4" mouseup 1
}

clipboard_holds() {
  xclip -o -selection "$1" 2>/dev/null | grep -q "$2"
}

# The page of the first hit of "poem" starts with the guide's first lines;
# a drag over three of them and Ctrl+C put them on the clipboard, and the
# release already put them into the primary selection.
case_copy_selection() {
  command -v xclip >/dev/null || skip "xclip is not installed (scripts/setup installs it)"
  start_window "$reader" "$sample_book"
  screenshot "$window" "$work/start.png"
  press "$window" ctrl+f
  wait_picture_change "$work/start.png" "$work/bar.png" 500 || fail "Ctrl+F showed no find bar"
  xdotool type --delay 20 "poem"
  keys Return Escape
  wait_picture_change "$work/start.png" "$work/page.png" 5000 || fail "no page of the hit"
  read -r width height < <(identify -format '%w %h\n' "$work/page.png")
  drag 20 $((height * 27 / 100)) $((width * 9 / 10)) $((height * 49 / 100))
  wait_picture_change "$work/page.png" "$work/selected.png" 2000 || fail "the drag selected nothing"
  clipboard_holds primary "reader for long books" || fail "the selection is not the primary one"
  press "$window" ctrl+c
  wait_until "$gui_timeout" clipboard_holds clipboard "reader for long books" ||
    fail "Ctrl+C did not copy: '$(xclip -o -selection clipboard 2>&1)'"
  xclip -o -selection clipboard | grep -q -- "-$" && fail "a layout hyphen was copied"
  true
}

# Ctrl+L asks for a page, shows it, and Back returns to the very page left.
case_go_to_page() {
  start_window "$reader" "$sample_book"
  screenshot "$window" "$work/start.png"
  press "$window" ctrl+l
  dialog=$(find_dialog "Go to page")
  [[ -n "$dialog" ]] || fail "Ctrl+L opened no dialog"
  xdotool type --delay 20 "5"
  keys Return
  dialog_closed "Go to page" || fail "the dialog stayed"
  wait_picture_change "$work/start.png" "$work/page5.png" 5000 || fail "page 5 is not shown"
  press "$window" alt+Left
  back() {
    screenshot "$window" "$work/back.png"
    page_area "$work/start.png" "$work/start-text.png"
    page_area "$work/back.png" "$work/back-text.png"
    (($(differing_pixels "$work/start-text.png" "$work/back-text.png") < 200))
  }
  wait_until "$gui_timeout" back || fail "Back did not return to the first page"
}

# Ctrl+B on page 5 keeps a "position" bookmark in the history at once; after
# closing and reopening the book the bookmarks list holds it, and Go to
# shows its page again.
case_bookmark_kept() {
  start_window "$reader" "$sample_book"
  press "$window" ctrl+l
  [[ -n $(find_dialog "Go to page") ]] || fail "Ctrl+L opened no dialog"
  xdotool type --delay 20 "5"
  keys Return
  dialog_closed "Go to page" || fail "the dialog stayed"
  wait_idle # the window has drawn what the dialog covered
  screenshot "$window" "$work/page5.png"
  press "$window" ctrl+b
  wait_until "$gui_timeout" grep -q 'bookmark type="position"' "$history" ||
    fail "no bookmark record in the history"
  press "$window" F12
  wait_exit || fail "the reader did not end"
  start_window "$reader" "$sample_book"
  press "$window" Home
  screenshot "$window" "$work/first.png"
  press "$window" ctrl+shift+b
  [[ -n $(find_dialog "Bookmarks \\(1\\)") ]] || fail "the bookmark is not listed"
  keys Return
  dialog_closed "Bookmarks" || fail "Go to did not close the list"
  back_on_page5() {
    screenshot "$window" "$work/again.png"
    page_area "$work/page5.png" "$work/page5-text.png"
    page_area "$work/again.png" "$work/again-text.png"
    (($(differing_pixels "$work/page5-text.png" "$work/again-text.png") < 200))
  }
  wait_until "$gui_timeout" back_on_page5 || fail "the bookmark did not lead to its page"
}

# While the find field has the keyboard, Space and Backspace edit the field
# (they turn no page and go nowhere back), and F12 still ends the reader.
case_find_field_keeps_its_keys() {
  start_window "$reader" "$sample_book"
  screenshot "$window" "$work/start.png"
  press "$window" ctrl+f
  wait_picture_change "$work/start.png" "$work/bar.png" 500 || fail "Ctrl+F showed no find bar"
  xdotool type --delay 20 "a  poemx"
  keys BackSpace Return
  found() {
    screenshot "$window" "$work/hit.png"
    (($(pixels_of "$work/hit.png" "$current_hit_colour") > 100))
  }
  wait_until "$gui_timeout" found || fail "'a poem' was not found: the field lost a key"
  keys F12
  wait_exit || fail "F12 did not end the reader from the find field"
}

# A drag over the first lines of page 3, "Highlight..." from the pop-up menu
# and a note: the history keeps a "comment" record with the text and the
# note, and the lines are drawn highlighted once the selection is gone.
case_highlight_kept() {
  highlight_colour=B8E8A0
  start_window "$reader" "$sample_book"
  press "$window" ctrl+l
  [[ -n $(find_dialog "Go to page") ]] || fail "Ctrl+L opened no dialog"
  xdotool type --delay 20 "3"
  keys Return
  dialog_closed "Go to page" || fail "the dialog stayed"
  wait_idle # the window has drawn what the dialog covered
  screenshot "$window" "$work/page3.png"
  read -r width height < <(identify -format '%w %h\n' "$work/page3.png")
  drag 20 $((height * 27 / 100)) $((width * 9 / 10)) $((height * 49 / 100))
  wait_picture_change "$work/page3.png" "$work/selected.png" 2000 || fail "the drag selected nothing"
  xdotool mousemove --window "$window" $((width / 2)) $((height * 40 / 100)) click 3
  wait_picture_change "$work/selected.png" "$work/menu.png" 2000 || fail "no pop-up menu"
  keys h  # the item's mnemonic
  [[ -n $(find_dialog "^Highlight$") ]] || fail "Highlight... asked for no note"
  xdotool type --delay 20 "mine"
  keys Return
  dialog_closed "^Highlight$" || fail "the note dialog stayed"
  wait_until "$gui_timeout" grep -q '<comment-text>mine</comment-text>' "$history" ||
    fail "no highlight record in the history"
  grep -q '<selection-text>Ombrel is a reader for long books' "$history" ||
    fail "the record does not hold the selected text"
  marked() {
    screenshot "$window" "$work/highlighted.png"
    (($(pixels_of "$work/highlighted.png" "$highlight_colour") > 1000))
  }
  wait_until "$gui_timeout" marked || fail "the highlight is not drawn"
}
