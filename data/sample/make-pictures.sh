#!/usr/bin/env bash
# Draws the sample book's pictures with ImageMagick and embeds them into
# ombrel-guide.fb2 (run from this folder after editing the book's text in
# ombrel-guide.src.fb2).
set -euo pipefail
convert -size 600x800 gradient:'#2b4a6f'-'#0e1a2b' -fill '#f3e9d2' -font DejaVu-Serif-Bold \
  -pointsize 72 -gravity north -annotate +0+180 'Ombrel' -pointsize 30 -font DejaVu-Serif \
  -annotate +0+290 "The reader's guide" -fill none -stroke '#f3e9d2' -strokewidth 4 \
  -draw "path 'M 150 560 Q 300 420 450 560'" -draw "line 300 490 300 680" \
  -draw "path 'M 300 680 Q 300 710 275 705'" cover.jpg
convert -size 240x120 xc:white -fill '#c8d8ec' -draw 'rectangle 10 10 110 110' -fill '#2b4a6f' \
  -draw 'rectangle 130 10 230 110' -fill black -font DejaVu-Sans -pointsize 14 \
  -draw "text 30 65 'page 1'" -fill white -draw "text 150 65 'page 2'" pages.png
convert -seed 7 -size 320x200 plasma:fractal -blur 0x2 -quality 85 landscape.jpg
python3 - <<'PY'
import base64, textwrap
src = open('ombrel-guide.src.fb2', encoding='utf-8').read()
def b64(name):
    return '\n'.join(textwrap.wrap(base64.b64encode(open(name, 'rb').read()).decode(), 76))
binaries = ''.join(
    f'<binary id="{name}" content-type="{ctype}">\n{b64(name)}\n</binary>\n'
    for name, ctype in [('cover.jpg', 'image/jpeg'), ('pages.png', 'image/png'),
                        ('landscape.jpg', 'image/jpeg')])
open('ombrel-guide.fb2', 'w', encoding='utf-8', newline='\n').write(
    src.replace('<!-- binaries -->\n', binaries))
PY
