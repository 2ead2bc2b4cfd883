#!/usr/bin/env python3
"""Helpers of bench/run.sh (Python 3 standard library only).

    helpers.py ports N                          N free TCP ports on 127.0.0.1
    helpers.py run OUT.json [options] -- CMD…   run CMD, record wall, CPU, peak RSS (getrusage)
    helpers.py aria2-input LISTING BASE DIR     aria2c input file (one sha-256 checksum per file)
    helpers.py curl-config LISTING BASE DIR     curl config file (url/output pairs)
    helpers.py floor-list LISTING CORPUS        durable_write's list (object, tab, install path)
    helpers.py check-install LISTING DIR        every file present with its size (exit 1 otherwise)
    helpers.py split LISTING DIR N PREFIX       N NUL-separated path lists of about equal bytes
    helpers.py log LOG FROM OUT.json            requests and body bytes in the access log after FROM
    helpers.py opened TRACE DIR                 install files a traced run opened (strace -e openat)
    helpers.py report MEASURES_DIR              the results table (Markdown)
"""

import json
import os
import re
import signal
import socket
import subprocess
import sys
import time

MIB = 1024 * 1024


def load(path):
    with open(path) as f:
        return json.load(f)


def save(path, value):
    with open(path + ".tmp", "w") as f:
        json.dump(value, f, indent=1)
    os.replace(path + ".tmp", path)


def cmd_ports(count):
    sockets = []
    for _ in range(int(count)):
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        sockets.append(s)
    print(" ".join(str(s.getsockname()[1]) for s in sockets))
    for s in sockets:
        s.close()


def tree_bytes(root):
    """Bytes held by the regular files under `root` (sizes, not blocks), the launcher's install-state
    file (etat.json, etat.tmp) left out: it is not downloaded. Each inode counts once: a partial file
    renamed into place while the walk runs could otherwise be seen in both folders."""
    sizes = {}
    stack = [root]
    while stack:
        try:
            with os.scandir(stack.pop()) as entries:
                for entry in entries:
                    try:
                        if entry.is_dir(follow_symlinks=False):
                            stack.append(entry.path)
                        elif entry.is_file(follow_symlinks=False) and not entry.name.startswith("etat."):
                            sizes[entry.inode()] = entry.stat(follow_symlinks=False).st_size
                    except FileNotFoundError:
                        pass  # renamed or removed while we looked
        except (FileNotFoundError, NotADirectoryError):
            pass
    return sum(sizes.values())


def cmd_run(argv):
    """run OUT.json [--stdout F] [--stderr F] [--timeout S] [--kill-at BYTES --watch DIR] -- CMD…

    Wall time from just before the fork to the child's exit; user, sys and peak RSS from wait4's
    rusage (the child and the descendants it waited for). With --kill-at the child gets SIGKILL once
    the files under DIR hold at least BYTES, and the record has the bytes under DIR after its death.
    """
    out = argv[0]
    options = {"--stdout": None, "--stderr": None, "--timeout": "1800", "--kill-at": None, "--watch": None}
    i = 1
    while argv[i] != "--":
        options[argv[i]] = argv[i + 1]
        i += 2
    command = argv[i + 1:]
    stdout = open(options["--stdout"], "wb") if options["--stdout"] else subprocess.DEVNULL
    stderr = open(options["--stderr"], "wb") if options["--stderr"] else subprocess.DEVNULL
    timeout = float(options["--timeout"])
    kill_at = int(options["--kill-at"]) if options["--kill-at"] else None

    load = os.getloadavg()[0]
    start = time.monotonic()
    child = subprocess.Popen(command, stdout=stdout, stderr=stderr)
    killed = False
    seen_at_kill = None
    status = None
    rusage = None
    while True:
        pid, status, rusage = os.wait4(child.pid, os.WNOHANG)
        if pid == child.pid:
            break
        now = time.monotonic()
        if now - start > timeout:
            child.kill()
            killed = "timeout"
        elif kill_at is not None and not killed:
            seen = tree_bytes(options["--watch"])
            if seen >= kill_at:
                child.send_signal(signal.SIGKILL)
                killed = "at-bytes"
                seen_at_kill = seen
        time.sleep(0.005 if kill_at is not None else 0.002)
    wall = time.monotonic() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    record = {
        "command": command,
        "exit": child.returncode,
        "killed": killed,
        "wall": wall,
        "user": rusage.ru_utime,
        "sys": rusage.ru_stime,
        "cpu": rusage.ru_utime + rusage.ru_stime,
        "maxrss_kib": rusage.ru_maxrss,
        # One-minute load average when it started: the machine may be shared.
        "load": round(load, 2),
    }
    if kill_at is not None:
        record["on_disk_at_kill"] = seen_at_kill if killed == "at-bytes" else None
        record["on_disk_after"] = tree_bytes(options["--watch"])
        parts = []
        for folder, _, names in os.walk(options["--watch"]):
            parts += [os.path.getsize(os.path.join(folder, n)) for n in names if n.endswith(".part")]
        record["partial_files"] = len([p for p in parts if p > 0])
        record["partial_bytes"] = sum(parts)
    save(out, record)
    if killed == "timeout":
        print(f"timed out after {timeout:.0f} s: {' '.join(command)}", file=sys.stderr)
        return 1
    return 0


