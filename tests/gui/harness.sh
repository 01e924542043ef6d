# The GUI test harness: everything a case needs to drive the real reader in
# a private X server, sourced by gui_test.sh before the cases (README.md in
# this folder shows how to write one).
#
# On entry the runner has set `build_dir`, `sample_book` and `case_name`;
# gui_begin then gives the case:
#   $work     a fresh folder, removed when the case passes, kept when it fails
#   $HOME     $work/home: the reader's settings and history go to $data_dir,
#             $HOME/.config/ombrel/ (a new installation's folder)
#   $DISPLAY  an X server of its own, chosen free by the server itself, with a
#             window manager already managing it
#   $reader   the reader program of the build
#   $data_dir, $ini, $history  that folder, and the settings and history
#             files the reader writes there
#
# Every wait polls with a timeout; nothing sleeps for a fixed time. A wait
# that runs out calls `fail` with what it waited for.

# Seconds a wait allows by default: generous, since a sanitizer build on a
# machine shared with other test runs is many times slower than a free one.
gui_timeout=30

started_pids=()

fail() {
  echo "FAILED: $*"
  exit 1
}

# Skips the case (CTest counts exit 77 as skipped).
skip() {
  echo "skipped: $*"
  exit 77
}

# Stops what the case started (only that: other runs share the machine) and
# removes the work folder of a case that passed.
gui_cleanup() {
  local status=$? pid
  for pid in "${started_pids[@]}"; do
    kill "$pid" 2>/dev/null
  done
  for pid in "${started_pids[@]}"; do
    wait "$pid" 2>/dev/null
  done
  if [[ $status -eq 0 ]]; then
    rm -rf "$work"
  else
    echo "screenshots and output kept in $work"
  fi
}

# Now in microseconds, for deadlines.
now_us() {
  echo "${EPOCHREALTIME/./}"
}

# `wait_until SECONDS COMMAND...`: runs COMMAND every tenth of a second until
# it succeeds (status 0) or SECONDS have passed (status 1).
wait_until() {
  local seconds=$1 deadline
  shift
  deadline=$(($(now_us) + seconds * 1000000))
  until "$@"; do
    (($(now_us) < deadline)) || return 1
    sleep 0.1
  done
}

# Sets up the case: tools, work folder, HOME, display and window manager.
gui_begin() {
  local tool
  for tool in Xvfb openbox xdotool xprop import compare convert; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/setup installs it)"
  done
  # In a sanitizer build the reader's exit is checked for leaks; what the
  # desktop libraries keep to the end of the process is listed in lsan.supp.
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
  export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$gui_dir/lsan.supp}
  work=$(mktemp -d "${TMPDIR:-/tmp}/ombrel-gui-$case_name.XXXXXX")
  export HOME=$work/home
  mkdir -p "$HOME"
  unset XDG_CONFIG_HOME
  data_dir=$HOME/.config/ombrel
  ini=$data_dir/om3.ini
  history=$data_dir/om3hist.bmk
  trap gui_cleanup EXIT
  start_display
  reader=$build_dir/ombrel
  [[ -x "$reader" ]] || fail "no reader program at $reader"
}

# A display of its own: Xvfb picks a free number and writes it to the pipe,
# so runs side by side never share one. -noreset: an X server resets when its
# last client leaves, and drops a client that connects during the reset; the
# readiness check below is such a last client, and the window manager,
# connecting right after it, was lost that way on a busy machine (the case
# then ran without one, and keys went astray).
start_display() {
  local number="" display_fd
  exec {display_fd}<> <(:)
  Xvfb -displayfd "$display_fd" -screen 0 1024x768x24 -nolisten tcp -noreset \
    >"$work/xvfb.log" 2>&1 &
  started_pids+=($!)
  read -r -t "$gui_timeout" -u "$display_fd" number || true
  exec {display_fd}<&-
  [[ -n "$number" ]] || skip "Xvfb did not start: $(tail -3 "$work/xvfb.log")"
  export DISPLAY=":$number"
  wait_until "$gui_timeout" xdotool getdisplaygeometry >/dev/null 2>&1 ||
    fail "the X server on $DISPLAY refuses clients"
  openbox >"$work/openbox.log" 2>&1 &
  started_pids+=($!)
  wait_until "$gui_timeout" window_manager_running ||
    fail "no window manager on $DISPLAY: $(cat "$work/openbox.log")"
  # The pointer waits in the corner, away from the window: a tooltip under
  # it would cover part of a screenshot.
  xdotool mousemove 1023 767 2>/dev/null
}

# A window manager announces itself on the root window once it manages the
# screen; focus and activation only work from then on.
window_manager_running() {
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}

# `start_reader PROGRAM ARGS...`: starts the reader in the background; its
# pid in $reader_pid, its output in $work/out.N.txt and $work/err.N.txt for
# the N-th start ($runs).
runs=0
start_reader() {
  local program=$1
  shift
  runs=$((runs + 1))
  "$program" "$@" >"$work/out.$runs.txt" 2>"$work/err.$runs.txt" &
  reader_pid=$!
  started_pids+=($reader_pid)
}

# As start_reader, then sets `window` to its main window, shown and focused.
start_window() {
  start_reader "$@"
  window=$(find_window)
  [[ -n "$window" ]] || fail "no window for: $*: $(cat "$work/out.$runs.txt")"
  focus "$window" || fail "the reader's window did not get the focus"
}

# Ends the reader started last.
stop_reader() {
  kill "$reader_pid"
  wait "$reader_pid" 2>/dev/null
}

