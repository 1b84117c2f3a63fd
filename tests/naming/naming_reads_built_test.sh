#!/usr/bin/env bash
# After a build, the precompiled GoogleTest header exists beside every test's command, and
# clang-tidy stops at GCC's ("not a valid precompiled PCH file") unless the naming check's
# database leaves it out: the check reads a test file as the build compiles it, and finds nothing.
#     naming_reads_built_test.sh SOURCE_FOLDER BUILD_FOLDER
set -euo pipefail
root=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The first tracked test file the build compiles with the shared precompiled header.
source=$(python3 - "$build/compile_commands.json" "$root/tests/" << 'PY'
import json, sys
for entry in json.load(open(sys.argv[1])):
    command = entry.get("command", " ".join(entry.get("arguments", [])))
    if entry["file"].startswith(sys.argv[2]) and "norv_gtest_pch.dir/cmake_pch.hxx" in command:
        print(entry["file"])
        break
PY
)
if [[ -z $source ]]; then
  echo "no test file of $build is compiled with the precompiled header" >&2
  exit 1
fi
# GCC writes .gch, clang .pch.
if ! compgen -G "$build/CMakeFiles/norv_gtest_pch.dir/cmake_pch.hxx.?ch" > /dev/null; then
  echo "the precompiled header is not built in $build" >&2
  exit 1
fi

python3 "$root/tools/naming-database.py" "$build/compile_commands.json" "$work/compile_commands.json" 2> /dev/null
cd "$root"
if ! clang-tidy-14 -p "$work" --quiet "$source" > "$work/out.txt" 2>&1; then
  cat "$work/out.txt" >&2
  echo "clang-tidy could not read $source as the build compiles it" >&2
  exit 1
fi
