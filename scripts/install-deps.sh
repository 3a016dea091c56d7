#!/usr/bin/env bash
# Installs the Debian 12 packages that Kelvane and its tests need, skipping
# those already installed.
set -euo pipefail

packages=(
  build-essential clang cmake ninja-build pkg-config git
  libarchive-dev liblzma-dev libssl-dev libcurl4-openssl-dev nlohmann-json3-dev libicu-dev libplist-dev libplist-utils libsystemd-dev libxcb1-dev
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-svg-dev qt6-qpa-plugins
  qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-templates qml6-module-qtquick-layouts
  qml6-module-qtquick-window qml6-module-qttest
  googletest libgtest-dev
  dbus dbus-bin xvfb openbox x11-utils xdotool desktop-file-utils zip unzip 7zip p7zip-full libarchive-tools openssl util-linux python3 zlib1g-dev time gzip locales
  libxml2-dev  # XML property lists are read with libxml2
  libxml2-utils  # xmllint: the settings tests check that the XML written is well-formed
  shared-mime-info  # update-mime-database: the pack icon tests compile a MIME package of their own
  libgcrypt20-dev  # src/self_test/interop/make-fixture.sh only: an Ed25519 other than OpenSSL
  libclang-rt-14-dev  # libFuzzer and the sanitizers' runtimes for clang (the fuzz targets in fuzz/)
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$package")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi
