# The control of a book's audio clip in the window: a click plays the clip
# or, without a sound device (CI, Xvfb), says why it cannot; either way the
# control shows it, the status line tells it and the reader keeps answering.

# Writes the EPUB `$1`: a sentence, then the Ogg/Opus fixture (a second of
# tone) as an <audio> element whose fallback text must not show.
media_make_book() {
  python3 - "$1" "$gui_dir/../data/media/tone.opus" <<'PY'
import sys, zipfile
out, clip = sys.argv[1], sys.argv[2]
name, media_type = 'tone.opus', 'audio/ogg; codecs=opus'
data = open(clip, 'rb').read()
page = ('<?xml version="1.0" encoding="utf-8"?><html xmlns="http://www.w3.org/1999/xhtml">'
        '<head><title>Clip</title></head><body><p>Listen to the tone below.</p>'
        '<audio controls="controls" src="%s" title="Tone">Audio format is not '
        'supported.</audio></body></html>') % name
package = ('<?xml version="1.0" encoding="utf-8"?><package xmlns="http://www.idpf.org/2007/opf" '
           'version="3.0" unique-identifier="uid"><metadata '
           'xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:identifier id="uid">clip</dc:identifier>'
           '<dc:title>Clip</dc:title><dc:language>en</dc:language></metadata><manifest>'
           '<item id="p" href="page.xhtml" media-type="application/xhtml+xml"/>'
           '<item id="a" href="%s" media-type="%s"/>'
           '</manifest><spine><itemref idref="p"/></spine></package>') % (name, media_type)
container = ('<?xml version="1.0"?><container version="1.0" '
             'xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles>'
             '<rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/>'
             '</rootfiles></container>')
with zipfile.ZipFile(out, 'w') as book:
    book.writestr(zipfile.ZipInfo('mimetype'), 'application/epub+zip')
    book.writestr('META-INF/container.xml', container)
    book.writestr('OEBPS/content.opf', package)
    book.writestr('OEBPS/page.xhtml', page)
    book.writestr('OEBPS/' + name, data)
PY
}

# Sets media_box (WxH+X+Y) to the control in the screenshot `$1`: the part
# of the reading panel (in the page colour) in the control's fill colour.
media_find_control() {
  links_find_panel "$1"
  convert "$1" -crop "$links_box" +repage "$work/panel.png"
  media_box=$(convert "$work/panel.png" -alpha off -fill black +opaque '#ECECEC' -fill white \
    -opaque '#ECECEC' -format '%@' info:)
  [[ "$media_box" =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || fail "no control on the page"
  media_width=${BASH_REMATCH[1]} media_height=${BASH_REMATCH[2]}
  media_x=$((links_x + BASH_REMATCH[3])) media_y=$((links_y + BASH_REMATCH[4]))
  media_box="${media_width}x${media_height}+$media_x+$media_y"
  ((media_width > 100 && media_height > 20)) || fail "the control is only $media_box"
}

# The control's part of the screenshot `$1` into `$2`.
media_control_of() {
  convert "$1" -crop "$media_box" +repage "$2"
}

# `media_click_control BEFORE AFTER`: clicks the control's glyph and waits
# until the control differs from the screenshot BEFORE; keeps the window as
# AFTER.
media_click_control() {
  local before=$1 after=$2
  media_control_of "$before" "$work/control-before.png"
  xdotool mousemove --window "$window" $((media_x + media_height / 2)) \
    $((media_y + media_height / 2)) click 1
  control_changed() {
    import -window "$window" "$work/now.png" 2>/dev/null &&
      media_control_of "$work/now.png" "$work/control-now.png" &&
      (($(differing_pixels "$work/control-before.png" "$work/control-now.png") > 20))
  }
  wait_until "$gui_timeout" control_changed || fail "the click did not change the control"
  screenshot "$window" "$after"
}

# Pixels of the failure glyph's red in the control of the screenshot `$1`.
media_red_pixels() {
  media_control_of "$1" "$work/control-red.png"
  convert "$work/control-red.png" -alpha off -fill black +opaque '#A03030' -fill white \
    -opaque '#A03030' -format '%[fx:int(mean*w*h)]' info:
}

# The book of media_make_book open at the clip's page, past the title page,
# with its control found: $work/before.png.
media_open_clip_page() {
  media_make_book "$work/clip.epub"
  start_window "$reader" "$work/clip.epub"
  screenshot "$window" "$work/cover.png"
  press "$window" Next
  links_shot_after "$work/cover.png" "$work/before.png"
  media_find_control "$work/before.png"
}

case_media_click_plays_or_tells() {
  media_open_clip_page
  media_click_control "$work/before.png" "$work/after.png"
  # The reader still answers: playing, or the error, did not block it.
  wait_idle
  screenshot "$window" "$work/after.png"
  (($(status_text_width "$work/after.png") > 60)) || fail "the status line tells nothing of the clip"
  # Closing the window stops the clip and the reader ends.
  press "$window" F12
  wait_exit || fail "the reader did not end after the clip was played"
}

# ALSA's null output stands for a sound device (it takes the sound as fast
# as it comes, so the clip ends at once): the clip plays to its end, the
# control then shows its duration and no failure red, and a second click
# plays it again.
case_media_plays_to_its_end() {
  printf 'pcm.!default { type null }\n' >"$HOME/.asoundrc"
  media_open_clip_page
  media_click_control "$work/before.png" "$work/played.png"
  (($(media_red_pixels "$work/played.png") == 0)) || fail "the clip did not play on the null device"
  media_click_control "$work/before.png" "$work/again.png"
  (($(media_red_pixels "$work/again.png") == 0)) || fail "the clip did not play a second time"
  press "$window" F12
  wait_exit || fail "the reader did not end after the clip was played"
}

# The keyboard reaches the control as it reaches links: Tab rings it, Enter
# plays it (or tells why it cannot), and the status line says which.
case_media_enter_on_the_ringed_control() {
  media_open_clip_page
  press "$window" Tab
  links_shot_after "$work/before.png" "$work/ringed.png"
  media_control_of "$work/ringed.png" "$work/control-ringed.png"
  press "$window" Return
  entered() {
    import -window "$window" "$work/now.png" 2>/dev/null &&
      media_control_of "$work/now.png" "$work/control-now.png" &&
      (($(differing_pixels "$work/control-ringed.png" "$work/control-now.png") > 20))
  }
  wait_until "$gui_timeout" entered || fail "Enter on the ringed control changed nothing"
  screenshot "$window" "$work/after.png"
  (($(status_text_width "$work/after.png") > 60)) || fail "the status line tells nothing of the clip"
}
