#!/usr/bin/env bash
# Builds what is missing and runs the sample job through the capture printer.
# The job's capture lands in captures/ (see examples/printers/capture/driver/capture.ini),
# the forwarded output in out/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$("$top/tools/build.sh" | tail -n 1)
cd "$top"
mkdir -p out
"$build_dir/bin/xpspipeline" run --printer examples/printers/capture \
  examples/jobs/sample.xps -o out/sample.xps --debug-log out/debug.log
echo "job done: output out/sample.xps, capture $(ls -t captures/*.xps | head -n 1), filter log out/debug.log"
