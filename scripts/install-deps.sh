#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Idempotent and quick
# when everything is already present.
set -euo pipefail
pkgs=(g++ cmake ninja-build pkg-config python3 libgc-dev zlib1g-dev libstb-dev libedit-dev libasound2-dev googletest libgtest-dev)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq || true
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
