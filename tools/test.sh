#!/usr/bin/env bash
# Builds what is missing and runs every test (unit and end-to-end) with ctest,
# then (not with --sanitize) the install: into a temporary DESTDIR, a 4-up job
# with the installed program and printer, and the man page rendered.
# Usage: tools/test.sh [--sanitize]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$("$top/tools/build.sh" "$@" | tail -n 1)
cd "$top/$build_dir"
# Tests exercise failed allocations on purpose: the sanitizer answers them with null, as malloc does.
export ASAN_OPTIONS="allocator_may_return_null=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
ctest --output-on-failure -j "$(nproc)"

# The installed program finds its platform library and modules from where it
# lies: nothing of the build tree, no LD_LIBRARY_PATH, no --module-dir. The
# release-like build only: the sanitizer build is for the tests above.
[ "$build_dir" = build ] || exit 0
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
DESTDIR="$dest" cmake --install . --prefix /usr >/dev/null
root="$dest/usr"
env -u LD_LIBRARY_PATH -u XPSPIPELINE_DEBUG_OUTPUT "$root/bin/xpspipeline" run \
  --printer "$root/share/xpspipeline/printers/nup" --nup 4 "$root/share/xpspipeline/jobs/sample.xps" -o "$dest/sample-4up.xps"
summary=$("$root/bin/xpspipeline" info "$dest/sample-4up.xps" | tail -n 1)
[ "$summary" = "1 document, 1 page" ] || { echo "install test: the installed 4-up job gave '$summary'" >&2; exit 1; }
manual=$(MANWIDTH=80 man --warnings -l "$root/share/man/man1/xpspipeline.1" 2>"$dest/man.err")
if ! grep -q "xpspipeline - run print jobs" <<<"$manual" || [ -s "$dest/man.err" ]; then
  echo "install test: man -l did not render xpspipeline.1 cleanly:" >&2
  cat "$dest/man.err" >&2
  exit 1
fi
echo "install test: the installed xpspipeline ran a 4-up job and man -l rendered xpspipeline.1"
