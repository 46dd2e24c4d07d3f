#!/usr/bin/env bash
# Builds what is missing and runs every test (unit and end-to-end) with ctest.
# Usage: tools/test.sh [--sanitize]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$("$top/tools/build.sh" "$@" | tail -n 1)
cd "$top/$build_dir"
ctest --output-on-failure -j "$(nproc)"
