#!/usr/bin/env bash
# Makes the application's art from Debian packages and writes it into the tree:
#   dist/assets/logo-word-white.png, logo-mark-white.png   white word mark and symbol
#   dist/assets/appicons/velkin-fonts-{180,512}.png         app icon
#   icons/velkin-fonts.{png,svg}                            window/executable icon
#   dist/assets/benzin-{400,800}.woff, benzin-LICENSE.txt   "Benzin" = League Spartan, renamed
# Needs: fonts-league-spartan python3-fonttools librsvg2-bin (scripts/install.sh, DEB_ART).
# The outputs are committed; rerun only when the art changes.
set -euo pipefail
cd "$(dirname "$0")/.."

FONT_DIR=/usr/share/fonts/opentype/league-spartan
FONT_COPYRIGHT=/usr/share/doc/fonts-league-spartan/copyright
for f in "$FONT_DIR/LeagueSpartan-Regular.otf" "$FONT_DIR/LeagueSpartan-ExtraBold.otf" \
         "$FONT_DIR/LeagueSpartan-Black.otf" "$FONT_COPYRIGHT"; do
  [ -f "$f" ] || { echo "make_art: missing $f (apt-get install fonts-league-spartan)" >&2; exit 1; }
done
command -v rsvg-convert >/dev/null || { echo "make_art: rsvg-convert missing (librsvg2-bin)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p dist/assets/appicons icons

/usr/bin/python3 tools/make_art.py "$FONT_DIR" "$work" .

rsvg-convert -w 400 -h 81 -o dist/assets/logo-word-white.png "$work/logo-word-white.svg"
rsvg-convert -w 291 -h 64 -o dist/assets/logo-mark-white.png "$work/logo-mark-white.svg"
rsvg-convert -w 512 -h 512 -o dist/assets/appicons/velkin-fonts-512.png "$work/velkin-fonts.svg"
rsvg-convert -w 180 -h 180 -o dist/assets/appicons/velkin-fonts-180.png "$work/velkin-fonts.svg"
cp dist/assets/appicons/velkin-fonts-512.png icons/velkin-fonts.png
cp "$work/velkin-fonts.svg" icons/velkin-fonts.svg

# The font's licence travels with the fonts: the copyright lines and the OFL text from the
# package's copyright file (its "Files: *" paragraph), with Debian's continuation markup undone.
{
  echo "Benzin (benzin-400.woff, benzin-800.woff) is League Spartan Regular and ExtraBold,"
  echo "renamed, by The League of Moveable Type (https://github.com/theleagueof/league-spartan)."
  echo
  awk '
    /^Files: \*$/ { inside = 1; next }
    inside && /^Files:/ { exit }
    inside && /^Copyright: / { sub(/^Copyright: /, ""); print "Copyright " $0; next }
    inside && /^License:/ { print ""; next }
    inside && /^ +[0-9]/ && !lic { sub(/^ +/, ""); print "Copyright " $0; next }
    inside && /^ \.$/ { print ""; lic = 1; next }
    inside && /^ / { sub(/^ /, ""); print; lic = 1; next }
  ' "$FONT_COPYRIGHT"
} > dist/assets/benzin-LICENSE.txt

echo "make_art: done"
