#!/usr/bin/env bash
# Draws the pictures of the update windows (upgrade, channel-database update, plugin
# download), our own, in the kinds and sizes their layouts use. The output is
# committed; run again after changing a picture here.
set -euo pipefail
out="$(cd "$(dirname "$0")/.." && pwd)/layouts/pictures"
mkdir -p "$out"
font=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
jpg() { convert "$1" -strip -quality 88 "$2"; }

# Upgrade window: the tips' strip 363x24, the hidden panel 326x435 and its 60x60 picture.
convert -size 363x24 gradient:'#dfeefa-#a9cbe8' "$tmp/strip.png"; jpg "$tmp/strip.png" "$out/upgrade_ticker_strip.jpg"
convert -size 326x435 gradient:'#f4f8fc-#c9dcee' -fill '#2d6aa3' -draw 'rectangle 0,0 325,22' "$tmp/panel.png"
jpg "$tmp/panel.png" "$out/upgrade_panel.jpg"
convert -size 60x60 xc:'#e8f1fa' -fill '#2d6aa3' -draw 'circle 30,30 30,6' -fill white -draw 'polygon 30,14 44,32 35,32 35,46 25,46 25,32 16,32' \
  "$tmp/arrow.png"; jpg "$tmp/arrow.png" "$out/upgrade_arrow.jpg"
# Close face 13x13 (upgrade and database windows).
convert -size 13x13 xc:'#c0392b' -stroke white -strokewidth 2 -draw 'line 3,3 9,9' -draw 'line 9,3 3,9' -strip "$out/update_close.bmp"
# Tray icon of the upgrade window: 16x16, 32-bit colour with alpha.
convert -size 16x16 xc:none -fill '#2d8a3e' -draw 'circle 8,8 8,1' -fill white -draw 'polygon 8,3 13,8 10,8 10,13 6,13 6,8 3,8' \
  -define icon:auto-resize=16 "$out/upgrade_tray_icon.ico"

# Database window: the hidden panel 323x239, its strip 152x24 and the bar 149x14 (animated GIFs).
convert -size 323x239 gradient:'#f4f8fc-#c9dcee' "$tmp/db.png"; jpg "$tmp/db.png" "$out/database_panel.jpg"
convert -delay 20 -size 149x14 xc:'#dde8f3' \( -size 149x14 xc:'#dde8f3' -fill '#2d6aa3' -draw 'rectangle 0,3 50,10' \) \
  \( -size 149x14 xc:'#dde8f3' -fill '#2d6aa3' -draw 'rectangle 50,3 100,10' \) \
  \( -size 149x14 xc:'#dde8f3' -fill '#2d6aa3' -draw 'rectangle 98,3 148,10' \) -loop 0 "$out/database_busy.gif"
convert -delay 25 -size 152x24 xc:'#dde8f3' \( -size 152x24 xc:'#c5d8ea' \) -loop 0 "$out/database_strip.gif"

# Plugin window: the banner 336x80 (GIF) and the two button faces 69x21.
convert -size 336x80 gradient:'#1f5f99-#5aa0d8' -font "$font" -pointsize 22 -fill white -gravity west \
  -annotate +16+0 '快播插件下载' "$out/plugin_banner.gif"
for name in download cancel; do
  convert -size 69x21 gradient:'#fdfdfd-#c8d9ea' -fill none -stroke '#6d8fb3' -draw 'rectangle 0,0 68,20' \
    -strip -alpha off "$tmp/face.png"; jpg "$tmp/face.png" "$out/plugin_button_$name.jpg"
done
