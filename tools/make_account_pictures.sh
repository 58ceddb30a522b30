#!/usr/bin/env bash
# Draws the account windows' pictures (our own), in the kinds and sizes their layouts
# use. The output is committed; run again after changing a picture here.
set -euo pipefail
out="$(cd "$(dirname "$0")/.." && pwd)/layouts/pictures"
mkdir -p "$out"
font=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# Recharge window banner, GIF 310x45: shown until the service's banner replaces it.
convert -size 310x45 gradient:'#d9e6f7-#8fb0dd' -fill '#1f4c8c' -font "$font" -pointsize 20 \
  -gravity west -annotate +14+0 '帐号充值' -fill '#46679a' -pointsize 12 -gravity east -annotate +14+0 '充值卡在线充值' \
  "$tmp/recharge.png"
convert "$tmp/recharge.png" -strip -dither None -colors 64 "GIF:$out/recharge_banner.gif"
