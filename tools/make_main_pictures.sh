#!/usr/bin/env bash
# Draws the main window's pictures (our own), in the kinds and sizes its layout
# uses. The output is committed; run again after changing a picture here.
# Picture buttons get four faces: normal, mouse over, pressed, disabled.
set -euo pipefail
out="$(cd "$(dirname "$0")/.." && pwd)/layouts/pictures"
mkdir -p "$out"
font=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# Small files: no metadata, no embedded colour profile.
jpg() { convert "$1" -strip -quality 88 "$2"; }
c() { convert "$@"; }
# BMP3 is the plain Windows bitmap (24 bits, no alpha).
bmp() { local src=$1 dst=$2; convert "$src" -strip -alpha off -type TrueColor "BMP3:$dst"; }

# Four faces of a picture button from one drawn face ($1, any format) into $2_1..4.$3.
faces() {
  local src=$1 base=$2 ext=$3 n=1 f
  for f in "" "-modulate 118,100,100" "-modulate 82,100,100 -roll +1+1" "-colorspace Gray -modulate 120,100,100"; do
    # shellcheck disable=SC2086
    convert "$src" $f -strip -alpha off "$tmp/face.png"
    if [ "$ext" = bmp ]; then bmp "$tmp/face.png" "$out/${base}_$n.bmp"; else convert "$tmp/face.png" -quality 88 "$out/${base}_$n.jpg"; fi
    n=$((n + 1))
  done
}

# --- Account and level area ---
# Avatar 64x65: head and shoulders.
c -size 64x65 gradient:'#e8f0fb-#b9cce8' -fill '#5a7fb5' -draw 'circle 32,24 32,12' \
  -draw 'ellipse 32,62 24,18 180,360' -fill none -stroke '#3d5f91' -draw 'rectangle 0,0 63,64' "$tmp/avatar.png"
jpg "$tmp/avatar.png" "$out/main_avatar.jpg"

# Level badges 1..10, progressive JPEG 48x23.
for n in $(seq 1 10); do
  c -size 48x23 gradient:'#ffe27a-#e59a1c' -fill none -stroke '#9a5b00' -draw 'roundrectangle 0,0 47,22 5,5' \
    -stroke none -fill '#7a2e00' -font "$font" -pointsize 13 -gravity center -annotate +0+0 "Lv$n" "$tmp/badge.png"
  convert "$tmp/badge.png" -strip -interlace JPEG -quality 88 "$out/main_badge_$n.jpg"
done

# --- Left panel: search button 22x22 (magnifier) ---
c -size 22x22 gradient:'#f4f8fd-#c9d9ef' -fill none -stroke '#2d5d9f' -strokewidth 2 \
  -draw 'circle 9,9 9,4' -strokewidth 3 -draw 'line 13,13 18,18' "$tmp/search.png"
faces "$tmp/search.png" main_search bmp

# --- Player page ---
# Header strip 624x26 (also the chat header) and the header buttons' face 56x26.
c -size 624x26 gradient:'#3e74c2-#1d3f73' "$tmp/header.png"
jpg "$tmp/header.png" "$out/main_header_strip.jpg"
c -size 56x26 gradient:'#5b8fd8-#244a85' -fill none -stroke '#9fc0ee' -draw 'roundrectangle 1,1 54,24 4,4' "$tmp/hbtn.png"
jpg "$tmp/hbtn.png" "$out/main_header_button.jpg"

# Idle picture 400x300: a television and the product name, kept in the top 232 rows
# that its 408x232 box shows.
c -size 400x300 gradient:'#15294a-#050b16' \
  -fill '#2a4c80' -stroke '#7fa7e0' -strokewidth 4 -draw 'roundrectangle 120,40 280,140 10,10' \
  -stroke '#7fa7e0' -strokewidth 4 -draw 'line 170,150 230,150' -draw 'line 185,12 200,38' -draw 'line 215,12 200,38' \
  -stroke none -fill '#cfe0fa' -draw 'polygon 185,66 185,114 226,90' \
  -font "$font" -pointsize 26 -gravity north -annotate +0+160 'ZOLVA网络电视' \
  -fill '#8aa6cf' -pointsize 14 -annotate +0+200 '请在左侧选择频道' "$tmp/idle.png"
jpg "$tmp/idle.png" "$out/main_idle.jpg"