def cmd_aria2_input(listing, base, folder):
    for f in load(listing)["files"]:
        sha = f["sha256"]
        print(f"{base}/objets/{sha[:2]}/{sha}")
        print(f"  dir={folder}")
        print(f"  out={f['path']}")
        print(f"  checksum=sha-256={sha}")


def cmd_curl_config(listing, base, folder):
    for f in load(listing)["files"]:
        sha = f["sha256"]
        print(f'url = "{base}/objets/{sha[:2]}/{sha}"')
        print(f'output = "{folder}/{f["path"]}"')


def cmd_floor_list(listing, corpus):
    """Every install file once, from its object in the corpus, in install-list order: the order in
    which the engine must start its downloads."""
    for f in load(listing)["files"]:
        sha = f["sha256"]
        print(f"{corpus}/objets/{sha[:2]}/{sha}\t{f['path']}")


def cmd_check_install(listing, folder):
    bad = []
    for f in load(listing)["files"]:
        try:
            size = os.stat(os.path.join(folder, f["path"])).st_size
        except OSError:
            size = None
        if size != f["size"]:
            bad.append(f"{f['path']}: {size} bytes, expected {f['size']}")
    if bad:
        print(f"{len(bad)} files wrong in {folder}, e.g. {bad[:3]}", file=sys.stderr)
        return 1
    return 0


def cmd_split(listing, folder, count, prefix):
    """Longest-processing-time split: largest files first, each to the lightest list."""
    count = int(count)
    lists = [[] for _ in range(count)]
    weight = [0] * count
    for f in sorted(load(listing)["files"], key=lambda f: -f["size"]):
        k = weight.index(min(weight))
        lists[k].append(os.path.join(folder, f["path"]))
        weight[k] += f["size"]
    for k, paths in enumerate(lists):
        with open(f"{prefix}{k}", "wb") as out:
            out.write(b"".join(p.encode() + b"\0" for p in paths))


LOG_LINE = re.compile(r'^(\d+) "(\S+) (\S+) [^"]*" (\d+) (\d+) "([^"]*)" (\S+)$')


def cmd_log(log, start, out):
    requests = objects = ranged = body = object_body = 0
    statuses = {}
    with open(log, "rb") as f:
        f.seek(int(start))
        for raw in f:
            m = LOG_LINE.match(raw.decode(errors="replace").rstrip("\n"))
            if not m:
                continue
            _, _, path, status, sent, range_header, _ = m.groups()
            requests += 1
            body += int(sent)
            statuses[status] = statuses.get(status, 0) + 1
            if path.startswith("/objets/"):
                objects += 1
                object_body += int(sent)
                if range_header != "-":
                    ranged += 1
    save(out, {"requests": requests, "object_requests": objects, "ranged_requests": ranged,
               "body_bytes": body, "object_body_bytes": object_body, "statuses": statuses})


def cmd_opened(trace, folder):
    """Install files (not the launcher's own .velmora folder nor the manifest) opened by a traced run."""
    folder = os.path.abspath(folder).rstrip("/") + "/"
    opened = set()
    pattern = re.compile(r'openat\([^,]+, "([^"]+)"')
    with open(trace, errors="replace") as f:
        for line in f:
            m = pattern.search(line)
            if m and m.group(1).startswith(folder) and "= -1" not in line:
                relative = m.group(1)[len(folder):]
                if not relative.startswith(".velmora/") and relative != "game/paquet.json":
                    opened.add(relative)
    print(len(opened))


