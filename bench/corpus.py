#!/usr/bin/env python3
"""Deterministic benchmark corpus, written as a published release.

    bench/corpus.py --out DIR [--mode default|small|tiny|many] [--files N] [--seed N] [--jobs N]

DIR receives what the site serves (version.json and objets/<2 digits>/<sha256>, the pack manifest
among the objects) and DIR.json, the listing that bench/run.sh and helpers.py read: every file's
install path, size and fingerprint, and the totals.

Content is a SHAKE-256 counter stream: chunk j of file i is SHAKE-256(seed, i, j), so it does not
compress, depends only on (seed, mode) and can be written by any number of processes in any order.
Sizes come from a seeded random.Random. Running it again with the same mode and seed and a complete
listing does nothing.
"""

import argparse
import hashlib
import json
import os
import random
import shutil
import struct
import sys
from concurrent.futures import ProcessPoolExecutor

GENERATOR = 1  # bump when the layout or the content stream changes
CHUNK = 1 << 20
KIB = 1024
MIB = 1024 * 1024

# count, smallest, largest (bytes) for each size class; client files are top-level files.
MODES = {
    "default": {"small": (6000, 1 * KIB, 64 * KIB), "medium": (150, 1 * MIB, 8 * MIB),
                "large": (4, 64 * MIB, 256 * MIB), "client": (2, 1 * MIB, 8 * MIB)},
    "small": {"small": (1500, 1 * KIB, 64 * KIB), "medium": (20, 1 * MIB, 8 * MIB),
              "large": (1, 64 * MIB, 64 * MIB), "client": (2, 1 * MIB, 4 * MIB)},
    "tiny": {"small": (300, 1 * KIB, 64 * KIB), "medium": (4, 1 * MIB, 4 * MIB),
             "large": (0, 0, 0), "client": (1, 1 * MIB, 1 * MIB)},
    # A game of many small distinct files: the per-file costs (records, state entries, requests)
    # rather than the bytes. --files sets the count.
    "many": {"small": (20000, 256, 4 * KIB), "medium": (0, 0, 0), "large": (0, 0, 0),
             "client": (1, 256, 4 * KIB)},
}
MANY_DEFAULT = MODES["many"]["small"][0]


def mode_spec(mode, files):
    spec = dict(MODES[mode])
    if mode == "many" and files:
        spec["small"] = (files, *spec["small"][1:])
    return spec


def plan(mode, seed, count=None):
    """The install list: (install path, size) in publishing order, small files first."""
    spec = mode_spec(mode, count)
    name = mode if mode != "many" else f"many-{spec['small'][0]}"
    rng = random.Random(f"velmora-bench/{name}/{seed}")
    files = []
    for i in range(spec["client"][0]):
        files.append((f"client{i}.bin", rng.randint(spec["client"][1], spec["client"][2])))
    for i in range(spec["small"][0]):
        files.append((f"game/data/{i % 64:02d}/small-{i:05d}.dat", rng.randint(spec["small"][1], spec["small"][2])))
    for i in range(spec["medium"][0]):
        files.append((f"game/media/medium-{i:04d}.pak", rng.randint(spec["medium"][1], spec["medium"][2])))
    for i in range(spec["large"][0]):
        files.append((f"game/archives/large-{i:02d}.pak", rng.randint(spec["large"][1], spec["large"][2])))
    return files


def write_object(args):
    """Streams file `index` into a temporary file, then moves it to objets/<2>/<sha256>."""
    root, seed, index, size = args
    temporary = os.path.join(root, "objets", "tmp", f"{index}.part")
    hasher = hashlib.sha256()
    prefix = struct.pack("<QQ", seed, index)
    with open(temporary, "wb", buffering=0) as out:
        written, chunk = 0, 0
        while written < size:
            n = min(CHUNK, size - written)
            block = hashlib.shake_256(prefix + struct.pack("<Q", chunk)).digest(n)
            hasher.update(block)
            out.write(block)
            written += n
            chunk += 1
    digest = hasher.hexdigest()
    final = os.path.join(root, "objets", digest[:2], digest)
    os.makedirs(os.path.dirname(final), exist_ok=True)
    os.replace(temporary, final)
    return digest


