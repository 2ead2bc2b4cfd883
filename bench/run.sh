#!/usr/bin/env bash
# Update-engine benchmark: velmora-update against the machine's floors (a durable write of the
# corpus, OpenSSL's hashing limit) and against aria2c, curl and sha256sum on one corpus, nginx on
# 127.0.0.1, everything written to the file system of bench/work/. See bench/README.md.
#
# usage: bench/run.sh [--mode default|small|tiny|many] [--small] [--files N] [--repeat N]
#                     [--build DIR] [--results FILE] [--workers N] [--seed N] [--only LIST]
#
#   --mode      corpus size: default (about 1.5 GiB), small (about 200 MiB), tiny (about 20 MiB,
#               a smoke test), many (--files small distinct files, 20000 by default); default
#               falls back to small when the disk is short
#   --files     file count of the many mode
#   --repeat    runs of every timed measure (the median by wall time is kept; default 1)
#   --build     build folder of the release-tests preset (default build/release-tests)
#   --results   also write the table, with the machine's description, into FILE (Markdown)
#   --workers   nginx worker processes (default 4)
#   --only      comma-separated subset of: install,aria2,check,noop,resume (default all); install
#               is the floor, velmora-update and curl, aria2 the (slow) aria2c runs
#
# Needs root only to install missing packages (nginx, aria2, curl, strace) with apt-get. Every
# server it starts and every folder it makes under bench/work/run-* is removed when it ends; the
# corpus (bench/work/corpus-<mode>) is kept for the next run.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir="$PWD"

mode=default
repeat=1
build=build/release-tests
results=""
workers=4
seed=1
only="install,aria2,check,noop,resume"
files=20000
while [ $# -gt 0 ]; do
  case "$1" in
    --mode) mode="$2"; shift 2 ;;
    --small) mode=small; shift ;;
    --repeat) repeat="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    --results) results="$2"; shift 2 ;;
    --workers) workers="$2"; shift 2 ;;
    --seed) seed="$2"; shift 2 ;;
    --only) only="$2"; shift 2 ;;
    --files) files="$2"; shift 2 ;;
    -h|--help) sed -n '2,21p' "$0"; exit 0 ;;
    *) echo "unknown argument: $1 (see --help)" >&2; exit 2 ;;
  esac
done
case "$mode" in default|small|tiny|many) ;; *) echo "unknown mode: $mode" >&2; exit 2 ;; esac
corpus_name="$mode"
[ "$mode" = many ] && corpus_name="many-$files"
wants() { [[ ",$only," == *",$1,"* ]]; }

say() { printf '\n== %s\n' "$*"; }
helpers=(python3 "$source_dir/bench/helpers.py")

# ---- tools
missing=()
command -v nginx >/dev/null || [ -x /usr/sbin/nginx ] || missing+=(nginx)
command -v aria2c >/dev/null || missing+=(aria2)
command -v curl >/dev/null || missing+=(curl)
command -v strace >/dev/null || missing+=(strace)
command -v openssl >/dev/null || missing+=(openssl)
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing: ${missing[*]}; install them (apt-get install ${missing[*]}) or run as root" >&2
    exit 1
  fi
  say "installing ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi
nginx_bin="$(command -v nginx || echo /usr/sbin/nginx)"

# ---- disk: the corpus, one install and its partial files at a time, on the same file system
mkdir -p bench/work
corpus_bytes() { python3 bench/corpus.py --out /dev/null --mode "$1" --files "$files" --seed "$seed" --size-only; }
available="$(df -B1 --output=avail bench/work | tail -1 | tr -d ' ')"
need() {
  local bytes have=0
  bytes="$(corpus_bytes "$1")"
  local name="$1"
  [ "$1" = many ] && name="many-$files"
  [ -f "bench/work/corpus-$name.json" ] && have="$bytes"
  echo $(((bytes - have) + bytes * 12 / 10 + 512 * 1024 * 1024))
}
if [ "$(need "$mode")" -gt "$available" ]; then
  if [ "$mode" = default ] && [ "$(need small)" -le "$available" ]; then
    echo "only $((available / 1048576)) MiB free under bench/work: falling back to the small corpus" >&2
    mode=small
  else
    echo "only $((available / 1048576)) MiB free under bench/work: not enough for the $mode corpus" >&2
    exit 1
  fi
