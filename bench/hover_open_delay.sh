#!/usr/bin/env bash
# The hover-to-open delay on each real desktop (bench/hover_open_delay.cpp): starts GNOME Shell and then
# KWin with scripts/desktop-session, runs the bench on each, stops it.
#   scripts/test-services bench/hover_open_delay.sh [BUILD-DIR] [TRIALS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
trials=${2:-10}
state=$(mktemp -d /tmp/kovra-hover-bench-XXXXXX)
trap '"$here/../scripts/desktop-session" stop "$state"; rm -rf "$state"' EXIT
for desktop in gnome kde; do
  "$here/../scripts/desktop-session" start "$desktop" "$state"
  (set -a; . "$state/env"; set +a; "$build/bench/hover_open_delay" "$trials")
  "$here/../scripts/desktop-session" stop "$state"
done
