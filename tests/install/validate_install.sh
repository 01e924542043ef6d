#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what desktops and
# software centres read: the desktop entry (valid, starting the installed
# launcher by its full path, book types only), the metainfo file, the icons
# and the manual pages.
#
#   validate_install.sh BUILD_DIR
#
# Exit 77 (skipped) when a validator is not installed.
set -uo pipefail

build_dir=$1
for tool in desktop-file-validate appstreamcli; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed (scripts/setup installs it)"
    exit 77
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/ombrel-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAILED: $*"
  exit 1
}

prefix="$work/prefix with space"
cmake --install "$build_dir" --prefix "$prefix" >"$work/install.log" ||
  fail "install failed: $(tail -3 "$work/install.log")"
desktop=$prefix/share/applications/ombrel.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate complains"
grep -qx "Exec=\"$prefix/bin/ombrel\" %f" "$desktop" || fail "Exec is $(grep ^Exec= "$desktop")"
[[ -x "$prefix/bin/ombrel" ]] || fail "no launcher at $prefix/bin/ombrel"
for catchall in text/plain application/zip; do
  grep -q "^MimeType=.*$catchall;" "$desktop" && fail "the entry claims every $catchall file"
done
appstreamcli validate --no-net "$prefix/share/metainfo/org.ombrel.Ombrel.metainfo.xml" ||
  fail "appstreamcli validate complains"
for file in share/icons/hicolor/scalable/apps/ombrel.svg share/icons/hicolor/64x64/apps/ombrel.png \
  share/man/man1/ombrel.1 share/man/man1/ombrel-cli.1; do
  [[ -s "$prefix/$file" ]] || fail "$file is not installed"
done
"$prefix/bin/ombrel-cli" --version | grep -q '^ombrel-cli [0-9]' || fail "ombrel-cli --version"
"$prefix/bin/ombrel" --version | grep -q '^ombrel [0-9]' || fail "ombrel --version"
echo "passed: install"