fi

# ---- build
say "building velmora-update ($build)"
if [ ! -f "$build/build.ninja" ]; then
  cmake --preset release-tests -B "$build" >/dev/null
fi
cmake --build "$build" --target velmora-update durable_write >/dev/null
driver="$source_dir/$build/bin/velmora-update"
writer="$source_dir/$build/bin/durable_write"
pki="$source_dir/$build/test-pki"
grep -q 'VELMORA_TEST_ROOTS:BOOL=ON' "$build/CMakeCache.txt" || {
  echo "$build is not a VELMORA_TEST_ROOTS build: HTTPS runs need the release-tests preset" >&2
  exit 1
}

# ---- corpus
corpus="$source_dir/bench/work/corpus-$corpus_name"
listing="$corpus.json"
python3 bench/corpus.py --out "$corpus" --mode "$mode" --files "$files" --seed "$seed"

# ---- work folder and cleanup
run="$(mktemp -d "$source_dir/bench/work/run-XXXXXX")"
m="$run/measures"
install="$run/install"
mkdir -p "$m" "$run/nginx/tmp"
nginx_pid=""
cleanup() {
  if [ -n "$nginx_pid" ]; then
    kill "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
  fi
  rm -rf "$run"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# ---- nginx
read -r http_port https_port < <("${helpers[@]}" ports 2)
user_line=""
[ "$(id -u)" -eq 0 ] && user_line="user root;"
sed -e "s|@PREFIX@|$run/nginx|g" -e "s|@ROOT@|$corpus|g" -e "s|@HTTP_PORT@|$http_port|g" \
  -e "s|@HTTPS_PORT@|$https_port|g" -e "s|@SERVER_CERT@|$pki/server.crt|g" \
  -e "s|@SERVER_KEY@|$pki/server.key|g" -e "s|@WORKERS@|$workers|g" -e "s|@USER_LINE@|$user_line|g" \
  bench/nginx.conf.in >"$run/nginx/nginx.conf"
"$nginx_bin" -p "$run/nginx" -c "$run/nginx/nginx.conf" -e "$run/nginx/error.log" \
  >"$run/nginx/nginx.out" 2>&1 &
nginx_pid=$!
for _ in $(seq 100); do
  curl -sf "http://127.0.0.1:$http_port/__bench/ready" >/dev/null 2>&1 && break
  sleep 0.1
done
curl -sf "http://127.0.0.1:$http_port/__bench/ready" >/dev/null || {
  cat "$run/nginx/error.log" "$run/nginx/nginx.out" >&2
  echo "nginx did not start" >&2
  exit 1
}
access_log="$run/nginx/access.log"
http_base="http://127.0.0.1:$http_port"
https_base="https://127.0.0.1:$https_port"

python3 - "$listing" "$mode" "$repeat" >"$m/info.json" <<'EOF'
import json, sys
listing = json.load(open(sys.argv[1]))
print(json.dumps({"mode": sys.argv[2], "repeat": int(sys.argv[3]), "files": len(listing["files"]),
                  "file_bytes": listing["file_bytes"], "object_bytes": listing["object_bytes"]}))
EOF
set_info() {  # set_info KEY VALUE (a JSON value)
  python3 - "$m/info.json" "$1" "$2" <<'EOF'
import json, sys
info = json.load(open(sys.argv[1])); info[sys.argv[2]] = json.loads(sys.argv[3])
json.dump(info, open(sys.argv[1], "w"))
EOF
}

say "warming the page cache with the corpus"
find "$corpus" -type f -exec cat {} + >/dev/null

log_offset() { stat -c %s "$access_log"; }
# Each install goes to a folder of its own. Deleting thousands of files just before a timed run
# would slow it down: ext4 without a journal (as here) will not reuse an inode within 30 s of its
# deletion and scans past every such inode when it creates a file. So the installs stay until the
# end when the disk has room for all of them, and otherwise the script waits that long after
# deleting one.
keep_installs=0
settle() {  # settle FOLDER: removes an install that is no longer needed
  [ "$keep_installs" = 1 ] && return 0
  rm -rf "$1"
  sync
  sleep 31
}
fresh() {  # fresh NAME: sets $install to a new, empty folder; earlier writes are on the disk
  install="$run/install-$1"
  rm -rf "$install"
  mkdir -p "$install"
  sync
}
median() {  # median NAME: keeps the run with the median wall time as NAME.json
  python3 - "$m" "$1" "$repeat" <<'EOF'
import json, os, sys
folder, name, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
runs = [json.load(open(os.path.join(folder, f"{name}.{i}.json"))) for i in range(count)]
chosen = sorted(runs, key=lambda r: r["wall"])[len(runs) // 2]
# Every run, in run order: the report sets each beside the floor measured in the same round.
chosen["runs"] = [{"wall": r["wall"], "cpu": r["cpu"], "maxrss_kib": r["maxrss_kib"], "load": r["load"]}
                  for r in runs]
json.dump(chosen, open(os.path.join(folder, name + ".json"), "w"))
EOF
}
engine_done() {  # engine_done STDOUT: the run printed its "done" line
  grep -q '^done ' "$1" || { echo "velmora-update failed:" >&2; tail -5 "$1" >&2; exit 1; }
}

# install_once NAME KIND BASE I: fresh install number I of the corpus by one tool, timed, into
# a folder of its own, which becomes $install. The previous $install is removed first (see settle)
# unless it is the one the checks below use.
install_once() {
  local name="$1" kind="$2" base="$3" i="$4"
  [ -n "${install:-}" ] && [ -d "$install" ] && [ "$install" != "$checked_install" ] && settle "$install"
  fresh "$name.$i"
  local out="$run/$name.$i.out"
  case "$kind" in
    floor)
      "${helpers[@]}" run "$m/$name.$i.json" --stdout "$out" --stderr "$out.err" -- \
        "$writer" "$run/floor.list" "$install" --threads 48
      ;;
    engine)
      "${helpers[@]}" run "$m/$name.$i.json" --stdout "$out" --stderr "$out.err" -- "$driver" "$base" "$install"
      engine_done "$out"
      ;;
    aria2)
      "${helpers[@]}" aria2-input "$listing" "$base" "$install" >"$run/aria2.input"
      "${helpers[@]}" run "$m/$name.$i.json" --stdout "$out" --stderr "$out.err" -- \
        aria2c -j 48 -i "$run/aria2.input" --console-log-level=warn --summary-interval=0 \
        --download-result=hide --auto-file-renaming=false --allow-overwrite=true
      ;;
    curl-h1 | curl-h2)
      "${helpers[@]}" curl-config "$listing" "$base" "$install" >"$run/curl.config"
      local protocol=(--http1.1)
      [ "$kind" = curl-h2 ] && protocol=(--http2 --cacert "$pki/root.crt")
      "${helpers[@]}" run "$m/$name.$i.json" --stdout "$out" --stderr "$out.err" -- \
        curl --parallel --parallel-max 48 "${protocol[@]}" --no-progress-meter --fail --create-dirs \
        -K "$run/curl.config"
      ;;
  esac
  local exit_code
  exit_code="$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["exit"])' "$m/$name.$i.json")"
  [ "$exit_code" = 0 ] || { echo "$name exited with $exit_code:" >&2; tail -5 "$out" "$out.err" >&2; exit 1; }
  "${helpers[@]}" run "$m/$name-sync.$i.json" -- sync
  "${helpers[@]}" check-install "$listing" "$install"
}
summary() {  # summary NAME: the median run of NAME
  median "$1"
  median "$1-sync"
  python3 - "$m/$1.json" "$1" <<'EOF'
import json, sys
r = json.load(open(sys.argv[1]))
walls = " / ".join(f"{x['wall']:.2f}" for x in r["runs"])
print(f"{sys.argv[2]:<10} wall {r['wall']:6.2f} s  cpu {r['cpu']:6.2f} s  rss {r['maxrss_kib'] / 1024:5.1f} MiB"
      f"  (walls {walls}; load {r['load']})")
EOF
}

