#!/bin/sh
# Builds the libFuzzer targets tests/fuzz/fuzz_<name>.cpp of the command
# line and the command splitter with clang
# (AddressSanitizer and UndefinedBehaviorSanitizer) against the Dava sources,
# replays every kept input of tests/fuzz/corpus/<name>/, then fuzzes each
# target for a bounded time. Any crash, leak, out-of-memory or timeout input
# found is copied into the target's corpus directory, so that it is replayed
# on every later run, and the script fails.
#
# A target may state, each on a comment line of its own source:
#   // fuzz-sources: <files relative to the project root, compiled with it>
#   // fuzz-cflags: <extra compiler flags>
#   // fuzz-link: <extra linker arguments, e.g. -lz>
#   // fuzz-args: <extra libFuzzer flags, e.g. -max_len=24000>
#   // fuzz-asan: <ASAN_OPTIONS for its runs>
#
# Environment: FUZZ_SECONDS (per target, default 30), FUZZ_BUILD (build
# directory, default build-fuzz), FUZZ_TARGETS (names to run, default
# parse control_word indent_para exec_argv), CXX_FUZZ (default clang++).
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${FUZZ_SECONDS:-30}
build=${FUZZ_BUILD:-$root/build-fuzz}
cxx=${CXX_FUZZ:-clang++}

if ! command -v "$cxx" >/dev/null 2>&1; then
  echo "fuzz.sh: $cxx not found" >&2
  exit 1
fi

# The command-line targets; tools/fuzz_faults.sh runs the fault-side ones
# (kept inputs under tests/fuzz/corpus_faults).
targets=${FUZZ_TARGETS:-"parse control_word indent_para exec_argv"}

# Value of a "// fuzz-<key>:" line of a target's source (empty when absent).
directive() {
  sed -n "s|^// fuzz-$2:[[:space:]]*||p" "$1" | tr '\n' ' '
}

mkdir -p "$build/obj"
flags="-std=c++20 -g -O1 -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -I$root"

# The library, recompiled when a source or any library header changed.
objs=""
for src in "$root"/Dava/*.cpp; do
  obj="$build/obj/$(basename "$src" .cpp).o"
  if [ ! -f "$obj" ] || [ "$src" -nt "$obj" ] || [ -n "$(find "$root/Dava" -name '*.h' -newer "$obj" | head -n 1)" ]; then
    $cxx $flags -fno-exceptions -fno-rtti -c "$src" -o "$obj"
  fi
  objs="$objs $obj"
done

status=0
for t in $targets; do
  src="$root/tests/fuzz/fuzz_$t.cpp"
  bin="$build/fuzz_$t"
  sources=""
  for s in $(directive "$src" sources); do sources="$sources $root/$s"; done
  # shellcheck disable=SC2046
  if ! $cxx $flags $(directive "$src" cflags) -fsanitize=fuzzer "$src" $sources $objs \
      $(directive "$src" link) -o "$bin" >"$build/build_$t.log" 2>&1; then
    echo "fuzz.sh: $t does not build; see $build/build_$t.log" >&2
    status=1
    continue
  fi

  kept="$root/tests/fuzz/corpus/$t"
  work="$build/corpus/$t"
  art="$build/artifacts/$t"
  mkdir -p "$kept" "$work" "$art"
  rm -f "$art"/*
  args=$(directive "$src" args)
  asan=$(directive "$src" asan)
  [ -n "$asan" ] || asan="${ASAN_OPTIONS:-}"

  # Replay the kept inputs.
  if [ -n "$(ls -A "$kept")" ]; then
    # shellcheck disable=SC2086
    if ! ASAN_OPTIONS="$asan" "$bin" $args -close_fd_mask=3 "$kept"/* >"$build/replay_$t.log" 2>&1; then
      echo "fuzz.sh: $t fails on a kept input; see $build/replay_$t.log" >&2
      status=1
      continue
    fi
  fi

  # Fuzz for a bounded time, starting from the kept inputs.
  ok=1
  # shellcheck disable=SC2086
  if ! ASAN_OPTIONS="$asan" "$bin" $args -close_fd_mask=3 -max_total_time="$seconds" -timeout=10 \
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
