#!/usr/bin/env bash
# Every leg: x86-64, x86-64 with ASan and UBSan, i686 Linux, i686 Windows under wine (MinGW, and
# Microsoft's C++ ABI with its own host).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh all
export WINEDEBUG=-all
# No Mono or Gecko prompts: the tests need neither.
export WINEDLLOVERRIDES="mscoree,mshtml="
for leg in default asan i686-linux i686-windows i686-windows-msvc; do
    echo "== leg $leg"
    cmake --preset "$leg" >/dev/null
    cmake --build --preset "$leg"
    ctest --preset "$leg"
done
