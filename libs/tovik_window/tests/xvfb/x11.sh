#!/usr/bin/env bash
# x11.sh TESTS: runs the window framework's X11 tests (X11.*) of the test binary TESTS under
# Xvfb with the openbox window manager, with a private home.
set -euo pipefail
tests=${1:?test binary}
source "$(dirname "$(readlink -f "$0")")/../../../../tools/testsupport/sh/common.sh"
own_display 1280x1024x24 "$0" "$@"
begin_work
log_on_failure "window manager" "$work/wm.log"
private_home "$work"
start_openbox "$work/wm.log"
ZL_X11_TESTS=1 "$tests" --gtest_filter='X11.*'