corpus_size="$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["file_bytes"])' "$listing")"
free_now="$(df -B1 --output=avail bench/work | tail -1 | tr -d ' ')"
if [ "$free_now" -gt $((corpus_size * (6 * repeat + 2) + 1024 * 1024 * 1024)) ]; then
  keep_installs=1
fi
checked_install=""
if wants install; then
  say "1. fresh installs ($repeat round(s): the floor, then each tool)"
  # Rounds rather than one tool after the other: the load of a shared machine then weighs on the
  # floor and the tools of one round alike, and each ratio is taken within its round.
  "${helpers[@]}" floor-list "$listing" "$corpus" >"$run/floor.list"
  for ((round = 0; round < repeat; round++)); do
    install_once floor floor "" "$round"
    install_once engine-h1 engine "$http_base" "$round"
    # Kept for the checks below: the last round's HTTP/1.1 install.
    [ -n "$checked_install" ] && settle "$checked_install"
    checked_install="$install"
    install_once curl-h1 curl-h1 "$http_base" "$round"
    install_once engine-h2 engine "$https_base" "$round"
    install_once curl-h2 curl-h2 "$https_base" "$round"
    printf 'round %d done\n' "$round"
  done
  for name in floor engine-h1 curl-h1 engine-h2 curl-h2; do summary "$name"; done
  [ "$install" != "$checked_install" ] && settle "$install"
  install="$checked_install"
