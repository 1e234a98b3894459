#!/usr/bin/env bash
# Installs what `make fuzz` needs on top of the base build: clang and the
# compiler-rt development files that hold libFuzzer and the sanitizer
# run-times for that clang. Idempotent and quick when everything is present.
set -euo pipefail
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
updated=0
install() {
  [ $updated -eq 1 ] || { $SUDO apt-get update -qq || true; updated=1; }
  $SUDO apt-get install -y -qq --no-install-recommends "$@"
}

command -v clang++ >/dev/null 2>&1 || install clang
major=$(clang++ --version | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -1)
rt="libclang-rt-${major}-dev"
installed "$rt" || install "$rt"
# libFuzzer's run-time must be there for this clang, whatever package brought it.
if ! clang++ -print-file-name="libclang_rt.fuzzer-x86_64.a" | grep -q /; then
  echo "install-fuzz-deps: clang $major has no libFuzzer run-time" >&2
  exit 1
fi
