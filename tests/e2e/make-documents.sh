#!/usr/bin/env bash
# Makes the end-to-end tests' XPS documents: Ghostscript's xpswrite output of
# PDFs that Debian packages install. A PDF that is missing is skipped.
set -u
out=$1
mkdir -p "$out"
command -v gs >/dev/null || { echo "ghostscript is not installed: no documents made"; exit 0; }
make() {
  local pdf=$1 name=$2; shift 2
  if [ ! -f "$pdf" ]; then echo "skipped (missing): $pdf"; return; fi
  [ -s "$out/$name" ] && [ "$out/$name" -nt "$pdf" ] && return
  gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=xpswrite "$@" -sOutputFile="$out/$name.tmp" "$pdf" &&
    mv "$out/$name.tmp" "$out/$name" && echo "made $out/$name"
}
make /usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf shared-mime-info-spec.xps
make /usr/share/doc/libtasn1-doc/libtasn1.pdf libtasn1-first-pages.xps -dFirstPage=1 -dLastPage=24
exit 0