fi
if wants aria2; then
  say "1b. aria2c ($repeat run(s))"
  for ((round = 0; round < repeat; round++)); do
    install_once aria2-h1 aria2 "$http_base" "$round"
  done
  summary aria2-h1
  [ "$install" != "$checked_install" ] && settle "$install"
  install="$checked_install"
fi
if ! wants install && { wants check || wants noop; }; then
  fresh setup
  "$driver" "$http_base" "$install" >"$run/setup.out" 2>&1
  engine_done "$run/setup.out"
fi

if wants check; then
  say "2. full check from the page cache"
  find "$install" -type f -exec cat {} + >/dev/null
  speed() {  # speed ARGS…: OpenSSL's SHA-256 rate on 16 KiB blocks, in bytes per second
    openssl speed -evp sha256 -bytes 16384 -seconds 2 "$@" 2>/dev/null |
      awk '/^sha256/ { v = $NF } END { sub(/k$/, "", v); printf "%.0f", v * 1000 }'  # 1000s of bytes/s
  }
  for ((i = 0; i < repeat; i++)); do
    # The hashing limit right after the check, so that both see about the same load.
    "${helpers[@]}" run "$m/full-check.$i.json" --stdout "$run/full.out" -- "$driver" "$http_base" "$install" --full
    engine_done "$run/full.out"
    printf '{"bytes_per_s": %s, "single_bytes_per_s": %s, "load": %s}\n' "$(speed -multi 4)" "$(speed)" \
      "$(cut -d' ' -f1 /proc/loadavg)" >"$m/openssl.$i.json"
    "${helpers[@]}" split "$listing" "$install" 4 "$run/list."
    cat "$run"/list.? >"$run/list.all"
    "${helpers[@]}" run "$m/sha256sum-1.$i.json" -- xargs -0 -a "$run/list.all" sha256sum
    "${helpers[@]}" run "$m/sha256sum-4.$i.json" -- \
      sh -c 'printf "%s\n" "$@" | xargs -P4 -I{} xargs -0 -a {} sha256sum' sh "$run"/list.?
  done
  median full-check
  median sha256sum-1
  median sha256sum-4
  python3 - "$m" "$repeat" >"$m/openssl.json" <<'EOF'