# Player bar, 28 pixels high: ends, buttons, status background, sound icons.
bar='gradient:#4a4f57-#1b1d21'
c -size 7x28 "$bar" -fill '#6b717b' -draw 'line 0,0 0,27' "$tmp/l.png";  bmp "$tmp/l.png" "$out/main_bar_left.bmp"
c -size 7x28 "$bar" -fill '#6b717b' -draw 'line 6,0 6,27' "$tmp/r.png";  bmp "$tmp/r.png" "$out/main_bar_right.bmp"
c -size 10x28 gradient:'#2a2d33-#101114' "$tmp/s.png"; bmp "$tmp/s.png" "$out/main_bar_status.bmp"
c -size 43x28 "$bar" -fill '#e6e9ee' -draw 'polygon 6,9 6,19 13,14' \
  -font "$font" -pointsize 12 -annotate +16+19 '打开' "$tmp/o.png"; bmp "$tmp/o.png" "$out/main_bar_open.bmp"
c -size 26x28 "$bar" -fill '#e6e9ee' -draw 'rectangle 8,9 17,18' "$tmp/st.png"; bmp "$tmp/st.png" "$out/main_bar_stop.bmp"
c -size 28x28 "$bar" -fill none -stroke '#e6e9ee' -strokewidth 2 \
  -draw 'polyline 6,11 6,6 11,6' -draw 'polyline 17,6 22,6 22,11' -draw 'polyline 22,17 22,22 17,22' -draw 'polyline 11,22 6,22 6,17' \
  "$tmp/fs.png"; bmp "$tmp/fs.png" "$out/main_bar_full_screen.bmp"
# The icon is 12 pixels wide: speaker and wave stay inside it, clear of the edge.
speaker='polygon 1,12 3,12 6,9 6,19 3,16 1,16'
c -size 12x28 "$bar" -fill '#e6e9ee' -draw "$speaker" -fill none -stroke '#e6e9ee' -draw 'arc 3,10 9,18 -60,60' "$tmp/on.png"
bmp "$tmp/on.png" "$out/main_bar_sound_on.bmp"
c -size 12x28 "$bar" -fill '#e6e9ee' -draw "$speaker" -fill none -stroke '#ff5a4f' -draw 'line 1,9 10,19' -draw 'line 10,9 1,19' "$tmp/mu.png"
bmp "$tmp/mu.png" "$out/main_bar_muted.bmp"

# --- Chat page ---
# Toolbar background 48x24 (also 背景条); the toolbar's buttons carry one character each.
c -size 48x24 gradient:'#eef3fa-#c3d3ea' "$tmp/tb.png"; jpg "$tmp/tb.png" "$out/main_chat_toolbar.jpg"
chat_button() {  # name width glyph
  c -size "$2x19" gradient:'#fdfefe-#d3e0f2' -fill none -stroke '#7d9cc8' -draw "roundrectangle 0,0 $(($2 - 1)),18 3,3" \
    -stroke none -fill '#23487e' -font "$font" -pointsize 12 -gravity center -annotate +0+0 "$3" "$tmp/cb.png"
  bmp "$tmp/cb.png" "$out/main_chat_$1.bmp"
}
chat_button home 22 '主'
chat_button send 22 '发'
chat_button lock 19 '锁'
chat_button unlock 22 '解'
chat_button clear 22 '清'
chat_button user 22 '用'
chat_button report 22 '投'

# --- Notice strip ---
c -size 912x26 gradient:'#dbe6f5-#a9c0e0' -fill '#8ba6cc' -draw 'line 0,0 911,0' "$tmp/ns.png"
jpg "$tmp/ns.png" "$out/main_notice_strip.jpg"
c -size 10x18 xc:'#f6f9fd' -fill '#c5d4ea' -draw 'line 0,0 9,0' -draw 'line 0,17 9,17' "$tmp/tk.png"
jpg "$tmp/tk.png" "$out/main_ticker_back.jpg"

# --- Bottom strip 839x570 ---
# Kept to an 8-bit run-length BMP: as 32 bits per pixel it would be 1.9 MB, and only
# its top 24 rows are ever in view.
c -size 839x570 gradient:'#a9c0e0-#6f8fbd' -fill '#8ba6cc' -draw 'line 0,0 838,0' \
  -dither None -colors 64 "$tmp/strip.png"
convert "$tmp/strip.png" -strip -type Palette -compress RLE "BMP3:$out/main_strip.bmp"

