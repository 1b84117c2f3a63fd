#!/usr/bin/env python3
"""Writes the compile commands the naming check reads: BUILD's compile_commands.json as clang-tidy
can use it, each tracked file once for each distinct way it is compiled.

  tools/naming-database.py BUILD/compile_commands.json OUT/compile_commands.json

The precompiled header goes: GCC's is no file clang can read, and clang-tidy reads every header a
file includes for itself. A file built into several targets whose commands differ only in what
cannot change the text it is read as (where the output goes, position-independent code, symbol
visibility, a library's <target>_EXPORTS macro) is read once; any other difference, a macro or an
include folder, keeps its own command.
"""
import json
import re
import shlex
import sys

# Options that change what is generated, never how a file is parsed.
codegen_only = re.compile(r"^-(fPIC|fPIE|fpic|fpie|fvisibility=.*|fvisibility-inlines-hidden|D\w+_EXPORTS)$")
# Options followed by a value that only name files the compiler writes.
output_options = {"-o", "-MF", "-MT", "-MQ"}


def without_pch(args):
    kept = []
    i = 0
    while i < len(args):
        arg = args[i]
        # GCC: -include .../cmake_pch.hxx; clang: -Xclang -include-pch -Xclang <pch> and
        # -Xclang -include -Xclang .../cmake_pch.hxx.
        if arg == "-include" and i + 1 < len(args) and args[i + 1].endswith("cmake_pch.hxx"):
            i += 2
            continue
        if arg == "-Xclang" and i + 3 < len(args) and args[i + 1] in ("-include-pch", "-include") \
                and args[i + 2] == "-Xclang" and "cmake_pch.hxx" in args[i + 3]:
            i += 4
            continue
        if arg == "-Winvalid-pch":
            i += 1
            continue
        kept.append(arg)
        i += 1
    return kept


def parse_key(args):
    key = []
    i = 0
    while i < len(args):
        if args[i] in output_options:
            i += 2
            continue
        if args[i] not in ("-MD", "-MMD") and not codegen_only.match(args[i]):
            key.append(args[i])
        i += 1
    return tuple(key)


def main():
    source, target = sys.argv[1], sys.argv[2]
    with open(source) as f:
        entries = json.load(f)
    seen = set()
    kept = []
    for entry in entries:
        args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
        args = without_pch(args)
        key = (entry["directory"], entry["file"], parse_key(args))
        if key in seen:
            continue
        seen.add(key)
        kept.append({"directory": entry["directory"], "file": entry["file"], "arguments": args})
    with open(target, "w") as f:
        json.dump(kept, f, indent=1)
    print(f"naming: {len(kept)} compile commands of {len(entries)} read", file=sys.stderr)


if __name__ == "__main__":
    main()
