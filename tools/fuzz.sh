#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan, in build-fuzz/) and runs them
# all at once, seeded from the repository's fixtures, for a bounded time each.
# Prints each target's executions and findings; exits non-zero on a finding.
# Usage: tools/fuzz.sh [SECONDS | runs=N] [TARGET...]   (default: 60 seconds)
# The corpora grow in build-fuzz/corpus/, findings land in build-fuzz/findings/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

limit=(-max_total_time=60)
if [ $# -gt 0 ]; then
  case "$1" in
    runs=*) limit=(-runs="${1#runs=}"); shift ;;
    ''|*[!0-9]*) ;;
    *) limit=(-max_total_time="$1"); shift ;;
  esac
fi
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(msxml_fuzz sax_fuzz profile_fuzz pipeline_config_fuzz printer_definition_fuzz driverinfo_fuzz xps_package_fuzz nup_job_fuzz)

# clang and its fuzzer runtime, as tools/build.sh installs the build's packages.
if ! command -v clang++-14 >/dev/null || ! ls /usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  echo "installing: clang-14 libclang-rt-14-dev" >&2
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends clang-14 libclang-rt-14-dev
fi

build=build-fuzz
cmake -S . -B "$build" -DXPS_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}" >/dev/null

rm -rf "$build/seeds" "$build/findings"
python3 tools/fuzz-seeds.py "$build/seeds"
export ASAN_OPTIONS="detect_leaks=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$build/corpus/$t" "$build/findings/$t" "$build/seeds/$t"
  "$build/fuzz/$t" "${limit[@]}" -print_final_stats=1 -timeout=30 -rss_limit_mb=4096 -max_len=65536 \
    -artifact_prefix="$build/findings/$t/" "$build/corpus/$t" "$build/seeds/$t" >"$build/findings/$t.log" 2>&1 &
  pids+=($!)
done

status=0
printf '%-26s %14s %9s\n' target executions findings
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  rc=0
  wait "${pids[$i]}" || rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/findings/$t.log" | tail -n 1)
  found=$(find "$build/findings/$t" -type f | wc -l)
  if [ "$rc" -ne 0 ] && [ "$found" -eq 0 ]; then found=1; fi  # a failure that left no input behind
  printf '%-26s %14s %9s\n' "$t" "${runs:-?}" "$found"
  if [ "$found" -ne 0 ]; then
    status=1
    find "$build/findings/$t" -type f | sed 's/^/  /'
    grep -m 3 -E 'ERROR|runtime error|deadly signal' "$build/findings/$t.log" | sed 's/^/  /' || true
  fi
done
exit $status
