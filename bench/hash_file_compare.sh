#!/usr/bin/env bash
# Runs hash_file_bench, then prints beside its figure OpenSSL's own SHA-256 speed and the time
# coreutils' sha256sum takes on the same file.
#
# usage: bench/hash_file_compare.sh [build folder]   (default build/release-tests)
# The file is VELMORA_BENCH_FILE (default $TMPDIR/velmora-bench/hash_file.bin), made by the benchmark.
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build/release-tests}"
bench="$build/bin/hash_file_bench"
if [ ! -x "$bench" ]; then
  echo "no $bench: build the target hash_file_bench first (e.g. cmake --build --preset release-tests --target hash_file_bench)" >&2
  exit 1
fi
file="${VELMORA_BENCH_FILE:-${TMPDIR:-/tmp}/velmora-bench/hash_file.bin}"
export VELMORA_BENCH_FILE="$file"

echo "== hash_file (one thread, 256 KiB reads, page cache)"
"$bench" --benchmark_filter=BM_HashLargeFile --benchmark_repetitions=3 --benchmark_report_aggregates_only=true

bytes="$(stat -c %s "$file")"
echo
echo "== openssl speed -evp sha256 (in memory, 16384-byte blocks)"
openssl speed -evp sha256 -seconds 3 2>/dev/null | awk '/^sha256/ { printf "%.0f MB/s (%s)\n", $NF / 1000, $NF }'

echo
echo "== sha256sum on the same file ($bytes bytes)"
cat "$file" >/dev/null
start="$(date +%s.%N)"
sha256sum "$file" >/dev/null
end="$(date +%s.%N)"
awk -v s="$start" -v e="$end" -v b="$bytes" 'BEGIN { t = e - s; printf "%.3f s, %.0f MB/s\n", t, b / t / 1e6 }'
