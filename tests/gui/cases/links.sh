# Links and notes in Evgeniy Onegin, of the shared corpus (skipped without
# it). Where the engine draws a screen the same way headless, the window is
# compared with `ombrel-cli render` at the size of its reading panel.

links_onegin=${OMBREL_CORPUS:-}/fb2/evgeniy-onegin_ru.pandoc.utf8.fb2

# Sets `links_box` (WxH+X+Y) and its parts to the reading panel in the
# window screenshot `$1`: the one part of the window in the page colour.
links_find_panel() {
  links_box=$(convert "$1" -alpha off -fill black +opaque '#FFFFE0' -fill white \
    -opaque '#FFFFE0' -format '%@' info:)
  [[ "$links_box" =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || fail "no page area in the window"
  links_width=${BASH_REMATCH[1]} links_height=${BASH_REMATCH[2]}
  links_x=${BASH_REMATCH[3]} links_y=${BASH_REMATCH[4]}
  ((links_width > 200 && links_height > 200)) || fail "the page area is only $links_box"
}

# Sets link_x, link_y (the window point at its middle) and link_target
# from the first link ombrel-cli lists on page `$1` for the panel's size.
links_find_note_link() {
  local line
  line=$("$build_dir/ombrel-cli" links "$links_onegin" --width "$links_width" \
    --height "$links_height" --two-pages --font-size 28 --pages "$1-$1" | head -1)
  [[ "$line" =~ ^[0-9]+.([0-9]+),([0-9]+),([0-9]+),([0-9]+).note.([0-9]+)$ ]] ||
    fail "no note link on page $1: '$line'"
  link_x=$((links_x + BASH_REMATCH[1] + BASH_REMATCH[3] / 2))
  link_y=$((links_y + BASH_REMATCH[2] + BASH_REMATCH[4] / 2))
  link_target=${BASH_REMATCH[5]}
}

# The panel of the window screenshot `$1` below its header (whose clock
# moves) into `$2`.
links_panel_text() {
  convert "$1" -crop "$links_box" +repage \
    -crop "${links_width}x$((links_height - 60))+0+60" +repage "$2"
}

# `links_shot_after BEFORE OUT`: waits until the window differs from the
# screenshot BEFORE (the input was handled), then keeps it drawn as OUT.
links_shot_after() {
  local before=$1 out=$2
  window_changed() {
    import -window "$window" "$work/now.png" 2>/dev/null &&
      (($(differing_pixels "$before" "$work/now.png") > 0))
  }
  wait_until "$gui_timeout" window_changed || fail "the window did not change for $(basename "$out")"
  screenshot "$window" "$out"
}

# Fails unless the panel of screenshot `$1` is page `$2` as ombrel-cli
# renders it (with the options after), within a small tolerance.
links_expect_render() {
  local shot=$1 page=$2 name differing
  shift 2
  name=$(basename "$shot" .png)
  "$build_dir/ombrel-cli" render "$links_onegin" "$work/cli-$name" --width "$links_width" \
    --height "$links_height" --two-pages --font-size 28 --pages "$page-$page" "$@" \
    >"$work/cli.log" 2>&1 || fail "ombrel-cli render failed: $(cat "$work/cli.log")"
  links_panel_text "$shot" "$work/shown-$name.png"
  convert "$(printf '%s/cli-%s/page-%04d.png' "$work" "$name" "$page")" \
    -crop "${links_width}x$((links_height - 60))+0+60" +repage "$work/expected-$name.png"
  differing=$(compare -metric AE -fuzz 10% "$work/shown-$name.png" "$work/expected-$name.png" \
    "$work/diff-$name.png" 2>&1 | cut -d' ' -f1)
  if ! [[ "$differing" =~ ^[0-9]+$ ]] || ((differing > 50)); then
    cp "$work/shown-$name.png" "$work/$name-FAILED.png"
    fail "$name differs from ombrel-cli render in $differing pixels"
  fi
}

# Fails unless the panels of the screenshots `$1` and `$2` are the same.
links_expect_same_page() {
  links_panel_text "$1" "$work/same-a.png"
  links_panel_text "$2" "$work/same-b.png"
  (($(differing_pixels "$work/same-a.png" "$work/same-b.png") == 0)) || fail "$3"
}

# Onegin on its second page (past the cover), its panel and first note
# marker found: $work/before.png.
links_open_onegin() {
  [[ -f "$links_onegin" ]] || skip "no corpus at $links_onegin"
  start_window "$reader" "$links_onegin"
  screenshot "$window" "$work/cover.png"
  press "$window" Next
  links_shot_after "$work/cover.png" "$work/before.png"
  links_find_panel "$work/before.png"
  links_find_note_link 2
}

case_note_popup() {
  # A click on a note marker opens the note over the page, drawn as the
  # engine draws it headless; Escape closes it and leaves the page as it was.
  links_open_onegin
  xdotool mousemove --window "$window" "$link_x" "$link_y" click 1
  links_shot_after "$work/before.png" "$work/popup.png"
  links_expect_render "$work/popup.png" 2 --open-link 1
  press "$window" Escape
  links_shot_after "$work/popup.png" "$work/closed.png"
  links_expect_same_page "$work/before.png" "$work/closed.png" "Escape left the note shown"
}

case_link_jump_back() {
  # With notes set to jump, a click on the marker shows the note's page;
  # Alt+Left comes back to the very page left, and Alt+Right goes again.
  mkdir -p "$data_dir"
  echo "page.notes.popup=false" >"$ini"
  links_open_onegin
  xdotool mousemove --window "$window" "$link_x" "$link_y" click 1
  links_shot_after "$work/before.png" "$work/jumped.png"
  links_expect_render "$work/jumped.png" "$link_target"
  press "$window" alt+Left
  links_shot_after "$work/jumped.png" "$work/back.png"
  links_expect_same_page "$work/before.png" "$work/back.png" \
    "Alt+Left did not come back to the page left"
  press "$window" alt+Right
  links_shot_after "$work/back.png" "$work/forward.png"
  links_expect_render "$work/forward.png" "$link_target"
}

case_link_keys() {
  # Tab rings the page's first link, Enter opens its note as a click would,
  # and Enter again closes it.
  links_open_onegin
  press "$window" Tab
  links_shot_after "$work/before.png" "$work/ringed.png"
  press "$window" Return
  links_shot_after "$work/ringed.png" "$work/popup.png"
  links_expect_render "$work/popup.png" 2 --open-link 1
  press "$window" Return
  links_shot_after "$work/popup.png" "$work/closed.png"
  links_expect_same_page "$work/before.png" "$work/closed.png" "Enter left the note shown"
}

case_external_link_asks_first() {
  # A click on a link to the web asks first: No hands the address to
  # nothing, Yes to the desktop's opener (a stand-in here that notes what it
  # got), the address whole and as one argument.
  local book=$work/web.html line address='https://example.org/page?x=1&y=2'
  mkdir -p "$work/bin"
  printf '#!/bin/sh\nprintf "%%s\\n" "$#" "$@" >"%s/opened.tmp" && mv "%s/opened.tmp" "%s/opened.txt"\n' \
    "$work" "$work" "$work" >"$work/bin/xdg-open"
  chmod +x "$work/bin/xdg-open"
  export PATH="$work/bin:$PATH" BROWSER="$work/bin/xdg-open"
  printf '<html><head><title>Web</title></head><body><h1>%s</h1></body></html>\n' \
    '<a href="https://example.org/page?x=1&amp;y=2">The web page</a>' >"$book"
  start_window "$reader" "$book"
  screenshot "$window" "$work/title.png"
  press "$window" Next  # past the title page
  links_shot_after "$work/title.png" "$work/shown.png"
  links_find_panel "$work/shown.png"
  line=$("$build_dir/ombrel-cli" links "$book" --width "$links_width" --height "$links_height" \
    --two-pages --font-size 28 --pages 2-2 | grep -m1 external)
  [[ "$line" =~ ^[0-9]+.([0-9]+),([0-9]+),([0-9]+),([0-9]+).external.(.*)$ ]] ||
    fail "no external link listed: '$line'"
  [[ "${BASH_REMATCH[5]}" == "$address" ]] || fail "the link leads to '${BASH_REMATCH[5]}'"
  link_x=$((links_x + BASH_REMATCH[1] + BASH_REMATCH[3] / 2))
  link_y=$((links_y + BASH_REMATCH[2] + BASH_REMATCH[4] / 2))
  xdotool mousemove --window "$window" "$link_x" "$link_y" click 1
  [[ -n $(find_dialog 'Open link') ]] || fail "the click opened no question"
  keys Return  # No is the default
  dialog_closed 'Open link' || fail "the question stays"
  wait_idle
  [[ ! -e "$work/opened.txt" ]] || fail "No opened the address: $(cat "$work/opened.txt")"
  xdotool mousemove --window "$window" "$link_x" "$link_y" click 1
  [[ -n $(find_dialog 'Open link') ]] || fail "the second click opened no question"
  keys alt+y
  wait_file "$work/opened.txt" || fail "Yes did not hand the address to the desktop"
  [[ "$(cat "$work/opened.txt")" == "1"$'\n'"$address" ]] ||
    fail "the opener got: $(cat "$work/opened.txt")"
}