def compact(value):
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False).encode()


def store_bytes(root, data):
    digest = hashlib.sha256(data).hexdigest()
    path = os.path.join(root, "objets", digest[:2], digest)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(data)
    return digest


def generate(root, mode, seed, jobs, count=None):
    listing_path = root.rstrip("/") + ".json"
    files = plan(mode, seed, count)
    try:
        with open(listing_path) as f:
            listing = json.load(f)
        if (listing.get("generator") == GENERATOR and listing.get("mode") == mode and listing.get("seed") == seed
                and len(listing.get("files", [])) == len(files)
                and os.path.exists(os.path.join(root, "version.json"))):
            print(f"corpus {mode} (seed {seed}) already in {root}")
            return listing
    except (OSError, ValueError):
        pass

    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(os.path.join(root, "objets", "tmp"))
    total = sum(size for _, size in files)
    print(f"writing corpus {mode} (seed {seed}): {len(files)} files, {total / MIB:.0f} MiB, into {root}",
          flush=True)
    # Largest first, so that the last workers do not wait for one 256 MiB file.
    order = sorted(range(len(files)), key=lambda i: -files[i][1])
    digests = [None] * len(files)
    with ProcessPoolExecutor(max_workers=jobs) as pool:
        for i, digest in zip(order, pool.map(write_object, [(root, seed, i, files[i][1]) for i in order],
                                             chunksize=16)):
            digests[i] = digest
    os.rmdir(os.path.join(root, "objets", "tmp"))

    version = "bench-" + mode
    pack_id = hashlib.sha256(f"pack {version}".encode()).hexdigest()
    manifest = compact({
        "format": 1, "id": pack_id, "partial": False,
        "settings": {"webp_quality": 90, "lossy": [], "brotli_quality": 9},
        "files": [{"path": path[len("game/"):], "size": size, "sha256": digests[i]}
                  for i, (path, size) in enumerate(files) if path.startswith("game/")],
    })
    manifest_sha = store_bytes(root, manifest)
    document = compact({
        "format": 1, "version": version,
        "launcher": {"latest": "0.2.2", "minimum": "0.2.2", "download": "/lanceur/telecharger"},
        "client": [{"path": path, "size": size, "sha256": digests[i]}
                   for i, (path, size) in enumerate(files) if "/" not in path],
        "pack": {"id": pack_id, "manifest": {"size": len(manifest), "sha256": manifest_sha}},
    })
    with open(os.path.join(root, "version.json"), "wb") as out:
        out.write(document)

    listing = {
        "generator": GENERATOR, "mode": mode, "seed": seed, "version": version,
        "files": [{"path": path, "size": size, "sha256": digests[i]} for i, (path, size) in enumerate(files)],
        "manifest": {"path": "game/paquet.json", "size": len(manifest), "sha256": manifest_sha},
        "file_bytes": total,
        # What a fresh install downloads: every distinct object, the manifest included.
        "object_bytes": sum({d: s for d, (_, s) in zip(digests, files)}.values()) + len(manifest),
    }
    with open(listing_path + ".tmp", "w") as out:
        json.dump(listing, out)
    os.replace(listing_path + ".tmp", listing_path)
    return listing


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--out", required=True)
    parser.add_argument("--mode", choices=sorted(MODES), default="default")
    parser.add_argument("--files", type=int, default=None,
                        help=f"small files of the many mode (default {MANY_DEFAULT})")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--size-only", action="store_true", help="print the corpus size in bytes and stop")
    args = parser.parse_args()
    if args.size_only:
        print(sum(size for _, size in plan(args.mode, args.seed, args.files)))
        return 0
    listing = generate(os.path.abspath(args.out), args.mode, args.seed, args.jobs, args.files)
    print(f"corpus: {len(listing['files'])} files, {listing['file_bytes']} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
