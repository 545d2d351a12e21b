#!/usr/bin/env bash
# The real program under attack from outside, in the test services' private network namespace (loopback
# only, so every 127.x.y.z is another host), X server and session bus:
#   bench/outside_attack.sh [BUILD] attack [SECONDS] [spread|few|held|spread6|one64|phone64|burst|burstflood] [PHONE ADDRESS]
#   bench/outside_attack.sh [BUILD] cpu [PUSHES]
# BUILD is the folder of the kovra-monitor to attack (default build; e.g. build-asan); the attacker is
# always build/bench/outside_attack. A sanitizer build writes its reports to a folder checked afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."

target=build
if [ $# -gt 0 ] && [ -d "$1" ]; then target=$1; shift; fi
[ -x build/bench/outside_attack ] || { echo "build build/bench/outside_attack first (-DKOVRA_BENCH=ON)" >&2; exit 2; }
[ -x "$target/kovra-monitor" ] || { echo "no $target/kovra-monitor" >&2; exit 2; }

reports=$(mktemp -d /tmp/kovra-attack-san-XXXXXX)
export KOVRA_MONITOR=$(realpath "$target/kovra-monitor")
# As scripts/test sets them, with the reports in files.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:intercept_strndup=0:log_path=$reports/asan"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan"

set +e
scripts/test-services build/bench/outside_attack "$@"
rc=$?
set -e
if compgen -G "$reports/*" >/dev/null; then
  echo "sanitizer reports:"
  for f in "$reports"/*; do echo "--- $f"; head -n 40 "$f"; done
  rc=1
else
  echo "sanitizer reports: none"
fi
rm -rf "$reports"
exit $rc
