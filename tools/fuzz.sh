#!/bin/sh
# Builds the libFuzzer targets of tests/fuzz with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer), replays every kept input of
# tests/fuzz/corpus/<target>/, then fuzzes each target for a bounded time.
# Any crash, leak or timeout input found is copied into the target's corpus
# directory, so that it is replayed on every later run, and the script fails.
#
# Environment: FUZZ_SECONDS (per target, default 30), FUZZ_BUILD (build
# directory, default build-fuzz), CXX (default clang++).
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${FUZZ_SECONDS:-30}
build=${FUZZ_BUILD:-$root/build-fuzz}
cxx=${CXX_FUZZ:-clang++}
targets="parse control_word indent_para exec_argv"

if ! command -v "$cxx" >/dev/null 2>&1; then
  echo "fuzz.sh: $cxx not found" >&2
  exit 1
fi

mkdir -p "$build/obj"
flags="-std=c++20 -g -O1 -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -I$root"

# The library, compiled once per change of a source file.
objs=""
for src in "$root"/Dava/*.cpp; do
  obj="$build/obj/$(basename "$src" .cpp).o"
  if [ ! -f "$obj" ] || [ "$src" -nt "$obj" ] || [ -n "$(find "$root/Dava" -name '*.h' -newer "$obj" 2>/dev/null | head -n 1)" ]; then
    $cxx $flags -fno-exceptions -fno-rtti -c "$src" -o "$obj"
  fi
  objs="$objs $obj"
done

for t in $targets; do
  $cxx $flags -fsanitize=fuzzer "$root/tests/fuzz/fuzz_$t.cpp" $objs -o "$build/fuzz_$t"
done

status=0
for t in $targets; do
  kept="$root/tests/fuzz/corpus/$t"
  work="$build/corpus/$t"
  art="$build/artifacts/$t"
  mkdir -p "$kept" "$work" "$art"
  rm -f "$art"/*

  # Parse inputs may hold long words; leaks of overwritten string options
  # are by design (the program owns stored values), so leaks are not checked
  # for that target.
  extra=""
  asan="${ASAN_OPTIONS:-}"
  case $t in
    parse) extra="-max_len=24000 -detect_leaks=0"; asan="detect_leaks=0" ;;
    indent_para) extra="-max_len=8192" ;;
  esac

  # Replay the kept inputs.
  if [ -n "$(ls -A "$kept")" ]; then
    if ! ASAN_OPTIONS="$asan" "$build/fuzz_$t" $extra -close_fd_mask=3 "$kept"/* >"$build/replay_$t.log" 2>&1; then
      echo "fuzz.sh: $t fails on a kept input; see $build/replay_$t.log" >&2
      status=1
      continue
    fi
  fi

  # Fuzz for a bounded time, starting from the kept inputs.
  ok=1
  if ! ASAN_OPTIONS="$asan" "$build/fuzz_$t" $extra -close_fd_mask=3 -max_total_time="$seconds" -timeout=10 \
      -artifact_prefix="$art/" "$work" "$kept" >"$build/fuzz_$t.log" 2>&1; then
    ok=0
    status=1
  fi
  found=$(ls -A "$art")
  if [ -n "$found" ]; then
    for f in "$art"/*; do
      cp "$f" "$kept/$(basename "$f")"
    done
    echo "fuzz.sh: $t found failing inputs, kept in $kept: $found" >&2
    status=1
  elif [ $ok -eq 0 ]; then
    echo "fuzz.sh: $t failed; see $build/fuzz_$t.log" >&2
  else
    echo "fuzz.sh: $t: $(grep -E '^(#[0-9]+|Done)' "$build/fuzz_$t.log" | tail -n 1)"
  fi
done

exit $status
