#!/usr/bin/env python3
"""Writes the stand-in model mirror and the two edition manifests.

The files are made from a fixed seed, so every build produces the same bytes
and the same sha256 sums: make_mirror.py <resources folder>."""
import hashlib
import json
import os
import sys

ATTRIBUTION = "Built with Indic-Transcribe Flex from Vuduva AI / AI4Bharat."
LITE_ATTRIBUTION = ("Built with Zurize from Udgam Labs (Apache-2.0), based on Cactus Whistle "
                    "by Cactus Compute.")

# model key -> {file name: size in bytes}
MODELS = {
    "flex": {"model.safetensors": 3_000_000, "config.json": 2_000, "LICENSE.md": 1_000},
    "vuduva/flex": {"model.safetensors": 6_000_000, "config.json": 2_000, "LICENSE.md": 1_000},
    "lite": {"model.bin": 1_500_000, "LICENSE": 1_000, "NOTICE": 500},
    "cadence": {"punct.bin": 800_000},
    "lite-packs/hi": {"pack.bin": 300_000},
    "lite-packs/bn": {"pack.bin": 300_000},
    "gemma": {"gemma.gguf": 500_000},
}


def content(key, name, size):
    seed = hashlib.sha256(("%s/%s" % (key, name)).encode()).digest()
    out = bytearray()
    block = seed
    while len(out) < size:
        block = hashlib.sha256(block).digest()
        out += block * 64
    return bytes(out[:size])


def write_if_changed(path, data):
    if os.path.exists(path):
        with open(path, "rb") as handle:
            if handle.read() == data:
                return
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as handle:
        handle.write(data)


def main(resources):
    listing = {}
    for key, files in MODELS.items():
        entries = {}
        for name, size in files.items():
            data = content(key, name, size)
            write_if_changed(os.path.join(resources, "mirror", key, name), data)
            entries[name] = {"bytes": size, "sha256": hashlib.sha256(data).hexdigest()}
        listing[key] = entries
    pro = {
        "attribution": ATTRIBUTION,
        "license": {"url": "https://huggingface.co/vuduva-ai/indic-transcribe-flex/blob/main/LICENSE.md",
                    "files": ["Vuduva_AI_Open_Model_License.md", "indic-open-license.md"],
                    "summary": ["Indic Open Model License v1.0.",
                                "You may use the model for personal and commercial dictation.",
                                "Keep the licence files and the credit line with every copy."]},
        "files": listing["flex"],
        "vuduva_files": listing["vuduva/flex"],
        "punctuation_files": listing["cadence"],
        "gemma_files": listing["gemma"],
    }
    lite = {
        "attribution": LITE_ATTRIBUTION,
        "files": {k: v for k, v in listing["lite"].items() if k not in ("LICENSE", "NOTICE")},
        "license_files": {k: v for k, v in listing["lite"].items() if k in ("LICENSE", "NOTICE")},
        "packs": {lang: listing["lite-packs/" + lang] for lang in ("hi", "bn")},
    }
    # The catalogue the application lists: each language's name and files.
    lite["languages"] = {"ta": {"name": "Tamil", "files": lite["files"]},
                         "hi": {"name": "Hindi", "files": lite["packs"]["hi"]},
                         "bn": {"name": "Bengali", "files": lite["packs"]["bn"]}}
    write_if_changed(os.path.join(resources, "setup", "mirror-manifest.json"),
                     (json.dumps(pro, indent=2, sort_keys=True) + "\n").encode())
    write_if_changed(os.path.join(resources, "engine", "roveri-duzi-manifest.json"),
                     (json.dumps(lite, indent=2, sort_keys=True) + "\n").encode())


if __name__ == "__main__":
    main(sys.argv[1])
