#!/usr/bin/python3
"""Draws the application's art as SVG and writes the "Benzin" web fonts.

Called by make_art.sh, which rasterises the SVG files. Every output is deterministic, so a rerun
on the same packages reproduces the committed files byte for byte.

    make_art.py <font folder> <work folder> <repository root>
"""

import os
import sys

from fontTools.pens.boundsPen import BoundsPen
from fontTools.pens.svgPathPen import SVGPathPen
from fontTools.pens.transformPen import TransformPen
from fontTools.ttLib import TTFont

REGULAR = "LeagueSpartan-Regular.otf"
HEAVY = "LeagueSpartan-ExtraBold.otf"
DISPLAY = "LeagueSpartan-Black.otf"

DARK = "#1C1C1E"
LIGHT_PURPLE = "#D4B5FE"
PURPLE = "#B48AF7"


def layout(font, text, tracking=0, kerning=None):
    """Glyph outlines of `text` in font units (y up), side by side; returns (paths, bbox)."""
    glyphs = font.getGlyphSet()
    cmap = font.getBestCmap()
    hmtx = font["hmtx"]
    kerning = kerning or {}
    x = 0
    placed = []
    for i, ch in enumerate(text):
        name = cmap[ord(ch)]
        if i > 0:
            x += kerning.get(text[i - 1 : i + 1], 0)
        placed.append((name, x))
        x += hmtx[name][0] + tracking
    # Bounds of the ink, not of the advances, so that centring is optical.
    xmin = ymin = float("inf")
    xmax = ymax = float("-inf")
    for name, dx in placed:
        pen = BoundsPen(glyphs)
        glyphs[name].draw(pen)
        if pen.bounds:
            a, b, c, d = pen.bounds
            xmin, ymin = min(xmin, a + dx), min(ymin, b)
            xmax, ymax = max(xmax, c + dx), max(ymax, d)
    return glyphs, placed, (xmin, ymin, xmax, ymax)


def text_path(font, text, box, tracking=0, kerning=None):
    """One SVG path drawing `text` fitted into box = (x, y, width, height), centred."""
    glyphs, placed, (xmin, ymin, xmax, ymax) = layout(font, text, tracking, kerning)
    bx, by, bw, bh = box
    scale = min(bw / (xmax - xmin), bh / (ymax - ymin))
    ox = bx + (bw - (xmax - xmin) * scale) / 2 - xmin * scale
    oy = by + (bh - (ymax - ymin) * scale) / 2 + ymax * scale
    pen = SVGPathPen(glyphs, ntos=lambda v: ("%.2f" % v).rstrip("0").rstrip("."))
    for name, dx in placed:
        glyphs[name].draw(TransformPen(pen, (scale, 0, 0, -scale, ox + dx * scale, oy)))
    return pen.getCommands()


def svg(width, height, body):
    return (
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
        f'viewBox="0 0 {width} {height}">\n{body}\n</svg>\n'
    )


def word_mark(fonts):
    # Generous tracking keeps the capitals apart at 11 px without any kerning table.
    d = text_path(fonts[DISPLAY], "KORVANTA", (2, 12, 396, 57), tracking=90, kerning={"AV": -60, "VA": -60})
    return svg(400, 81, f'<path fill="#fff" d="{d}"/>')


def symbol():
    # A forward-leaning "K" (stem and chevron) followed by three bars that narrow and fade:
    # drawn upright, then sheared by one lean so that every edge is parallel.
    h = 64
    lean = 20  # horizontal shift from bottom to top
    margin = 3

    def shear(pts):
        return [(margin + x + lean * (h - y) / h, y) for x, y in pts]

    def bar(x, w):
        return [(x, 0), (x + w, 0), (x + w, h), (x, h)]

    parts = [
        (bar(0, 24), 1.0),
        ([(30, 32), (64, 0), (94, 0), (60, 32), (94, 64), (64, 64)], 1.0),
    ]
    x = 112
    for w, opacity in ((52, 1.0), (40, 0.7), (28, 0.42)):
        parts.append((bar(x, w), opacity))
        x += w + 14
    body = []
    for pts, opacity in parts:
        d = "M" + " L".join(f"{px:g},{py:g}" for px, py in shear(pts)) + " Z"
        attr = "" if opacity == 1.0 else f' fill-opacity="{opacity}"'
        body.append(f'<path fill="#fff"{attr} d="{d}"/>')
    return svg(291, 64, "\n".join(body))


