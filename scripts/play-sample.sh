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
build/default/bin/shotrig-play --scene scenes/sample.json --out "$rows" --svg build/sample-path.svg --html build/sample-preview.html "$@"
echo "rows:    $(pwd)/$rows"
echo "picture: $(pwd)/build/sample-path.svg (open it in a browser)"
