#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Tessaron need, skipping those
# already present. Uses sudo when not root. Safe to run again and again.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev libqt6opengl6-dev qt6-qpa-plugins
    libgl-dev libglu1-mesa-dev libegl-dev libegl1-mesa-dev libosmesa6-dev libgl1-mesa-dri libegl-mesa0
    xvfb xauth xdotool x11-utils openbox fonts-dejavu-core imagemagick desktop-file-utils
    shared-mime-info
    libgtest-dev libgmock-dev libbenchmark-dev
    libpng-dev libcli11-dev libtbb-dev
    libopenmpi-dev openmpi-bin
    clang libclang-rt-14-dev
    libgdcm-dev libnifti2-dev libteem-dev
    nlohmann-json3-dev
    libavcodec-dev libavformat-dev libavutil-dev libswscale-dev
    qt6-translations-l10n
)

# One dpkg-query for all packages: ./run calls this script at every start.
declare -A installed=()
while read -r name want flag state; do
    if [ "$want $flag $state" = "install ok installed" ]; then
        installed[$name]=1
    fi
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
    if [ -z "${installed[$p]:-}" ]; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing missing packages: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
