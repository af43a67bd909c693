#!/usr/bin/env bash
# Installs what building, running and testing Pollwick need: Debian packages
# (lintian, systemd-analyze and /bin/kill check the package and its service;
# pspp and unzip read the SPSS and Excel downloads back; libcurl posts the
# notifications of new responses; libqrencode draws the QR codes of the
# survey addresses, and zbarimg reads them back in the browser test),
# and the browser tests' driver and accessibility checker from npm at the
# versions their lock file pins.
# Safe to run again: it asks apt only for what is missing and stays quiet otherwise.
set -euo pipefail

packages=(
  g++ cmake make pkg-config dpkg-dev
  googletest libgtest-dev libgmock-dev
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev
  fonts-liberation
  clang-format clang libclang-rt-14-dev
  chromium
  libmd4c-dev libmd4c-html0-dev
  libmicrohttpd-dev libgnutls28-dev libsqlite3-dev libpq-dev postgresql
  openssl lintian systemd procps
  nlohmann-json3-dev libcctz-dev libxlsxwriter-dev libreadstat-dev pspp unzip
  libcurl4-gnutls-dev libqrencode-dev zbar-tools
  xvfb imagemagick
)
# Node.js may come from another source than Debian; install it only when absent.
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    sudo=sudo
  else
    sudo=
  fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # A new machine has no package lists yet; an update first also keeps old
  # lists from failing.
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The browser tests' driver and accessibility checker, at the versions
# pinned in their lock file.
e2e="$(cd "$(dirname "$0")/../tests/e2e" && pwd)"
for package in playwright-core axe-core; do
  pinned=$(node -p "require('$e2e/package-lock.json').packages['node_modules/$package'].version")
  installed=$(node -p "try { require('$e2e/node_modules/$package/package.json').version } catch { '' }")
  if [ "$pinned" != "$installed" ]; then
    echo "Installing the browser tests' packages from their lock file"
    (cd "$e2e" && npm ci --no-audit --no-fund --silent)
    break
  fi
done
