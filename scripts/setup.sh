#!/usr/bin/env bash
# Installs everything the project needs on a fresh Debian machine. Idempotent and
# quiet when nothing is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake ninja-build g++ pkg-config clang libclang-rt-14-dev
  nlohmann-json3-dev libfmt-dev libboost1.81-dev libbrotli-dev brotli libicu-dev libplist-dev
  libcairo2-dev libpango1.0-dev fonts-noto-cjk fonts-noto-color-emoji fontconfig
  libgtest-dev libgmock-dev libbenchmark-dev
  chromium clang-format xdg-utils
  ccache libicns-dev icnsutils libplist-utils ffmpeg
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node.js may come from another source than Debian; only ask for it when absent.
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)
if ((${#missing[@]})); then
  SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO="sudo"
  echo "setup: installing ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Page build and browser tests.
if [[ -f ui/package-lock.json ]]; then
  if [[ ! -d ui/node_modules ]] || [[ ui/package-lock.json -nt ui/node_modules/.package-lock.json ]]; then
    (cd ui && npm ci --silent --no-audit --no-fund >/dev/null)
  fi
fi
