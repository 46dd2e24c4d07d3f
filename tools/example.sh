#!/usr/bin/env bash
# Builds what is missing, then prints the sample job 4-up through the N-up printer
# and renders the first sheet to a PNG beside the output, so the result can be seen.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$("$top/tools/build.sh" | tail -n 1)
cd "$top"
mkdir -p out
"$build_dir/bin/xpspipeline" run --printer examples/printers/nup --nup 4 \
  examples/jobs/sample.xps -o out/sample-4up.xps --debug-log out/debug.log
"$build_dir/bin/xpspipeline" info out/sample-4up.xps
xpstopng --first=1 --last=1 --resolution=72 out/sample-4up.xps out/sample-4up
echo "job done: output out/sample-4up.xps, its first sheet out/sample-4up-1.png, filter log out/debug.log"
