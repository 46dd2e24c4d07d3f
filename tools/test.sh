#!/usr/bin/env bash
# Builds what is missing and runs every test (unit and end-to-end) with ctest.
# Usage: tools/test.sh [--sanitize]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$("$top/tools/build.sh" "$@" | tail -n 1)
cd "$top/$build_dir"
# Tests exercise failed allocations on purpose: the sanitizer answers them with null, as malloc does.
export ASAN_OPTIONS="allocator_may_return_null=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
ctest --output-on-failure -j "$(nproc)"