import json, os, sys
runs = [json.load(open(os.path.join(sys.argv[1], f"openssl.{i}.json"))) for i in range(int(sys.argv[2]))]
rate = lambda key: sorted(r[key] for r in runs)[len(runs) // 2]
print(json.dumps({"bytes_per_s": rate("bytes_per_s"), "single_bytes_per_s": rate("single_bytes_per_s"),
                  "runs": runs}))
EOF
fi

if wants noop; then
  say "3. second run with nothing to do"
  for ((i = 0; i < repeat; i++)); do
    from="$(log_offset)"
    "${helpers[@]}" run "$m/noop.$i.json" --stdout "$run/noop.out" -- "$driver" "$http_base" "$install"
    engine_done "$run/noop.out"
    "${helpers[@]}" log "$access_log" "$from" "$m/noop-log.json"
  done
  median noop
  # The files the scan read, counted in a separate traced run (strace would distort the timing).
  strace -f -qq -e trace=openat -o "$run/noop.trace" "$driver" "$http_base" "$install" >"$run/noop-traced.out"
  engine_done "$run/noop-traced.out"
  set_info noop_opened "$("${helpers[@]}" opened "$run/noop.trace" "$install")"
fi

if wants resume; then
  say "4. resume after SIGKILL half way"
  [ -n "${install:-}" ] && settle "$install"
  fresh resume
  half="$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["object_bytes"] // 2)' "$listing")"
  "${helpers[@]}" run "$m/resume-killed.json" --stdout "$run/killed.out" --kill-at "$half" --watch "$install" -- \
    "$driver" "$http_base" "$install"
  from="$(log_offset)"
  "${helpers[@]}" run "$m/resume-complete.json" --stdout "$run/resume.out" -- "$driver" "$http_base" "$install"
  engine_done "$run/resume.out"
  "${helpers[@]}" log "$access_log" "$from" "$m/resume-log.json"
  "${helpers[@]}" check-install "$listing" "$install"
fi

say "results"
"${helpers[@]}" report "$m" | tee "$run/table.md"

if [ -n "$results" ]; then
  {
    echo "# Update-engine benchmark, $(date -u +%Y-%m-%d)"
    echo
    echo "- machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(free -g | awk '/^Mem:/ { print $2 }') GiB RAM"
    if grep -qw sha_ni /proc/cpuinfo; then echo "- SHA instructions (sha_ni): yes"; else echo "- SHA instructions (sha_ni): no"; fi
    echo "- file system of bench/work: $(findmnt -n -o FSTYPE -T bench/work) on $(findmnt -n -o SOURCE -T bench/work)"
    echo "- nginx: $("$nginx_bin" -v 2>&1 | sed 's/^nginx version: //'), $workers workers, sendfile"
    echo "- curl: $(curl --version | head -1)"
    echo "- aria2c: $(aria2c --version | head -1)"
    echo "- openssl: $(openssl version)"
    echo "- sha256sum: $(sha256sum --version | head -1)"
    echo "- velmora-update: $(git rev-parse --short HEAD)$(git diff --quiet HEAD -- launcher distribution base 2>/dev/null || echo ' (with uncommitted changes)'), $build"
    command_line="bench/run.sh --mode $mode"
    [ "$mode" = many ] && command_line+=" --files $files"
    command_line+=" --repeat $repeat"
    [ "$only" != "install,aria2,check,noop,resume" ] && command_line+=" --only $only"
    echo "- command: $command_line"
    echo
    cat "$run/table.md"
  } >"$results"
  echo "written: $results"
fi
