#!/usr/bin/env bash
# tools/naming-database.py on a small database: which commands it keeps for each file, and that
# no precompiled header (GCC's or clang's form) reaches clang-tidy.
#     naming_database_test.sh SOURCE_FOLDER
set -euo pipefail
root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

gcc_pch='-Winvalid-pch -include /b/CMakeFiles/p.dir/cmake_pch.hxx'
clang_pch='-Xclang -include-pch -Xclang /b/CMakeFiles/p.dir/cmake_pch.hxx.pch -Xclang -include -Xclang /b/CMakeFiles/p.dir/cmake_pch.hxx -Winvalid-pch'
entry() { # FILE COMMAND-TAIL
  printf '{"directory": "/b", "file": "/s/%s", "command": "/usr/bin/c++ %s -c /s/%s"},\n' "$1" "$2" "$1"
}
{
  echo '['
  # file, the commands it is compiled with, how many the check must read
  entry same.cpp   "-I/s -O2 -fPIE -o a/same.o $gcc_pch"
  entry same.cpp   "-I/s -O2 -fPIE -o b/same.o $gcc_pch"
  entry codegen.cpp "-Dlib_EXPORTS -I/s -O2 -fPIC -fvisibility=hidden -o a/codegen.o -MD -MT a/codegen.o -MF a/codegen.o.d"
  entry codegen.cpp "-I/s -O2 -fPIE -o b/codegen.o -MD -MT b/codegen.o -MF b/codegen.o.d"
  entry macro.cpp  "-DCLASS=\\\"a\\\" -I/s -O2 -o a/macro.o"
  entry macro.cpp  "-DCLASS=\\\"b\\\" -I/s -O2 -o b/macro.o"
  entry folder.cpp "-I/s -O2 -o a/folder.o"
  entry folder.cpp "-I/s -I/s/tests/cli -O2 -o b/folder.o"
  entry clang.cpp  "-I/s -O1 -fsanitize=address -fPIE $clang_pch -o a/clang.o"
  entry alone.cpp  "-I/s -O2 -o a/alone.o"
  echo '{"directory": "/b", "file": "/s/last.cpp", "arguments": ["/usr/bin/c++", "-I/s", "-include", "/b/x.dir/cmake_pch.hxx", "-c", "/s/last.cpp"]}'
  echo ']'
} > "$work/in.json"

python3 "$root/tools/naming-database.py" "$work/in.json" "$work/out.json" 2> /dev/null

status=0
expect() { # FILE COUNT WHY
  local got
  got=$(python3 -c 'import json,sys; print(sum(e["file"] == sys.argv[2] for e in json.load(open(sys.argv[1]))))' "$work/out.json" "/s/$1")
  if [[ $got != "$2" ]]; then
    echo "$1: $got commands read, expected $2 ($3)" >&2
    status=1
  fi
}
expect same.cpp 1 "the same command in two targets is read once"
expect codegen.cpp 1 "PIC, visibility, dependency files and _EXPORTS do not change the text"
expect macro.cpp 2 "a macro can change what the file declares"
expect folder.cpp 2 "an include folder can change which header is read"
expect clang.cpp 1 "a clang build's command is kept"
expect alone.cpp 1 "a file compiled once is read once"
expect last.cpp 1 "a command given as arguments is read too"
if grep -q 'pch' "$work/out.json"; then
  echo "a precompiled header reaches clang-tidy:" >&2
  grep -n 'pch' "$work/out.json" >&2
  status=1
fi
# What stays is the rest of each command, in its order.
if ! python3 -c 'import json,sys; e=[e for e in json.load(open(sys.argv[1])) if e["file"]=="/s/clang.cpp"][0]; sys.exit(e["arguments"] != ["/usr/bin/c++","-I/s","-O1","-fsanitize=address","-fPIE","-o","a/clang.o","-c","/s/clang.cpp"])' "$work/out.json"; then
  echo "clang.cpp: its command lost more than its precompiled header" >&2
  status=1
fi
exit $status