# Strip buttons: menu 26x22, minimise / full screen / close 20x18, play a file 41x24 (JPEG faces).
c -size 26x22 gradient:'#5b8fd8-#244a85' -fill '#ffffff' \
  -draw 'rectangle 6,6 19,7' -draw 'rectangle 6,10 19,11' -draw 'rectangle 6,14 19,15' "$tmp/m.png"
faces "$tmp/m.png" main_strip_menu jpg
c -size 20x18 gradient:'#5b8fd8-#244a85' -fill '#ffffff' -draw 'rectangle 5,11 14,12' "$tmp/mi.png"
faces "$tmp/mi.png" main_strip_minimise jpg
c -size 20x18 gradient:'#5b8fd8-#244a85' -fill none -stroke '#ffffff' -draw 'rectangle 5,4 14,13' "$tmp/fu.png"
faces "$tmp/fu.png" main_strip_full_screen jpg
c -size 20x18 gradient:'#e0675a-#a3281c' -stroke '#ffffff' -strokewidth 2 -draw 'line 6,5 13,12' -draw 'line 13,5 6,12' "$tmp/cl.png"
faces "$tmp/cl.png" main_strip_close jpg
c -size 41x24 gradient:'#5b8fd8-#244a85' -fill '#ffffff' -draw 'polygon 15,6 15,18 27,12' "$tmp/pl.png"
faces "$tmp/pl.png" main_strip_play jpg

# Panel 255x31 behind 超级按钮6, clock background 94x16, recording buttons' two faces 70x24,
# the face of the hidden "super button with a picture" buttons 69x21.
c -size 255x31 gradient:'#c9d8ee-#93acd3' "$tmp/p4.png"; bmp "$tmp/p4.png" "$out/main_strip_panel.bmp"
c -size 94x16 gradient:'#f2f6fb-#cfdcee' "$tmp/ck.png"; bmp "$tmp/ck.png" "$out/main_clock_back.bmp"
c -size 70x24 gradient:'#f6f9fd-#c3d3ea' -fill none -stroke '#6d8fc0' -draw 'roundrectangle 0,0 69,23 4,4' "$tmp/r1.png"
jpg "$tmp/r1.png" "$out/main_record_1.jpg"
c -size 70x24 gradient:'#c3d3ea-#f6f9fd' -fill none -stroke '#4a6fa5' -draw 'roundrectangle 0,0 69,23 4,4' "$tmp/r2.png"
jpg "$tmp/r2.png" "$out/main_record_2.jpg"
c -size 69x21 gradient:'#f6f9fd-#c3d3ea' -fill none -stroke '#6d8fc0' -draw 'roundrectangle 0,0 68,20 4,4' "$tmp/bf.png"
jpg "$tmp/bf.png" "$out/main_button_face.jpg"

# --- Hidden panel 755x69 and its stop / sound icons ---
c -size 755x69 gradient:'#3a3f47-#15171a' "$tmp/pn.png"; jpg "$tmp/pn.png" "$out/main_panel.jpg"
c -size 35x35 gradient:'#4a4f57-#1b1d21' -fill '#e6e9ee' -draw 'rectangle 11,11 23,23' "$tmp/ps.png"
bmp "$tmp/ps.png" "$out/main_panel_stop.bmp"
c -size 24x24 gradient:'#4a4f57-#1b1d21' -fill '#e6e9ee' -draw 'polygon 4,9 8,9 13,4 13,20 8,15 4,15' \
  -fill none -stroke '#e6e9ee' -draw 'arc 11,7 20,17 -60,60' "$tmp/pon.png"
bmp "$tmp/pon.png" "$out/main_panel_sound_on.bmp"
c -size 24x24 gradient:'#4a4f57-#1b1d21' -fill '#e6e9ee' -draw 'polygon 4,9 8,9 13,4 13,20 8,15 4,15' \
  -fill none -stroke '#ff5a4f' -strokewidth 2 -draw 'line 15,8 21,16' -draw 'line 21,8 15,16' "$tmp/pmu.png"
bmp "$tmp/pmu.png" "$out/main_panel_muted.bmp"

# --- Tray icon: seven 32-bit images, 16 to 128 pixels square ---
c -size 128x128 xc:none -fill '#2a5fb0' -stroke '#ffffff' -strokewidth 6 -draw 'roundrectangle 6,18 122,98 14,14' \
  -stroke none -fill '#ffffff' -draw 'polygon 50,38 50,80 86,59' -fill '#2a5fb0' -draw 'rectangle 40,104 88,116' \
  -define icon:auto-resize=128,96,72,64,48,32,16 "$out/main_tray_icon.ico"
