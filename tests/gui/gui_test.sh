#!/usr/bin/env bash
# Runs one case of the reader in a real window under its own X server:
#
#   gui_test.sh BUILD_DIR SAMPLE_BOOK CASE
#
# The helpers are in harness.sh, the cases (functions case_NAME) in cases/*.sh;
# README.md in this folder tells how to add one. Exit 0 passed, 1 failed (the
# work folder with screenshots and output is kept and named), 77 skipped (no
# X server or tools here).
set -uo pipefail

build_dir=$1
sample_book=$2
case_name=$3
gui_dir=$(cd "$(dirname "$0")" && pwd)

source "$gui_dir/harness.sh"
for cases in "$gui_dir"/cases/*.sh; do
  source "$cases"
done
declare -F "case_$case_name" >/dev/null || fail "unknown case $case_name"

gui_begin
"case_$case_name"
echo "passed: $case_name"
