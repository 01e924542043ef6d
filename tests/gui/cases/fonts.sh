# The fonts an EPUB embeds, in a test publication of the shared W3C suite
# (skipped without it): drawn by default, left unused with the Text page's
# "Publisher's fonts" turned off (font.publisher=false in om3.ini).

fonts_test_book=${OMBREL_CORPUS:-}/../epub/w3c-tests/ocf-font_obfuscation

case_publisher_fonts_setting() {
  [[ -d "$fonts_test_book" ]] || skip "no W3C tests at $fonts_test_book"
  command -v zip >/dev/null || skip "zip is not installed (the suite's packer needs it)"
  "$fonts_test_book/../../pack.sh" "$work/books" "$fonts_test_book" ||
    fail "the test publication did not pack"
  local book=$work/books/ocf-font_obfuscation.epub
  # The passage is on the page after the cover.
  start_window "$reader" "$book"
  press "$window" Next
  wait_idle
  screenshot "$window" "$work/own.png"
  stop_reader
  mkdir -p "$data_dir"
  echo "font.publisher=false" >"$ini"
  start_window "$reader" "$book"
  press "$window" Next
  wait_idle
  screenshot "$window" "$work/bundled.png"
  page_area "$work/own.png" "$work/a.png"
  page_area "$work/bundled.png" "$work/b.png"
  # The passage in the book's cursive face against the same words in the
  # reader's face: far more than a clock's worth of pixels.
  (($(differing_pixels "$work/a.png" "$work/b.png") > 1000)) ||
    fail "the page looks the same with the publisher's fonts off"
}
