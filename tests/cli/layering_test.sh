#!/usr/bin/env bash
# zelk's command line depends one way: text -> run -> commands and live -> app. No file of a
# layer includes a header of a layer above it (or, for text, anything of the host).
#     layering_test.sh SOURCE_FOLDER
set -euo pipefail

root=$1
status=0
# refuse FOLDER PATTERN WHY: no #include in FOLDER may match PATTERN.
refuse() {
  local found
  found=$(grep -rnE "^#include \"($2)" "$root/$1" --include='*.h' --include='*.cpp' || true)
  if [ -n "$found" ]; then
    echo "$1 includes from above it ($3):" >&2
    echo "$found" >&2
    status=1
  fi
}
refuse zelk/cli/text "zelk/(cli/run|cli/commands|live|app|runtime)/|host_kit/" "text needs no host"
refuse zelk/cli/run "zelk/(cli/commands|live|app)/" "run is under commands, live and app"
refuse zelk/cli/commands "zelk/(live|app)/" "commands are beside live, under app"
refuse zelk/live "zelk/(cli/commands|app)/" "live is beside commands, under app"
exit $status
