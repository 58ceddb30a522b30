#!/usr/bin/env bash
# Draws the pictures of the video-on-demand, welcome, cinema and web pop-up windows
# (our own), in the kinds and sizes their layouts use. The output is committed; run
# again after changing a picture here.
set -euo pipefail
out="$(cd "$(dirname "$0")/.." && pwd)/layouts/pictures"
mkdir -p "$out"
font=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
jpg() { convert "$1" -strip -quality 88 "$2"; }

# --- Video on demand: 752x502 background with frame, title bar and logo; the divider line.
convert -size 752x502 gradient:'#1d3557-#0b1526' \
  -fill '#27476f' -draw 'rectangle 0,0 751,29' \
  -fill none -stroke '#6f93c4' -strokewidth 2 -draw 'rectangle 1,1 750,500' \
  -stroke none -fill '#ffd166' -draw 'circle 16,15 16,6' \
  -fill white -font "$font" -pointsize 13 -annotate +32+20 'ZOLVA网络电视(VOD点播)' \
  -fill '#0b1526' -draw 'rectangle 4,34 488,453' \
  -fill '#9fb6d6' -pointsize 12 -annotate +496+480 '在线点播 · 免费观看' "$tmp/bg.png"
jpg "$tmp/bg.png" "$out/vod_background.jpg"
# Cover 485x420 over the browser until a film is chosen.
convert -size 485x420 gradient:'#16253d-#3b5f8f' -fill '#ffd166' -font "$font" -pointsize 28 \
  -gravity center -annotate +0-20 '在线电影' -fill '#dbe7f6' -pointsize 14 -annotate +0+24 '请在右侧选择节目类别与影片' "$tmp/cover.png"
jpg "$tmp/cover.png" "$out/vod_cover.jpg"
# Title-bar buttons 20x18: minimise, maximise, close; four faces each (normal, over, pressed, disabled).
button() {
  local name=$1 draw=$2 n=1 f
  convert -size 20x18 xc:'#27476f' -fill none -stroke '#dbe7f6' -strokewidth 2 -draw "$draw" "$tmp/b.png"
  for f in "" "-modulate 125,100,100" "-modulate 80,100,100 -roll +1+1" "-colorspace Gray"; do
    # shellcheck disable=SC2086
    convert "$tmp/b.png" $f -strip "$out/vod_${name}_$n.bmp"
    n=$((n + 1))
  done
}
button minimise 'line 5,13 14,13'
button maximise 'rectangle 5,4 14,13'
button close 'line 5,4 14,13 line 14,4 5,13'
# The caption button 69x21 "下载插件".
convert -size 69x21 gradient:'#ffd166-#e59a1c' -fill none -stroke '#9a5b00' -draw 'roundrectangle 0,0 68,20 4,4' "$tmp/p.png"
jpg "$tmp/p.png" "$out/vod_plugin_button.jpg"

# --- Welcome: banner 310x45 (GIF), tour pictures 128x48 (JPEG), previous / next 39x24.
convert -size 310x45 gradient:'#2a6fdb-#8fc1ff' -fill white -font "$font" -pointsize 18 -annotate +12+30 '欢迎使用ZOLVA网络电视' "$tmp/banner.png"
convert "$tmp/banner.png" "$out/welcome_banner.gif"
tour() {
  convert -size 128x48 gradient:"$2" -fill white -font "$font" -pointsize 14 -gravity center -annotate +0+0 "$3" "$tmp/t.png"
  jpg "$tmp/t.png" "$out/welcome_$1.jpg"
}
tour tv '#1d3557-#457b9d' '网络电视'
tour movies '#6a040f-#e85d04' '在线电影'
tour feedback '#1b4332-#52b788' '反馈中心'
tour games '#3c096c-#9d4edd' '游戏中心'
tour cinema '#000000-#5a5a5a' '岚禾影院'
convert -size 39x24 xc:'#dbe7f6' -fill '#1d3557' -draw 'polygon 25,5 25,19 12,12' "$out/welcome_previous.bmp"
convert -size 39x24 xc:'#dbe7f6' -fill '#1d3557' -draw 'polygon 14,5 14,19 27,12' "$out/welcome_next.bmp"
convert -size 69x21 gradient:'#8fc1ff-#2a6fdb' -fill none -stroke '#1d3557' -draw 'roundrectangle 0,0 68,20 4,4' "$tmp/l.png"
jpg "$tmp/l.png" "$out/welcome_launcher.jpg"

# --- Cinema and web pop-up: one icon in seven sizes, 32-bit colour.
for s in 16 32 48 64 72 96 128; do
  convert -size ${s}x${s} xc:none -fill '#e63946' -draw "roundrectangle 0,0 $((s-1)),$((s-1)) $((s/5)),$((s/5))" \
    -fill white -draw "polygon $((s*3/8)),$((s/4)) $((s*3/8)),$((s*3/4)) $((s*3/4)),$((s/2))" "PNG32:$tmp/icon_$s.png"
done
convert "$tmp"/icon_{16,32,48,64,72,96,128}.png "$out/cinema_icon.ico"
