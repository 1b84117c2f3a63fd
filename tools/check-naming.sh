#!/usr/bin/env bash
# The naming check: every tracked .cpp file (and the headers of ours it includes) through
# clang-tidy with the tree's .clang-tidy files, using BUILD/compile_commands.json; any finding
# fails. JOBS sets how many files are checked at once (default: every core).
#   tools/check-naming.sh BUILD
set -euo pipefail
build=$(realpath -m "${1:?usage: tools/check-naming.sh BUILD}")
cd "$(dirname "$0")/.."

database=$build/compile_commands.json
if [[ ! -f $database ]]; then
    echo "$database is missing: configure the build first (make build)" >&2
    exit 1
fi

# The exemptions in the .clang-tidy files must say what the allow-list says.
tools/naming-config.sh --check

# clang-tidy can require a case but not forbid a prefix: constants are named without `k_`.
failed=0
if git grep -nwE 'k_[a-z0-9_]+' -- '*.h' '*.cpp'; then
    echo "naming: constants take no k_ prefix (above)" >&2
    failed=1
fi

mapfile -t sources < <(git ls-files '*.cpp')
# A file the build does not compile would be skipped without a word: say so instead.
missing=0
for source in "${sources[@]}"; do
    if ! grep -qF "\"file\": \"$PWD/$source\"" "$database"; then
        echo "naming: $source is not in $database" >&2
        missing=1
    fi
done
if [[ $missing -ne 0 ]]; then
    exit 1
fi
# run-clang-tidy takes regular expressions over the database's absolute paths.
patterns=()
for source in "${sources[@]}"; do
    patterns+=("^$(printf '%s' "$PWD/$source" | sed 's/[][\.*^$+?(){}|]/\\&/g')\$")
done

jobs=${JOBS:-$(nproc)}
output=$(mktemp)
checked=$(mktemp -d)
trap 'rm -rf "$output" "$checked"' EXIT
# The build's commands without its precompiled header, and each file once for each way the
# build reads it (tools/naming-database.py says which commands count as the same).
tools/naming-database.py "$database" "$checked/compile_commands.json"
status=0
if command -v run-clang-tidy-14 > /dev/null; then
    run-clang-tidy-14 -clang-tidy-binary clang-tidy-14 -p "$checked" -j "$jobs" -quiet \
        "${patterns[@]}" > "$output" 2>&1 || status=$?
else
    printf '%s\0' "${sources[@]}" |
        xargs -0 -n 8 -P "$jobs" clang-tidy-14 -p "$checked" --quiet > "$output" 2>&1 || status=$?
fi

# A header's findings come once from every file that includes it: report each once.
# clang-tidy colours its lines even into a file; the colours go first.
findings=$(sed 's/\x1b\[[0-9;]*m//g' "$output" | grep -E '^[^ ].*: (error|warning): ' | sort -u || true)
if [[ -n $findings ]]; then
    printf '%s\n' "$findings"
    echo "naming: $(printf '%s\n' "$findings" | wc -l) findings" >&2
    exit 1
fi
if [[ $status -ne 0 ]]; then
    cat "$output" >&2
    echo "naming: clang-tidy failed" >&2
    exit 1
fi
if [[ $failed -ne 0 ]]; then
    exit 1
fi
echo "naming: ${#sources[@]} files checked, no findings"
