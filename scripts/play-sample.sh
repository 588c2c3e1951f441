#!/usr/bin/env bash
# The main job: builds the module and the development host, then plays the sample scene.
# The camera rows go to build/sample-rows.csv (build/sample-rows.jsonl with --format jsonl), the
# picture of the path to build/sample-path.svg.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh
cmake --preset default >/dev/null
cmake --build --preset default --target shotrig shotrig-play camtrack
# The rows' file is named by their format; the last --format given wins, as in shotrig-play.
format=csv
previous=""
for argument in "$@"; do
    case "$argument" in
        --format=*) format="${argument#--format=}" ;;
        *) [ "$previous" = "--format" ] && format="$argument" ;;
    esac
    previous="$argument"
done
case "$format" in
    csv | jsonl) ;;
    *) echo "play-sample.sh: --format is csv or jsonl, not \"$format\"" >&2; exit 2 ;;
esac
rows="build/sample-rows.$format"
# The 3D preview needs three.js in web/node_modules; without it the rows and the SVG still come.
preview=()
if [ -d web/node_modules/three ]; then
    preview=(--html build/sample-preview.html)
fi
build/default/bin/shotrig-play --scene scenes/sample.json --out "$rows" --svg build/sample-path.svg "${preview[@]}" "$@"
echo "rows:    $(pwd)/$rows"
echo "picture: $(pwd)/build/sample-path.svg (open it in a browser)"
if [ ${#preview[@]} -ne 0 ]; then
    echo "preview: $(pwd)/build/sample-preview.html (open it in a browser)"
else
    echo "preview: none; run \`npm ci --ignore-scripts\` in web/, then this script again"
fi
