#!/usr/bin/env bash
# Installs every Debian package the client, the stand-in service and the tests need.
# Idempotent: packages already present are skipped by apt-get.
set -euo pipefail
PKGS=(
  build-essential cmake pkg-config git clang-format-14
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl1-mesa-dev libfontconfig-dev
  qt6-translations-l10n
  qt6-webengine-dev libqt6webenginecore6-bin
  xfonts-wqy fonts-wqy-zenhei fonts-wqy-microhei
  libcurl4-openssl-dev libsodium-dev libcpp-httplib-dev nlohmann-json3-dev libasio-dev
  libmpv-dev mpv ffmpeg
  mdbtools mdbtools-dev libglib2.0-dev
  libpulse-dev pulseaudio pulseaudio-utils
  osslsigncode openssl
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-dev
  xvfb xauth x11-utils imagemagick trayer openbox xdotool wmctrl
  curl xdg-utils
  eject locales
)
# The machine may carry its own Node.js; Debian's npm conflicts with it.
command -v npm >/dev/null 2>&1 || PKGS+=(nodejs npm)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "all packages present"; exit 0
fi
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -y
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