# Prints the main window's id of the reader started last, waiting for it to
# be shown; "" when it is not. Its tooltips carry the program's name too (and
# the search ignores case): the main window is the one larger than 200 x 200.
find_window() {
  local id=""
  main_window_shown() {
    local candidate
    for candidate in $(xdotool search --onlyvisible --pid "$reader_pid" --name 'Ombrel|\.' \
      2>/dev/null); do
      if xdotool getwindowgeometry "$candidate" 2>/dev/null |
        awk '/Geometry/ { split($2, side, "x"); ok = side[1] > 200 && side[2] > 200 }
          END { exit !ok }'; then
        id=$candidate
        return 0
      fi
    done
    return 1
  }
  wait_until "$gui_timeout" main_window_shown
  echo "$id"
}

# Prints the id of the reader's shown window titled `$1` (a regular
# expression), waiting up to `$2` seconds (default: the harness timeout), and
# gives it the focus; "" when none is shown.
find_dialog() {
  local title=$1 id=""
  dialog_shown() {
    id=$(xdotool search --all --onlyvisible --pid "$reader_pid" --name "$title" 2>/dev/null |
      head -1)
    [[ -n "$id" ]]
  }
  wait_until "${2:-$gui_timeout}" dialog_shown && focus "$id"
  echo "$id"
}

# Waits for the window titled `$1` to close; status 1 when it stays.
dialog_closed() {
  no_window_titled() {
    [[ -z $(xdotool search --all --onlyvisible --pid "$reader_pid" --name "$1" 2>/dev/null) ]]
  }
  wait_until "$gui_timeout" no_window_titled "$1"
}

# Gives the window `$1` the focus and waits until the X server says it has
# it: keys sent before then go wherever the focus was.
focus() {
  local window=$1
  has_focus() {
    [[ $(xdotool getwindowfocus 2>/dev/null) == "$window" ]]
  }
  has_focus && return 0
  xdotool windowactivate "$window" 2>/dev/null
  wait_until "$gui_timeout" has_focus
}

# `press WINDOW KEYS...`: real key presses (XTEST) into the window, which gets
# the focus first. Key names as xdotool takes them: Next, ctrl+s, F9 ...
press() {
  local window=$1
  shift
  focus "$window" || fail "window $window did not get the focus for: $*"
  xdotool key --delay 100 "$@"
}

# `keys KEYS...`: presses into the reader's window that has the focus now (a
# dialog takes it on opening; find_dialog waits for that).
keys() {
  xdotool key --delay 150 "$@"
}

# `screenshot WINDOW FILE`: waits (up to 9 s) until two screenshots 0.3 s
# apart agree (the window is drawn), then keeps the last as FILE.
screenshot() {
  local window=$1 out=$2 previous="$work/previous.png"
  import -window "$window" "$previous" 2>/dev/null
  for _ in $(seq 30); do
    sleep 0.3
    import -window "$window" "$out" 2>/dev/null
    [[ $(compare -metric AE "$previous" "$out" null: 2>&1) == "0" ]] && return
    cp "$out" "$previous"
  done
}

# `wait_title WINDOW PATTERN`: waits until the window's title matches the
# glob PATTERN; the title in $title.
wait_title() {
  local window=$1 pattern=$2
  title_matches() {
    title=$(xdotool getwindowname "$window" 2>/dev/null)
    [[ "$title" == $pattern ]]
  }
  wait_until "$gui_timeout" title_matches
}

# `wait_file FILE`: waits for FILE (written whole at once) to appear.
wait_file() {
  wait_until "$gui_timeout" test -e "$1"
}

# Returns once the reader takes input again: the About box that F1 asks for
# shows only after the command running now (an export, a new layout) ended,
# since every command runs on the one GUI thread. A screenshot cannot tell:
# a busy window does not change.
wait_idle() {
  local about
  press "$window" F1
  about=$(find_dialog 'About Ombrel')
  [[ -n "$about" ]] || fail "the reader did not answer for $gui_timeout s"
  keys Return
  dialog_closed 'About Ombrel' || fail "the About box did not close"
}

# Waits for the reader started last to end (a sanitizer build checks for
# leaks on its way out); status 1 when it keeps running.
wait_exit() {
  reader_ended() { ! kill -0 "$reader_pid" 2>/dev/null; }
  wait_until "$gui_timeout" reader_ended
}

# Number of pixels that differ between two images (of the same size).
differing_pixels() {
  compare -metric AE "$1" "$2" null: 2>&1 | cut -d' ' -f1
}

# The page part of a window screenshot: below the header, toolbar and menu,
# above the status line, so the header clock cannot change it.
page_area() {
  convert "$1" -gravity center -crop 80%x60%+0+20 +repage "$2"
}

colours_in() {
  convert "$1" -format '%k' info:
}

# `screenshot_inked WINDOW OUT`: a settled screenshot whose page area has
# text (more than 30 per mille of ink), taken again until it has or the
# timeout passes; status 1 then. A loaded machine may show the empty window
# steadily for a moment before the first page is drawn.
screenshot_inked() {
  local window=$1 out=$2 deadline=$((SECONDS + gui_timeout))
  while :; do
    screenshot "$window" "$out"
    page_area "$out" "$work/inked-area.png"
    (($(ink_per_mille "$work/inked-area.png") > 30)) && return 0
    ((SECONDS < deadline)) || return 1
  done
}

# Per mille of the pixels that are not the page colour #FFFFE0: the ink.
ink_per_mille() {
  convert "$1" -alpha off -fill black -opaque '#FFFFE0' -fill white +opaque black \
    -format '%[fx:int(mean*1000)]' info:
}
