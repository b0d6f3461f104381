#!/usr/bin/env bash
# Installs the Debian packages Tarvex builds and tests with; runs apt-get only
# when something is missing, so it is cheap to call before every build.
set -euo pipefail

packages=(
    build-essential cmake ninja-build ccache pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-websockets-dev qt6-httpserver-dev
    qt6-serialport-dev qt6-connectivity-dev qt6-multimedia-dev qt6-svg-dev
    qt6-declarative-dev qt6-5compat-dev qt6-tools-dev qt6-tools-dev-tools
    qt6-l10n-tools qt6-translations-l10n qt6-qpa-plugins libqt6svg6 libminizip-dev libxlsxwriter-dev
    libgl-dev libbenchmark-dev libssl-dev openssl libhwy-dev libfftw3-dev clang libclang-rt-dev
    libavformat-dev libavcodec-dev libavutil-dev libswscale-dev ffmpeg
    fonts-open-sans fonts-roboto-unhinted xvfb xauth imagemagick socat poppler-utils curl
    python3 python3-numpy python3-scipy python3-mne python3-openpyxl python3-pywt
    python3-opencv biosig-tools python3-pyqt6 python3-pyqtgraph
    python3-websockets nodejs node-ws
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
