#!/usr/bin/python3
"""Builds the embedded fonts and pictures from the pinned npm tarballs and our own SVG sources.

build_assets.py --pins FILE --cache DIR --sources DIR --out DIR

Fonts: the variable fonts are decompressed (woff2_decompress), instanced at the faces' fixed
coordinates (fontTools varLib.instancer), Archivo's per-script pieces merged, and each result's
version checked. Marks: the service marks get a white fill. App pictures and the brand mark: our SVG
sources rendered to 128 x 128 RGBA PNGs (rsvg-convert); the wordmark's two variants at four times
the 134.56204 by 14 point box they are drawn in.
"""
import argparse
import hashlib
import io
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile

from fontTools import merge
from fontTools.ttLib import TTFont
from fontTools.varLib import instancer

# Face name -> (package, members, coordinates, expected version text)
ARCHIVO_PIECES = [f"package/files/archivo-{s}-wdth-normal.woff2" for s in ("latin", "latin-ext", "vietnamese")]
INTER = ["package/variable/InterVariable.woff2"]
GEIST_MONO = ["package/dist/fonts/geist-mono/GeistMono-Variable.woff2"]
FACES = {
    "Inter": ("inter-ui", INTER, {"wght": 400, "opsz": 14}, "Version 4.001"),
    "Inter-Medium": ("inter-ui", INTER, {"wght": 500, "opsz": 14}, "Version 4.001"),
    "Inter-SemiBold": ("inter-ui", INTER, {"wght": 600, "opsz": 14}, "Version 4.001"),
    "Archivo-Display": ("@fontsource-variable/archivo", ARCHIVO_PIECES, {"wght": 620, "wdth": 118}, "Version 2.001"),
    "GeistMono": ("geist", GEIST_MONO, {"wght": 400}, "Version 1.700"),
    "GeistMono-Medium": ("geist", GEIST_MONO, {"wght": 500}, "Version 1.700"),
    "GeistMono-Bold": ("geist", GEIST_MONO, {"wght": 700}, "Version 1.700"),
}

SIMPLE_ICONS = {"x.svg": "x", "youtube.svg": "youtube", "discord.svg": "discord", "tiktok.svg": "tiktok",
                "github.svg": "github", "instagram.svg": "instagram"}
APPS = ["orvo", "benlo", "castren", "wefta"]
# Brand picture -> (source, width, height)
BRAND = {"mark.png": ("mark.svg", 128, 128),
         "wordmark-dark.png": ("wordmark-dark.svg", 538, 56),
         "wordmark-white.png": ("wordmark-white.svg", 538, 56)}


def read_pins(path):
    pins = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            name, version, _integrity = line.split()
            pins[name] = version
    return pins


def tarball(cache, pins, name):
    path = os.path.join(cache, f"{name.lstrip('@').replace('/', '-')}-{pins[name]}.tgz")
    if not os.path.isfile(path):
        sys.exit(f"{path} is missing: run scripts/setup, which fetches the pinned npm packages")
    return path


def member(cache, pins, name, inner):
    with tarfile.open(tarball(cache, pins, name), "r:gz") as tar:
        f = tar.extractfile(inner)
        if f is None:
            sys.exit(f"{inner} is not a file in {name}")
        return f.read()


def decompressed_font(data, tmp):
    if data[:4] != b"wOF2":
        return TTFont(io.BytesIO(data))
    src = os.path.join(tmp, "piece.woff2")
    with open(src, "wb") as f:
        f.write(data)
    subprocess.run(["woff2_decompress", src], check=True, stdout=subprocess.DEVNULL)
    return TTFont(os.path.join(tmp, "piece.ttf"))


def version_of(font):
    return font["name"].getDebugName(5) or ""


