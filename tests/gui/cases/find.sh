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
