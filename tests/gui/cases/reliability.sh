# Cases of the reader's hold on the reader's place: saved while reading (a
# kill -9 loses nothing read more than a few seconds before), saved on
# SIGTERM, two windows on one history, and a start-up that does not hang on
# a last book that is a FIFO. Each `case_NAME` function is the CTest
# test gui_NAME (see README.md).

# The percent of the first record of the history file, 0 when none.
history_percent() {
  [[ -f "$history" ]] || { echo 0; return; }
  grep -o 'type="lastpos" percent="[0-9]*' "$history" | head -1 | grep -o '[0-9]*$' || echo 0
}

place_saved() { (($(history_percent) > 0)); }

case_place_saved_while_reading() {
  start_window "$reader" "$sample_book"
  screenshot "$window" "$work/first.png"
  press "$window" Next Next Next
  screenshot "$window" "$work/turned.png"
  # Nothing closed: the idle save writes the place a few seconds later.
  wait_until "$gui_timeout" place_saved || fail "the place was not saved while reading"
  kill -9 "$reader_pid"
  wait "$reader_pid" 2>/dev/null
  place_saved || fail "the place is gone after kill -9"
  ls "$HOME/.ombrel" | grep -qv '^om3hist.bmk$\|^om3hist.bmk.lock$\|^om3.ini' &&
    fail "files left beside the history: $(ls "$HOME/.ombrel")"
  return 0
}

case_sigterm_saves_and_closes() {
  start_window "$reader" "$sample_book"
  press "$window" Next Next
  screenshot "$window" "$work/turned.png"
  kill -TERM "$reader_pid"
  wait_exit || fail "SIGTERM did not close the reader"
  place_saved || fail "SIGTERM lost the place"
  [[ -f "$ini" ]] || fail "SIGTERM lost the settings"
}

case_two_windows_keep_both_books() {
  cp "$sample_book" "$work/second.fb2"
  start_window "$reader" "$sample_book"
  local first_pid=$reader_pid first_window=$window
  press "$first_window" Next
  start_window "$reader" "$work/second.fb2"
  press "$window" Next Next
  # The first window closes first, the second writes over it: both stay.
  kill -TERM "$first_pid"
  wait_until "$gui_timeout" bash -c "! kill -0 $first_pid 2>/dev/null" ||
    fail "the first window did not close"
  stop_reader
  grep -q "<doc-filename>second.fb2</doc-filename>" "$history" || fail "the second book is missing"
  grep -q "<doc-filename>$(basename "$sample_book")</doc-filename>" "$history" ||
    fail "the first window's book is missing"
}

case_fifo_last_book_is_refused_at_once() {
  cp "$sample_book" "$work/book.fb2"
  start_window "$reader" "$work/book.fb2"
  stop_reader
  grep -q "<doc-filename>book.fb2</doc-filename>" "$history" || fail "no history written"
  # The last book is now a FIFO that no one writes: opening it would block.
  rm "$work/book.fb2"
  mkfifo "$work/book.fb2"
  # It is refused without waiting: the recent list comes up with the reason.
  start_window "$reader"
  expect_recent_list "book.fb2: not a regular file"
  wait_idle
}

case_stale_temporaries_removed_at_start() {
  mkdir -p "$HOME/.ombrel"
  echo "half a history" >"$HOME/.ombrel/om3hist.bmk.Kill3d"
  echo "half the settings" >"$HOME/.ombrel/om3.ini.Kill3d"
  echo "not ours" >"$HOME/.ombrel/notes.txt.Kill3d"
  start_window "$reader" "$sample_book"
  wait_idle
  [[ -e "$HOME/.ombrel/om3hist.bmk.Kill3d" ]] && fail "a killed save's history file is left"
  [[ -e "$HOME/.ombrel/om3.ini.Kill3d" ]] && fail "a killed save's settings file is left"
  [[ -e "$HOME/.ombrel/notes.txt.Kill3d" ]] || fail "a file of another name was removed"
  return 0
}

# A history that cannot be written (here a folder where the file should be)
# is said in the status line at the first save (the start-up's), longer than
# the welcome text, and the reader goes on reading.
case_failed_save_is_shown() {
  mkdir -p "$history"
  start_window "$reader" "$sample_book"
  saying_why() {
    screenshot "$window" "$work/status.png"
    (($(status_text_width "$work/status.png") > 300))
  }
  wait_until "$gui_timeout" saying_why || fail "no message for the failed save"
  grep -q "reading history" "$work/err.$runs.txt" || fail "nothing on standard error"
  press "$window" Next
  screenshot "$window" "$work/turned.png"
  (($(differing_pixels "$work/status.png" "$work/turned.png") > 1000)) ||
    fail "the reader stopped turning pages"
  [[ -d "$history" ]] || fail "the folder in the history's place was replaced"
}
