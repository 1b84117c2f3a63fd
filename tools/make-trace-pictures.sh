#!/usr/bin/env bash
# Draws the default scope's trace the two ways the host has stroked it, at scale 1 and 2, into
# docs/trace-scale-1.png and docs/trace-scale-2.png (docs/performance.md shows them):
#     tools/make-trace-pictures.sh BUILD_FOLDER
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: tools/make-trace-pictures.sh BUILD_FOLDER" >&2
  exit 2
fi
bench="$(cd "$1" && pwd)/bench/drawing_layers"
if [ ! -x "$bench" ]; then
  echo "make-trace-pictures: no bench/drawing_layers in '$1'; build first (make build)" >&2
  exit 2
fi
"$bench" --trace-pictures="$(cd "$(dirname "$0")/.." && pwd)/docs"
