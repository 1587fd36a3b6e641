#!/bin/sh
# Builds everything and runs the sample suite's self-extracting installer in
# a fresh scratch directory, as a user runs a downloaded installer.
# The installer refuses root: when started as root, this runs it as the
# unprivileged account "nobody" with a scratch home directory.
set -e
cd "$(dirname "$0")/.."
./tools/deps.sh
cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc 2>/dev/null || echo 2)"

scratch=$(mktemp -d /tmp/corvane-demo.XXXXXX)
mkdir "$scratch/home"
cp build/sample/install "$scratch/install"
chmod 755 "$scratch" "$scratch/install"
echo "demo.sh: installing the sample suite in $scratch"
cd "$scratch"
if [ "$(id -u)" -eq 0 ]; then
  chown -R nobody:nogroup "$scratch"
  echo "demo.sh: running as root, so the installer runs as the account nobody"
  exec setpriv --reuid=nobody --regid=nogroup --clear-groups \
    env HOME="$scratch/home" USER=nobody LOGNAME=nobody ./install "$@"
fi
exec env HOME="$scratch/home" ./install "$@"
