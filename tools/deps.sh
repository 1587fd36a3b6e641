#!/bin/sh
# Installs the Debian packages the build and the tests need, when missing.
set -e
pkgs="cmake g++ make clang libclang-rt-14-dev zlib1g-dev libgtest-dev libgmock-dev googletest
libbenchmark-dev util-linux tar gzip python3 procps valgrind"
missing=""
for p in $pkgs; do
  dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "deps.sh: missing packages:$missing (run as root to install them)" >&2
  exit 1
fi
echo "deps.sh: installing$missing"
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
# shellcheck disable=SC2086
apt-get install -y -q --no-install-recommends $missing
