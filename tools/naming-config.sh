#!/usr/bin/env bash
# Writes the names of tools/naming-allowlist.txt into the '^(...)$' group that opens every
# IgnoredRegexp of the tree's .clang-tidy files, so the naming check leaves those names alone.
#   tools/naming-config.sh           rewrite the files
#   tools/naming-config.sh --check   rewrite nothing; fail when a file is not up to date
set -euo pipefail
cd "$(dirname "$0")/.."

list=tools/naming-allowlist.txt
listed() { grep -v -e '^#' -e '^[[:space:]]*$' "$list"; }
if listed | grep -qvE '^[A-Za-z_][A-Za-z0-9_]*$'; then
    echo "$list: every line is one identifier or a # comment" >&2
    exit 1
fi
# A lower_case name already passes every kind but a private member, which also wants the `_`:
# only that kind needs the whole list, and the others stay short (clang-tidy tries the
# expression on every declaration it sees).
every=$(listed | paste -sd '|')
mixed=$(listed | grep -vE '^[a-z][a-z0-9_]*$' | paste -sd '|')

stale=0
for config in $(git ls-files --cached --others --exclude-standard '.clang-tidy' '*/.clang-tidy'); do
    wanted=$(sed -e "/PrivateMemberIgnoredRegexp\$/{n;s#^\(    value: '\^(\)[^)]*\()\\$\)#\1${every}\2#;b}" \
                 -e "s#^\(    value: '\^(\)[^)]*\()\\$\)#\1${mixed}\2#" "$config")
    if [[ "$wanted" == "$(cat "$config")" ]]; then
        continue
    fi
    if [[ "${1:-}" == --check ]]; then
        echo "$config: its IgnoredRegexp names differ from $list; run tools/naming-config.sh" >&2
        stale=1
    else
        printf '%s\n' "$wanted" > "$config.tmp" && mv "$config.tmp" "$config"
        echo "wrote $config"
    fi
done
exit $stale
