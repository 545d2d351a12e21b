#!/usr/bin/env bash
# The encrypted transfer a user would otherwise set up: TLS 1.3 with AES-256-GCM over loopback through
# openssl s_server and s_client, for the bulk stream's figures beside it (bench/stream_throughput).
# Sends zeros for SECONDS (default 10) and prints what the server received per second.
#   bench/tls_loopback.sh [SECONDS]
set -euo pipefail
seconds=${1:-10}
port=${PORT:-44399}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$dir/key.pem" -out "$dir/cert.pem" \
  -days 1 -subj /CN=localhost 2>/dev/null
# s_server ends the session when its own input ends: keep it open for the whole run.
(sleep $((seconds + 10)) | timeout $((seconds + 10)) openssl s_server -accept "127.0.0.1:$port" \
   -cert "$dir/cert.pem" -key "$dir/key.pem" -tls1_3 -ciphersuites TLS_AES_256_GCM_SHA384 -naccept 1 -quiet \
   2>/dev/null | wc -c >"$dir/bytes") &
server=$!
sleep 1
start=$(date +%s.%N)
cat /dev/zero | timeout "$seconds" openssl s_client -connect "127.0.0.1:$port" -tls1_3 \
  -ciphersuites TLS_AES_256_GCM_SHA384 -quiet >/dev/null 2>&1 || true
end=$(date +%s.%N)
wait "$server" 2>/dev/null || true
bytes=$(cat "$dir/bytes")
awk -v b="$bytes" -v s="$start" -v e="$end" \
  'BEGIN { t = e - s; printf "TLS 1.3 AES-256-GCM over loopback (openssl s_server/s_client): %d MB in %.1f s = %.0f MB/s\n", b / 1e6, t, b / 1e6 / t }'
