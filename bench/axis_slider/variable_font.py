#!/usr/bin/env python3
"""Writes a small variable TrueType font with a weight axis (100 to 900, default 400) to the
given path: every glyph is a box that grows wider towards weight 900, so each step of the
weight slider changes the preview's outline and width."""
import sys
from pathlib import Path

from fontTools.fontBuilder import FontBuilder
from fontTools.ttLib.tables.TupleVariation import TupleVariation

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "fixtures"))
from box_glyphs import box_glyphs  # noqa: E402

CHARS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 .,äöüÄÖÜß"


def main(out):
    names, glyphs, metrics, cmap = box_glyphs(CHARS, 600)
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap(cmap)
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics(metrics)
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Bench Variable", "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=800, usWinDescent=200)
    fb.setupPost()
    fb.setupFvar(axes=[("wght", 100, 400, 900, "Weight")], instances=[])
    variations = {}
    for name in names:
        # Right edge and advance move 600 units right at weight 900; four phantom points last.
        filled = name == ".notdef" or cmap.get(32) != name
        deltas = [(0, 0), (0, 0), (600, 0), (600, 0)] if filled else []
        deltas += [(0, 0), (600, 0), (0, 0), (0, 0)]
        variations[name] = [TupleVariation({"wght": (0.0, 1.0, 1.0)}, deltas)]
    fb.setupGvar(variations)
    fb.save(out)


if __name__ == "__main__":
    main(sys.argv[1])
