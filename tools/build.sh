#!/usr/bin/env bash
# Installs the Debian packages the build needs when they are missing, then
# configures and builds. Usage: tools/build.sh [--sanitize] [--release]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

build_dir=build
cmake_args=(-DXPS_WERROR=ON)
for arg in "$@"; do
  case "$arg" in
    --sanitize) build_dir=build-asan; cmake_args+=(-DXPS_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug) ;;
    --release) build_dir=build-release; cmake_args+=(-DCMAKE_BUILD_TYPE=Release) ;;
    *) echo "unknown option: $arg" >&2; exit 2 ;;
  esac
done

missing=()
while read -r pkg; do
  [ -n "$pkg" ] || continue
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done < tools/debian-packages.txt
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}" >&2
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

cmake -S . -B "$build_dir" "${cmake_args[@]}" >/dev/null
cmake --build "$build_dir" -j "$(nproc)"
echo "$build_dir"
