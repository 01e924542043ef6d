# Cases for links and notes in Evgeniy Onegin (of the shared corpus), run by
# gui_test.sh with its helpers (start_window, screenshot, press, fail ...).
# `link_case NAME` runs one case and returns 1 for a name it does not know.
# Where the engine draws a screen the same way headless, the window is
# compared with `ombrel-cli render` at the size of its reading panel.

onegin=${OMBREL_CORPUS:-}/fb2/evgeniy-onegin_ru.pandoc.utf8.fb2

# Sets `box` (WxH+X+Y) to the reading panel in the window screenshot `$1`:
# the one part of the window in the page colour.
find_panel() {
  box=$(convert "$1" -alpha off -fill black +opaque '#FFFFE0' -fill white \
    -opaque '#FFFFE0' -format '%@' info:)
  [[ "$box" =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || fail "no page area in the window"
  panel_width=${BASH_REMATCH[1]} panel_height=${BASH_REMATCH[2]}
  panel_x=${BASH_REMATCH[3]} panel_y=${BASH_REMATCH[4]}
  ((panel_width > 200 && panel_height > 200)) || fail "the page area is only $box"
}

# Sets link_x, link_y (window point of its middle) and link_target from the
# first link ombrel-cli lists on page `$1` for the panel's size.
find_link() {
  local line
  line=$("$build_dir/ombrel-cli" links "$onegin" --width "$panel_width" --height "$panel_height" \
    --two-pages --font-size 28 --pages "$1-$1" | head -1)
  [[ "$line" =~ ^[0-9]+.([0-9]+),([0-9]+),([0-9]+),([0-9]+).note.([0-9]+)$ ]] ||
    fail "no note link on page $1: '$line'"
  link_x=$((panel_x + BASH_REMATCH[1] + BASH_REMATCH[3] / 2))
  link_y=$((panel_y + BASH_REMATCH[2] + BASH_REMATCH[4] / 2))
  link_target=${BASH_REMATCH[5]}
}

# The panel of screenshot `$1` below its header (the clock there moves)
# into `$2`.
panel_text() {
  convert "$1" -crop "$box" +repage -crop "${panel_width}x$((panel_height - 60))+0+60" +repage "$2"
}

# Fails unless the panel of screenshot `$1` is page `$2` as ombrel-cli
# renders it (with `$3` more options), within a small tolerance.
expect_render() {
  local shot=$1 page=$2 name
  shift 2
  name=$(basename "$shot" .png)
  "$build_dir/ombrel-cli" render "$onegin" "$work/cli-$name" --width "$panel_width" \
    --height "$panel_height" --two-pages --font-size 28 --pages "$page-$page" "$@" \
    >"$work/cli.log" 2>&1 || fail "ombrel-cli render failed: $(cat "$work/cli.log")"
  panel_text "$shot" "$work/shown-$name.png"
  convert "$(printf '%s/cli-%s/page-%04d.png' "$work" "$name" "$page")" \
    -crop "${panel_width}x$((panel_height - 60))+0+60" +repage "$work/expected-$name.png"
  differing=$(compare -metric AE -fuzz 10% "$work/shown-$name.png" "$work/expected-$name.png" \
    "$work/diff-$name.png" 2>&1 | cut -d' ' -f1)
  if ! [[ "$differing" =~ ^[0-9]+$ ]] || ((differing > 50)); then
    cp "$work/shown-$name.png" "$work/$case_name-$name-FAILED.png"
    fail "$name differs from ombrel-cli render in $differing pixels"
  fi
}

# Opens Onegin on its second page (past the cover) and finds the panel.
open_onegin_page_two() {
  [[ -f "$onegin" ]] || {
    echo "skipped: no corpus"
    exit 77
  }
  start_window "$reader" "$onegin"
  screenshot "$window" "$work/cover.png"
  press "$window" Next
  screenshot "$window" "$work/before.png"
  find_panel "$work/before.png"
  find_link 2
}

click_at() {
  xdotool mousemove --window "$window" "$1" "$2" click 1
}

link_case() {
  case $1 in
  note_popup)
    # A click on a note marker opens the note over the page, drawn as the
    # engine draws it headless; Escape closes it and leaves the page as it was.
    open_onegin_page_two
    click_at "$link_x" "$link_y"
    screenshot "$window" "$work/popup.png"
    expect_render "$work/popup.png" 2 --open-link 1
    press "$window" Escape
    screenshot "$window" "$work/closed.png"
    panel_text "$work/before.png" "$work/a.png"
    panel_text "$work/closed.png" "$work/b.png"
    (($(differing_pixels "$work/a.png" "$work/b.png") == 0)) || fail "Escape left the note shown"
    ;;
  link_jump_back)
    # With notes set to jump, a click on the marker shows the note's page;
    # Alt+Left comes back to the very page left, and Alt+Right goes again.
    mkdir -p "$HOME/.ombrel"
    echo "page.notes.popup=false" >"$HOME/.ombrel/om3.ini"
    open_onegin_page_two
    click_at "$link_x" "$link_y"
    screenshot "$window" "$work/jumped.png"
    expect_render "$work/jumped.png" "$link_target"
    press "$window" alt+Left
    screenshot "$window" "$work/back.png"
    panel_text "$work/before.png" "$work/a.png"
    panel_text "$work/back.png" "$work/b.png"
    (($(differing_pixels "$work/a.png" "$work/b.png") == 0)) ||
      fail "Alt+Left did not come back to the page left"
    press "$window" alt+Right
    screenshot "$window" "$work/forward.png"
    expect_render "$work/forward.png" "$link_target"
    ;;
  *)
    return 1
    ;;
  esac
}
