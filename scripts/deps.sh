#!/usr/bin/env bash
# Installs the build and test tools that are missing (Debian packages).
set -euo pipefail
need=()
SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
for pkg in cmake ninja-build g++ clang libgtest-dev libgmock-dev libbenchmark-dev \
           libpugixml-dev libcurl4-openssl-dev python3 python3-pyftpdlib ccache \
           libsqlite3-dev locales bindfs fuse3 lld; do
  have "$pkg" || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  echo "installing: ${need[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}"
fi
# A locale with a decimal comma, so that the tests of locale-independent
# number texts run.
if ! locale -a 2>/dev/null | grep -qix 'de_DE.utf8'; then
  echo "generating the locale de_DE.UTF-8"
  $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