def build_face(face, cache, pins, out, tmp):
    package, members, coords, want = FACES[face]
    pieces = []
    for i, inner in enumerate(members):
        font = decompressed_font(member(cache, pins, package, inner), tmp)
        if not version_of(font).startswith(want):
            sys.exit(f"{package} {inner}: version {version_of(font)!r}, expected {want!r}")
        static = instancer.instantiateVariableFont(font, coords)
        piece = os.path.join(tmp, f"{face}-{i}.ttf")
        static.save(piece)
        pieces.append(piece)
    target = os.path.join(out, "fonts", f"{face}.ttf")
    if len(pieces) == 1:
        shutil.copyfile(pieces[0], target)
    else:
        merged = merge.Merger().merge(pieces)
        merged.save(target)
    check = TTFont(target)
    if not version_of(check).startswith(want) or "fvar" in check:
        sys.exit(f"{target}: not a static instance of {want}")


def white_svg(svg):
    svg = re.sub(r"<title>.*?</title>", "", svg)
    return svg.replace("<svg ", '<svg fill="#ffffff" ', 1)


def build_marks(cache, pins, out):
    folder = os.path.join(out, "social")
    for file, icon in SIMPLE_ICONS.items():
        svg = member(cache, pins, "simple-icons", f"package/icons/{icon}.svg").decode("utf-8")
        write_text(os.path.join(folder, file), white_svg(svg))
    js = member(cache, pins, "@fortawesome/free-brands-svg-icons", "package/faLinkedin.js").decode("utf-8")
    path = re.search(r"var svgPathData = '([^']+)'", js)
    width = re.search(r"var width = (\d+);", js)
    if not path or not width or width.group(1) != "448":
        sys.exit("faLinkedin.js: no 448-unit-wide path")
    write_text(os.path.join(folder, "linkedin.svg"),
               '<svg xmlns="http://www.w3.org/2000/svg" viewBox="-32 0 512 512">'
               f'<path fill="#ffffff" d="{path.group(1)}"/></svg>')
    globe = member(cache, pins, "lucide-static", "package/icons/globe.svg").decode("utf-8")
    globe = re.sub(r"<!--.*?-->\s*", "", globe, flags=re.S).replace("currentColor", "#ffffff")
    write_text(os.path.join(folder, "globe.svg"), globe)


def render(source, width, height, target):
    subprocess.run(["rsvg-convert", "--width", str(width), "--height", str(height), "--format", "png",
                    "--output", target, source], check=True)


def build_pictures(sources, brand, out):
    for app in APPS:
        render(os.path.join(sources, f"{app}.svg"), 128, 128, os.path.join(out, "app-icons", f"{app}.png"))
    for target, (source, width, height) in BRAND.items():
        render(os.path.join(brand, source), width, height, os.path.join(out, "brand", target))


def build_fonts(cache, pins, pins_path, out):
    """Instancing takes minutes, so the built faces are kept in the npm cache, keyed by what makes
    them: this script, the pins and the fontTools version."""
    import fontTools
    key = hashlib.sha256()
    for path in (os.path.abspath(__file__), pins_path):
        with open(path, "rb") as f:
            key.update(f.read())
    key.update(fontTools.version.encode())
    kept = os.path.join(cache, "built-fonts", key.hexdigest()[:32])
    names = [f"{face}.ttf" for face in FACES]
    if not all(os.path.isfile(os.path.join(kept, n)) for n in names):
        os.makedirs(os.path.dirname(kept), exist_ok=True)
        with tempfile.TemporaryDirectory(dir=os.path.dirname(kept)) as tmp:
            staged = os.path.join(tmp, "faces")
            os.makedirs(os.path.join(staged, "fonts"))
            for face in FACES:
                build_face(face, cache, pins, staged, tmp)
            shutil.rmtree(kept, ignore_errors=True)
            os.replace(os.path.join(staged, "fonts"), kept)
    for n in names:
        shutil.copyfile(os.path.join(kept, n), os.path.join(out, "fonts", n))


def write_text(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--pins", required=True)
    ap.add_argument("--cache", required=True)
    ap.add_argument("--sources", required=True)
    ap.add_argument("--brand", required=True)
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    pins = read_pins(args.pins)
    for sub in ("fonts", "social", "app-icons", "brand"):
        os.makedirs(os.path.join(args.out, sub), exist_ok=True)
    build_fonts(args.cache, pins, args.pins, args.out)
    build_marks(args.cache, pins, args.out)
    build_pictures(args.sources, args.brand, args.out)


if __name__ == "__main__":
    main()
