#!/bin/sh
# Runs a representative part of the end-to-end suite with the installer under
# valgrind memcheck: plain installations (fresh, over an earlier one, safe
# mode), a fault in every stage of the road (through the fault injector built
# without its malloc family, so that valgrind's allocator serves every block),
# and the hostile-name cases. Every process of the installer, its forked
# children included, gets a report of its own; any invalid read or write, use
# of an uninitialised value, bad free or overlapping copy fails the case.
#
# Environment: MEMCHECK_BUILD (build directory, default build-memcheck; made
# and built here when needed), MEMCHECK_JOBS (parallel cases, default 2),
# MEMCHECK_CASES (case names, default the list below).
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
build=${MEMCHECK_BUILD:-$root/build-memcheck}
jobs=${MEMCHECK_JOBS:-2}

if ! command -v valgrind >/dev/null 2>&1; then
  echo "memcheck.sh: valgrind not found" >&2
  exit 1
fi

cases=${MEMCHECK_CASES:-"
baseline_fresh baseline_reinstall baseline_reinstall_safe
fault_fork_pager fault_fork_tar fault_pipe_gzip fault_dup2_children_stdin fault_execl_gzip
fault_execvp_tar fault_execvp_pager fault_execl_script fault_open_marker_once fault_open_self
fault_open_gzip_copy fault_read_trailer_field fault_read_self_gzip fault_write_pipe_epipe
fault_rename_from_temp fault_rename_gzip_place fault_mkdir_temp fault_chdir_temp fault_chdir_back
fault_chdir_root fault_getcwd_directory sweep_open sweep_chdir sweep_fork sweep_pipe
hostile_cwd_normal hostile_cwd_safe hostile_package_names hostile_pager hostile_home
hostile_member_names hostile_long_cwd
"}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCORVANE_BENCH=OFF >"$build.configure.log" 2>&1 || {
    echo "memcheck.sh: configuring $build failed; see $build.configure.log" >&2
    exit 1
  }
fi
cmake --build "$build" -j"$jobs" --target installer gzip.qv faultinject_nomalloc >"$build/memcheck-build.log" 2>&1 || {
  echo "memcheck.sh: building failed; see $build/memcheck-build.log" >&2
  exit 1
}

logs="$build/memcheck"
rm -rf "$logs"
mkdir -p "$logs"
export MEMCHECK_ROOT="$root" MEMCHECK_BIN="$build" MEMCHECK_LOGS="$logs"
start=$(date +%s)
# shellcheck disable=SC2016
printf '%s\n' $cases | xargs -P "$jobs" -I{} sh -c '
  python3 "$MEMCHECK_ROOT/tests/faults/faults_e2e.py" --valgrind \
    --installer "$MEMCHECK_BIN/bin/install" --gzip "$MEMCHECK_BIN/bin/gzip.qv" \
    --tools "$MEMCHECK_ROOT/tools" --preload "$MEMCHECK_BIN/lib/faultinject_nomalloc.so" {} \
    >"$MEMCHECK_LOGS/{}.log" 2>&1
  echo "$?" >"$MEMCHECK_LOGS/{}.rc"' || true

status=0
memory=0
for c in $cases; do
  rc=$(cat "$logs/$c.rc" 2>/dev/null || echo 1)
  reports=$(sed -n 's/^valgrind: \([0-9]*\) process reports checked/\1/p' "$logs/$c.log")
  if grep -q "^  - valgrind" "$logs/$c.log"; then
    echo "MEMORY ERROR  $c (see $logs/$c.log)"
    memory=1
    status=1
  elif [ "$rc" = 0 ]; then
    echo "ok            $c (${reports:-0} process reports)"
  elif [ "$rc" = 77 ]; then
    echo "skipped       $c: $(head -n 1 "$logs/$c.log")"
  else
    echo "failed        $c: no memory error, but the case itself fails (see $logs/$c.log)"
    status=1
  fi
done
echo "memcheck.sh: $(printf '%s\n' $cases | wc -l) cases in $(( $(date +%s) - start )) s;" \
  "memory errors: $([ $memory = 0 ] && echo none || echo found)"
exit $status
