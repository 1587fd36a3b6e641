#!/bin/sh
# Builds the fault-side libFuzzer targets with clang++ (AddressSanitizer and
# UndefinedBehaviorSanitizer, C++20, the Dava sources compiled in directly),
# replays every kept crash input of tests/fuzz/corpus_faults/<target>/, then
# fuzzes each target for a bounded time. A crash, leak or timeout input found
# is copied into the target's kept directory, so that every later run replays
# it, and the script fails.
#
#   trailer   the installer's trailer reader, decompressor copy, package names
#             and shell quoting (installer/main.cpp)
#   gzip_qv   the carried decompressor on arbitrary input
#   message   Ymessage_print2, Ymessage_dstring_print and the length estimate
#   string    the string utilities against models
#
# Environment: FUZZ_SECONDS (per target, default 20), FUZZ_BUILD (build
# directory, default build-fuzz-faults), CXX_FUZZ (default clang++),
# FUZZ_TARGETS (default: all four).
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${FUZZ_SECONDS:-20}
build=${FUZZ_BUILD:-$root/build-fuzz-faults}
cxx=${CXX_FUZZ:-clang++}
targets=${FUZZ_TARGETS:-"trailer gzip_qv message string"}

if ! command -v "$cxx" >/dev/null 2>&1; then
  echo "fuzz_faults.sh: $cxx not found" >&2
  exit 1
fi

mkdir -p "$build/obj"
flags="-std=c++20 -g -O1 -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -I$root"

# Compiles src into obj unless obj is newer than src and every header.
compile() {
  src=$1 obj=$2
  shift 2
  if [ ! -f "$obj" ] || [ "$src" -nt "$obj" ] ||
     [ -n "$(find "$root/Dava" "$root/installer" -name '*.h' -newer "$obj" 2>/dev/null | head -n 1)" ]; then
    $cxx $flags -fno-exceptions -fno-rtti "$@" -c "$src" -o "$obj"
  fi
}

dava=""
for src in "$root"/Dava/*.cpp; do
  obj="$build/obj/$(basename "$src" .cpp).o"
  compile "$src" "$obj"
  dava="$dava $obj"
done
# The installer without its entry point; the build facts come from the target.
compile "$root/installer/main.cpp" "$build/obj/installer_main.o" -DINSTALL_MAIN_NAME=installer_main

for t in $targets; do
  case $t in
    trailer) extra="$build/obj/installer_main.o $dava" ;;
    gzip_qv) extra="-lz" ;;
    *) extra="$dava" ;;
  esac
  $cxx $flags -fsanitize=fuzzer "$root/tests/fuzz/fuzz_$t.cpp" $extra -o "$build/fuzz_$t"
done

# Seeds for the decompressor: one member, two members, trailing zeros,
# trailing garbage, an empty member. Made fresh; only crash inputs are kept.
seeds="$build/seeds/gzip_qv"
rm -rf "$seeds"
mkdir -p "$seeds"
printf 'corvane sample payload\n' | gzip -9 >"$seeds/one"
{ printf 'first\n' | gzip; printf 'second\n' | gzip; } >"$seeds/two"
{ printf 'zeros\n' | gzip; head -c 64 /dev/zero; } >"$seeds/zeros"
{ printf 'garbage\n' | gzip; printf 'xyz'; } >"$seeds/garbage"
printf '' | gzip >"$seeds/empty"
mkdir -p "$build/seeds/trailer" "$build/seeds/message" "$build/seeds/string"
printf 'qv.bin.Linux.v1.tgz\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000' >"$build/seeds/trailer/name"
printf 'it'"'"'s $(x)\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000' >"$build/seeds/trailer/quote"
printf 'abc%%d\301\003\003\041\377\377\377\177tail' >"$build/seeds/message/one"
printf ' ,\001  one, two ,three  ' >"$build/seeds/string/one"

status=0
for t in $targets; do
  kept="$root/tests/fuzz/corpus_faults/$t"
  work="$build/corpus/$t"
  art="$build/artifacts/$t"
  mkdir -p "$kept" "$work" "$art"
  rm -f "$art"/*
  extra=""
  case $t in
    gzip_qv) extra="-max_len=8192" ;;
    message) extra="-max_len=2048" ;;
  esac

  # Replay the kept inputs.
  set -- "$kept"/*
  if [ -e "$1" ]; then
    if ! "$build/fuzz_$t" $extra -close_fd_mask=1 "$@" >"$build/replay_$t.log" 2>&1; then
      echo "fuzz_faults.sh: $t fails on a kept input; see $build/replay_$t.log" >&2
      status=1
      continue
    fi
  fi

  # Fuzz for a bounded time.
  ok=1
  "$build/fuzz_$t" $extra -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$art/" "$work" "$build/seeds/$t" >"$build/fuzz_$t.log" 2>&1 || ok=0
  found=$(ls -A "$art")
  if [ -n "$found" ]; then
    for f in "$art"/*; do
      cp "$f" "$kept/$(basename "$f")"
    done
    echo "fuzz_faults.sh: $t found failing inputs, kept in $kept: $found" >&2
    tail -n 40 "$build/fuzz_$t.log" >&2
    status=1
  elif [ $ok -eq 0 ]; then
    echo "fuzz_faults.sh: $t failed; see $build/fuzz_$t.log" >&2
    status=1
  else
    echo "fuzz_faults.sh: $t: $(grep -E '^(#[0-9]+|Done)' "$build/fuzz_$t.log" | tail -n 1)"
  fi
done

exit $status
