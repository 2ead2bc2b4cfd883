#!/usr/bin/env bash
# Update-engine benchmark: velmora-update against aria2c, curl, sha256sum and OpenSSL on one corpus,
# nginx on 127.0.0.1, everything written to the file system of bench/work/. See bench/README.md.
#
# usage: bench/run.sh [--mode default|small|tiny] [--small] [--repeat N] [--build DIR]
#                     [--results FILE] [--workers N] [--seed N] [--only LIST]
#
#   --mode      corpus size: default (about 1.5 GiB), small (about 200 MiB), tiny (about 20 MiB,
#               a smoke test); default falls back to small when the disk is short
#   --repeat    runs of every timed measure (the median by wall time is kept; default 1)
#   --build     build folder of the release-tests preset (default build/release-tests)
#   --results   also write the table, with the machine's description, into FILE (Markdown)
#   --workers   nginx worker processes (default 4)
#   --only      comma-separated subset of: install,check,noop,resume (default all)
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
only="install,check,noop,resume"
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
    -h|--help) sed -n '2,19p' "$0"; exit 0 ;;
    *) echo "unknown argument: $1 (see --help)" >&2; exit 2 ;;
  esac
done
case "$mode" in default|small|tiny) ;; *) echo "unknown mode: $mode" >&2; exit 2 ;; esac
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
corpus_bytes() { python3 bench/corpus.py --out /dev/null --mode "$1" --seed "$seed" --size-only; }
available="$(df -B1 --output=avail bench/work | tail -1 | tr -d ' ')"
need() {
  local bytes have=0
  bytes="$(corpus_bytes "$1")"
  [ -f "bench/work/corpus-$1.json" ] && have="$bytes"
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
cmake --build "$build" --target velmora-update >/dev/null
driver="$source_dir/$build/bin/velmora-update"
pki="$source_dir/$build/test-pki"
grep -q 'VELMORA_TEST_ROOTS:BOOL=ON' "$build/CMakeCache.txt" || {
  echo "$build is not a VELMORA_TEST_ROOTS build: HTTPS runs need the release-tests preset" >&2
  exit 1
}

# ---- corpus
corpus="$source_dir/bench/work/corpus-$mode"
listing="$corpus.json"
python3 bench/corpus.py --out "$corpus" --mode "$mode" --seed "$seed"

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
runs.sort(key=lambda r: r["wall"])
chosen = runs[len(runs) // 2]
chosen["walls"] = [r["wall"] for r in runs]
json.dump(chosen, open(os.path.join(folder, name + ".json"), "w"))
EOF
}
engine_done() {  # engine_done STDOUT: the run printed its "done" line
  grep -q '^done ' "$1" || { echo "velmora-update failed:" >&2; tail -5 "$1" >&2; exit 1; }
}

# install_with NAME KIND BASE: a fresh install of the corpus, timed, `repeat` times; the last
# install stays in $install.
install_with() {
  local name="$1" kind="$2" base="$3" i
  for ((i = 0; i < repeat; i++)); do
    [ -n "${install:-}" ] && [ -d "$install" ] && [ "$install" != "$checked_install" ] && settle "$install"
    fresh "$name.$i"
    local out="$run/$name.$i.out"
    case "$kind" in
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
  done
  median "$name"
  median "$name-sync"
  printf '%-10s wall %6.2f s  cpu %6.2f s  rss %5.1f MiB  (load %s)\n' "$name" \
    $(python3 -c 'import json,sys; r=json.load(open(sys.argv[1])); print(r["wall"], r["cpu"], r["maxrss_kib"]/1024, r["load"])' "$m/$name.json")
}

corpus_size="$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["file_bytes"])' "$listing")"
free_now="$(df -B1 --output=avail bench/work | tail -1 | tr -d ' ')"
if [ "$free_now" -gt $((corpus_size * (5 * repeat + 2) + 1024 * 1024 * 1024)) ]; then
  keep_installs=1
fi
checked_install=""
if wants install; then
  say "1. fresh installs ($repeat run(s) each)"
  install_with engine-h1 engine "$http_base"
  checked_install="$install"  # the checks below run on this one
  install_with curl-h1 curl-h1 "$http_base"
  install_with engine-h2 engine "$https_base"
  install_with curl-h2 curl-h2 "$https_base"
  install_with aria2-h1 aria2 "$http_base"
  [ "$install" != "$checked_install" ] && settle "$install"
  install="$checked_install"
elif wants check || wants noop; then
  fresh setup
  "$driver" "$http_base" "$install" >"$run/setup.out" 2>&1
  engine_done "$run/setup.out"
fi

if wants check; then
  say "2. full check from the page cache"
  find "$install" -type f -exec cat {} + >/dev/null
  for ((i = 0; i < repeat; i++)); do
    "${helpers[@]}" run "$m/full-check.$i.json" --stdout "$run/full.out" -- "$driver" "$http_base" "$install" --full
    engine_done "$run/full.out"
    "${helpers[@]}" split "$listing" "$install" 4 "$run/list."
    cat "$run"/list.? >"$run/list.all"
    "${helpers[@]}" run "$m/sha256sum-1.$i.json" -- xargs -0 -a "$run/list.all" sha256sum
    "${helpers[@]}" run "$m/sha256sum-4.$i.json" -- \
      sh -c 'printf "%s\n" "$@" | xargs -P4 -I{} xargs -0 -a {} sha256sum' sh "$run"/list.?
  done
  median full-check
  median sha256sum-1
  median sha256sum-4
  multi="$(openssl speed -evp sha256 -multi 4 -bytes 16384 -seconds 3 2>/dev/null | awk '/^sha256/ { v = $NF } END { print v }')"
  single="$(openssl speed -evp sha256 -bytes 16384 -seconds 3 2>/dev/null | awk '/^sha256/ { v = $NF } END { print v }')"
  python3 - "$multi" "$single" >"$m/openssl.json" <<'EOF'
import json, sys
value = lambda text: float(text.rstrip("k")) * 1000  # openssl speed gives 1000s of bytes per second
print(json.dumps({"bytes_per_s": value(sys.argv[1]), "single_bytes_per_s": value(sys.argv[2])}))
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
    echo "- command: bench/run.sh --mode $mode --repeat $repeat"
    echo
    cat "$run/table.md"
  } >"$results"
  echo "written: $results"
fi
