#!/usr/bin/env bash
# The main job: builds the module and the development host, then plays the sample scene.
# The camera rows go to build/sample-rows.csv, the picture of the path to build/sample-path.svg.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh
cmake --preset default >/dev/null
cmake --build --preset default --target shotrig shotrig-play camtrack
build/default/bin/shotrig-play --scene scenes/sample.json --out build/sample-rows.csv --svg build/sample-path.svg --html build/sample-preview.html "$@"
echo "rows:    $(pwd)/build/sample-rows.csv"
echo "picture: $(pwd)/build/sample-path.svg (open it in a browser)"
