#!/usr/bin/env bash
# Draws the layouts' pictures (our own, in the kinds and sizes the windows use).
# The output is committed; run again after changing a picture here.
set -euo pipefail
out="$(cd "$(dirname "$0")/.." && pwd)/layouts/pictures"
mkdir -p "$out"
font=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
c() { convert "$@"; }

# Login window: link icons 20x21, ticker strip backgrounds.
c -size 20x21 xc:none -fill '#3a7bd5' -draw 'circle 10,7 10,3' -draw 'roundrectangle 3,12 17,20 4,4' "$out/login_icon_register.png"
c -size 20x21 xc:none -fill '#d5a13a' -draw 'circle 7,8 7,3' -fill none -stroke '#d5a13a' -strokewidth 2 -draw 'line 10,10 17,17' -draw 'line 14,14 17,11' "$out/login_icon_password.png"
c -size 20x21 xc:none -fill '#c0392b' -draw 'rectangle 4,6 16,19' -fill '#e74c3c' -draw 'rectangle 2,3 18,6' "$out/login_icon_clear.png"
c -size 240x26 gradient:'#dfe9f5-#b8cde6' "$out/login_ticker_strip.png"
c -size 222x18 xc:'#f4f8fc' "$out/login_ticker_inner.png"
