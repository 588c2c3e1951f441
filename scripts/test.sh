#!/usr/bin/env bash
# Builds everything and runs every test of the native leg. It first installs what those tests
# need (Blender, Chromium, the pinned npm packages), so none is left out; a test that still
# cannot run fails, saying why.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh test
# Configured again, so the build sees the packages just installed (the page's three.js).
cmake --preset default >/dev/null
cmake --build --preset default
ctest --preset default