def app_icon(fonts):
    d = text_path(fonts[DISPLAY], "Vf", (104, 132, 304, 248), kerning={"Vf": -70})
    return svg(
        512,
        512,
        f"""<defs>
<linearGradient id="ink" x1="0" y1="0" x2="1" y2="1">
<stop offset="0" stop-color="{LIGHT_PURPLE}"/><stop offset="1" stop-color="{PURPLE}"/>
</linearGradient>
<radialGradient id="glow" cx="0.3" cy="0.2" r="0.9">
<stop offset="0" stop-color="#8567ab" stop-opacity="0.28"/>
<stop offset="1" stop-color="#8567ab" stop-opacity="0"/>
</radialGradient>
</defs>
<rect width="512" height="512" rx="112" fill="{DARK}"/>
<rect width="512" height="512" rx="112" fill="url(#glow)"/>
<rect x="1.5" y="1.5" width="509" height="509" rx="110.5" fill="none" stroke="#fff" stroke-opacity="0.08" stroke-width="3"/>
<path fill="url(#ink)" d="{d}"/>""",
    )


def benzin(source, weight, style, out):
    """Writes `source` as WOFF 1.0 under the family name "Benzin"."""
    font = TTFont(source, recalcTimestamp=False)
    full = "Benzin" if style == "Regular" else f"Benzin {style}"
    ps = f"Benzin-{style}"
    version = font["head"].fontRevision
    names = font["name"]
    for nid in (1, 2, 3, 4, 6, 16, 17):
        names.removeNames(nameID=nid)
    legacy_family = "Benzin" if style == "Regular" else full
    for nid, value in (
        (1, legacy_family),
        (2, "Regular"),
        (3, f"{version:.3f};VELKIN;{ps}"),
        (4, full if style != "Regular" else "Benzin Regular"),
        (6, ps),
        (10, "Benzin is League Spartan by The League of Moveable Type, renamed; SIL Open Font License 1.1."),
    ):
        names.setName(value, nid, 3, 1, 0x409)
    if style != "Regular":
        names.setName("Benzin", 16, 3, 1, 0x409)
        names.setName(style, 17, 3, 1, 0x409)
    font["OS/2"].usWeightClass = weight
    cff = font["CFF "].cff
    top = cff.topDictIndex[0]
    top.FamilyName = "Benzin"
    top.FullName = full if style != "Regular" else "Benzin Regular"
    cff.fontNames[0] = ps
    font.flavor = "woff"
    font.save(out, reorderTables=True)


def main():
    font_dir, work, root = sys.argv[1:4]
    fonts = {n: TTFont(os.path.join(font_dir, n), lazy=True) for n in (DISPLAY,)}
    for name, text in (
        ("logo-word-white.svg", word_mark(fonts)),
        ("logo-mark-white.svg", symbol()),
        ("velkin-fonts.svg", app_icon(fonts)),
    ):
        with open(os.path.join(work, name), "w", encoding="utf-8") as f:
            f.write(text)
    assets = os.path.join(root, "dist", "assets")
    benzin(os.path.join(font_dir, REGULAR), 400, "Regular", os.path.join(assets, "benzin-400.woff"))
    benzin(os.path.join(font_dir, HEAVY), 800, "ExtraBold", os.path.join(assets, "benzin-800.woff"))


if __name__ == "__main__":
    main()
