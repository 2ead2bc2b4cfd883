#!/usr/bin/env python3
"""Writes the demo site that scripts/run serves when no real site is configured.

    python3 tools/demo/make_demo_site.py OUT_DIR

OUT_DIR receives what the fixture site serves: nouvelles.json, jeu/version.json with the pack
manifest and every file as a content-addressed object under jeu/objets/, and config.json (the
fixture's account API: the account "demo", password "demo").
"""

import hashlib
import json
import os
import sys

CLIENT = """#!/bin/sh
# Demo game client: takes its play ticket from standard input, as the real client does.
read -r ticket
printf '%s  partie lancée (ticket de %s caractères)\\n' "$(date '+%F %T')" "${#ticket}" >> "$(dirname "$0")/demo-client.log"
"""

GAME_FILES = {
    "data/monde.bin": hashlib.sha512(b"monde").digest() * 16384,
    "data/textures.bin": bytes(range(256)) * 4096,
    "LISEZMOI.txt": "Velmora, version de démonstration.\n".encode(),
}

NEWS = {
    "nouvelles": [
        {"date": "2026-12-10", "titre": "Bienvenue dans la démo", "texte": "Ce site de démonstration tourne sur votre machine.", "etiquette": "Démo"},
        {"date": "2026-12-01", "titre": "Lanceur 0.2.2", "texte": "Téléchargements reprenables et vérifiés, vérification rapide de l'installation."},
    ]
}


def sha(data):
    return hashlib.sha256(data).hexdigest()


def store(root, data):
    digest = sha(data)
    folder = os.path.join(root, "jeu", "objets", digest[:2])
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, digest), "wb") as f:
        f.write(data)
    return {"size": len(data), "sha256": digest}


def compact(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":")).encode()


def main(out):
    os.makedirs(os.path.join(out, "jeu"), exist_ok=True)
    pack_id = sha(b"velmora-demo-pack")
    entries = [dict(path=path, **store(out, data)) for path, data in GAME_FILES.items()]
    manifest = compact({"format": 1, "id": pack_id, "partial": False,
                        "settings": {"webp_quality": 90, "lossy": [], "brotli_quality": 9}, "files": entries})
    client = CLIENT.encode()
    release = {
        "format": 1,
        "version": "démo 1.0",
        "launcher": {"latest": "0.2.2", "minimum": "0.2.2", "download": "/lanceur.html"},
        "client": [dict(path="client.exe", **store(out, client))],
        "pack": {"id": pack_id, "manifest": store(out, manifest)},
    }
    with open(os.path.join(out, "jeu", "version.json"), "wb") as f:
        f.write(compact(release))
    with open(os.path.join(out, "nouvelles.json"), "wb") as f:
        f.write(compact(NEWS))
    config = {"api": {"accounts": [{"login": "demo", "password": "demo", "username": "Démo", "eclats": 1250}]}}
    with open(os.path.join(out, "config.json"), "wb") as f:
        f.write(compact(config))


if __name__ == "__main__":
    main(sys.argv[1])