# ---- report

def fmt_s(value):
    return "–" if value is None else (f"{value:.3f} s" if value < 10 else f"{value:.2f} s")


def fmt_mib(kib):
    return "–" if kib is None else f"{kib / 1024:.1f} MiB"


def ratio(a, b):
    return None if a is None or not b else a / b


def fmt_ratio(value, target=None, below=True):
    if value is None:
        return "–"
    text = f"{value:.2f}×"
    if target is not None:
        ok = value <= target if below else value >= target
        text += f" (target ≤ {target}: {'met' if ok else 'MISSED'})"
    return text


def cmd_report(folder):
    def m(name):
        path = os.path.join(folder, name + ".json")
        return load(path) if os.path.exists(path) else None

    info = m("info") or {}
    lines = []
    size = info.get("object_bytes", 0)
    lines.append(f"Corpus: {info.get('mode', '?')} — {info.get('files', '?')} files, "
                 f"{info.get('file_bytes', 0) / MIB:.1f} MiB ({info.get('file_bytes', 0)} bytes); "
                 f"objects downloaded by a fresh install: {size} bytes. Runs per measure: "
                 f"{info.get('repeat', 1)} (median by wall time).")
    loads = []
    for name in sorted(os.listdir(folder)):
        if name.endswith(".json") and name != "info.json":
            value = load(os.path.join(folder, name))
            if isinstance(value, dict) and "load" in value:
                loads.append(value["load"])
    if loads:
        lines.append(f"One-minute load average at the start of the timed runs: {min(loads):.1f} to {max(loads):.1f} "
                     f"(the machine may be shared: figures taken under load are slower).")
    lines.append("")

    def per_round(key, ref, field="wall"):
        """Median of key/ref over the rounds that measured both, and the ratios in round order."""
        a, b = m(key), m(ref)
        if not a or not b:
            return None, []
        pairs = list(zip(a.get("runs", [a]), b.get("runs", [b])))
        ratios = [x[field] / y[field] for x, y in pairs if y[field]]
        if not ratios:
            return None, []
        return sorted(ratios)[len(ratios) // 2], ratios

    def peak_rss(r):
        return max(x["maxrss_kib"] for x in r.get("runs", [r]))

    # 1. Fresh installs.
    lines.append("### 1. Fresh install from nginx on 127.0.0.1")
    lines.append("")
    lines.append("| tool | protocol | wall | throughput | CPU (user+sys) | peak RSS (max of runs) | sync after | "
                 "wall / floor | wall / tool | CPU / tool |")
    lines.append("|---|---|---|---|---|---|---|---|---|---|")
    rows = [("floor: durable write, 48 threads", "–", "floor"),
            ("velmora-update", "HTTP/1.1", "engine-h1"), ("aria2c -j 48 + sha-256", "HTTP/1.1", "aria2-h1"),
            ("curl --parallel-max 48", "HTTP/1.1", "curl-h1"), ("velmora-update", "HTTPS, HTTP/2", "engine-h2"),
            ("curl --parallel-max 48", "HTTPS, HTTP/2", "curl-h2")]
    engine_key = {"HTTP/1.1": "engine-h1", "HTTPS, HTTP/2": "engine-h2"}
    for label, protocol, key in rows:
        r = m(key)
        if r is None:
            continue
        rel_wall = rel_cpu = over_floor = "–"
        e = engine_key.get(protocol)
        if e and not key.startswith("engine") and m(e):
            rel_wall = fmt_ratio(per_round(e, key)[0])
            rel_cpu = fmt_ratio(per_round(e, key, "cpu")[0])
        if key != "floor":
            over_floor = fmt_ratio(per_round(key, "floor")[0])
        sync = m(key + "-sync")
        throughput = f"{size / r['wall'] / 1e6:.0f} MB/s" if r.get("wall") else "–"
        lines.append(f"| {label} | {protocol} | {fmt_s(r['wall'])} | {throughput} | {fmt_s(r['cpu'])} | "
                     f"{fmt_mib(peak_rss(r))} | {fmt_s(sync['wall']) if sync else '–'} | {over_floor} | {rel_wall} | "
                     f"{rel_cpu} |")
    lines.append("")
    lines.append("Each row is the run with the median wall time. The floor and the tools run in rounds (floor, "
                 "then each tool); *wall / floor*, *wall / tool* and *CPU / tool* are the medians of the ratios "
                 "taken within each round, velmora-update over the same protocol divided by the tool. *sync "
                 "after*: a `sync` run right after the tool, i.e. the write-back it left to the kernel "
                 "(velmora-update and the floor have already flushed every file to the disk).")
    for key in ("engine-h1", "engine-h2"):
        _, ratios = per_round(key, "floor")
        if len(ratios) > 1:
            walls = " / ".join(f"{x['wall']:.2f}" for x in m(key)["runs"])
            floors = " / ".join(f"{x['wall']:.2f}" for x in m("floor")["runs"])
            lines.append("")
            lines.append(f"- {key}: wall per round {walls} s against the floor's {floors} s: "
                         f"{' / '.join(f'{x:.2f}×' for x in ratios)}")
    lines.append("")

    # 2. Full check.
    lines.append("### 2. Full check of the installed corpus from the page cache")
    lines.append("")
    lines.append("| check | wall | CPU (user+sys) | throughput | engine / this |")
    lines.append("|---|---|---|---|---|")
    full = m("full-check")
    limit = m("openssl")
    checks = [("velmora-update --full (4 hashing threads)", full),
              ("sha256sum, one process", m("sha256sum-1")),
              ("sha256sum, four processes (xargs -P4)", m("sha256sum-4"))]
    hashed = info.get("file_bytes", 0)
    for label, r in checks:
        if r is None:
            continue
        rel = "–" if r is full else fmt_ratio(per_round("full-check", "sha256sum-4" if "four" in label else "sha256sum-1")[0])
        lines.append(f"| {label} | {fmt_s(r['wall'])} | {fmt_s(r['cpu'])} | {hashed / r['wall'] / 1e6:.0f} MB/s | {rel} |")
    limit_ratio, limit_ratios = None, []
    if limit:
        limit_wall = hashed / limit["bytes_per_s"]
        if full:
            limit_ratios = [x["wall"] * o["bytes_per_s"] / hashed
                            for x, o in zip(full.get("runs", [full]), limit.get("runs", [limit]))]
            limit_ratio = sorted(limit_ratios)[len(limit_ratios) // 2]
        lines.append(f"| floor: hashing limit, `openssl speed -evp sha256 -multi 4` ({limit['bytes_per_s'] / 1e6:.0f} MB/s, "
                     f"16 KiB blocks) × corpus | {fmt_s(limit_wall)} | – | {limit['bytes_per_s'] / 1e6:.0f} MB/s | "
                     f"{fmt_ratio(limit_ratio)} |")
        single = limit.get("single_bytes_per_s")
        if single:
            lines.append(f"| (one core: `openssl speed -evp sha256`) | {fmt_s(hashed / single)} | – | "
                         f"{single / 1e6:.0f} MB/s | {fmt_ratio(ratio(full['wall'], hashed / single) if full else None)} |")
    lines.append("")
    lines.append("The hashing limit is measured right after each check; *engine / this* against it is the median "
                 "of the ratios of each round.")
    if len(limit_ratios) > 1:
        lines.append("")
        lines.append(f"- full check per round: {' / '.join(fmt_s(x['wall']) for x in full['runs'])} against the "
                     f"limit's {' / '.join(fmt_s(hashed / o['bytes_per_s']) for o in limit['runs'])}: "
                     f"{' / '.join(f'{x:.2f}×' for x in limit_ratios)}")
    lines.append("")

    # 3. Nothing to do.
    noop = m("noop")
    lines.append("### 3. Second run with nothing to do (install-state file used)")
    lines.append("")
    if noop:
        noop_log = m("noop-log") or {}
        lines.append(f"- wall time: {fmt_s(noop['wall'])}; CPU {fmt_s(noop['cpu'])}; peak RSS {fmt_mib(noop['maxrss_kib'])}")
        lines.append(f"- files hashed: {info.get('noop_opened', '?')} (install files opened, counted by strace in a "
                     f"separate run); requests: {noop_log.get('requests', '?')}, of which object requests: "
                     f"{noop_log.get('object_requests', '?')}")
    lines.append("")

    # 4. Resume.
    killed = m("resume-killed")
    rest = m("resume-complete")
    rest_log = m("resume-log")
    lines.append("### 4. Resume after SIGKILL half way")
    lines.append("")
    if killed and rest and rest_log:
        on_disk = killed["on_disk_after"]
        missing = max(size - on_disk, 0)
        again = rest_log["object_body_bytes"] - missing
        lines.append(f"- killed after {fmt_s(killed['wall'])}, when the files under the install folder held "
                     f"{killed.get('on_disk_at_kill')} bytes; after its death they held {on_disk} bytes "
                     f"({100 * on_disk / size:.1f} % of the objects), {killed.get('partial_bytes')} of them in "
                     f"{killed.get('partial_files')} partial files")
        lines.append(f"- completing run: {fmt_s(rest['wall'])}, {rest_log['object_requests']} object requests "
                     f"({rest_log['ranged_requests']} with Range), {rest_log['object_body_bytes']} body bytes sent")
        lines.append(f"- downloaded again: {again} bytes = {100 * again / on_disk if on_disk else 0:.3f} % of what was "
                     f"on disk (target ≤ 1 %: {'met' if again <= 0.01 * on_disk else 'MISSED'})")
    lines.append("")

    # Targets.
    lines.append("### Targets")
    lines.append("")
    lines.append("| target | measured | |")
    lines.append("|---|---|---|")

    def target(text, value, limit_value, unit="×"):
        if value is None:
            lines.append(f"| {text} | – | not measured |")
        else:
            shown = {"×": f"{value:.2f}×", "s": f"{value:.3f} s", "files": f"{value:.0f}"}.get(unit, f"{value:.1f} {unit}")
            lines.append(f"| {text} | {shown} | {'met' if value <= limit_value else 'MISSED'} |")

    h1, h2 = m("engine-h1"), m("engine-h2")
    target("HTTP/1.1 wall ≤ 1.3 × the durable-write floor", per_round("engine-h1", "floor")[0], 1.3)
    target("HTTPS+HTTP/2 wall ≤ 1.3 × the durable-write floor", per_round("engine-h2", "floor")[0], 1.3)
    target("HTTP/1.1 wall ≤ 0.8 × curl --parallel", per_round("engine-h1", "curl-h1")[0], 0.8)
    target("HTTPS+HTTP/2 wall ≤ 0.8 × curl --parallel over HTTP/2", per_round("engine-h2", "curl-h2")[0], 0.8)
    target("HTTP/1.1 wall ≤ 0.5 × aria2c -j 48 (checksums)", ratio(h1 and h1["wall"], m("aria2-h1") and m("aria2-h1")["wall"]), 0.5)
    target("HTTP/1.1 CPU ≤ 1.5 × curl's", per_round("engine-h1", "curl-h1", "cpu")[0], 1.5)
    target("peak RSS over HTTP/1.1 ≤ 64 MiB, every run", h1 and peak_rss(h1) / 1024, 64, "MiB")
    target("peak RSS over HTTPS+HTTP/2 ≤ 64 MiB, every run", h2 and peak_rss(h2) / 1024, 64, "MiB")
    target("full check ≤ 1.3 × the hashing limit", limit_ratio, 1.3)
    target("full check ≤ 0.33 × sha256sum ×4", per_round("full-check", "sha256sum-4")[0], 0.33)
    target("nothing to do: wall ≤ 1 s", noop and noop["wall"], 1.0, "s")
    if noop:
        target("nothing to do: files hashed = 0", float(info.get("noop_opened", 1)), 0, "files")
    if killed and rest and rest_log and killed["on_disk_after"]:
        on_disk = killed["on_disk_after"]
        again = rest_log["object_body_bytes"] - max(size - on_disk, 0)
        target("resume: bytes downloaded again ≤ 1 % of bytes on disk", 100 * again / on_disk, 1.0, "%")
    print("\n".join(lines))


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    name, args = sys.argv[1], sys.argv[2:]
    commands = {
        "ports": cmd_ports, "aria2-input": cmd_aria2_input, "curl-config": cmd_curl_config,
        "floor-list": cmd_floor_list,
        "check-install": cmd_check_install, "split": cmd_split, "log": cmd_log, "opened": cmd_opened,
        "report": cmd_report,
    }
    if name == "run":
        return cmd_run(args)
    if name not in commands:
        print(__doc__, file=sys.stderr)
        return 2
    return commands[name](*args) or 0


if __name__ == "__main__":
    sys.exit(main())
