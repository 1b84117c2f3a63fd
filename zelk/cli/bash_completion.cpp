/*
 * Builds the bash completion script: a head of shell variables generated from the command table
 * and the signal shapes, followed by a fixed block of shell functions. The functions find the
 * variables by name, built from the command being completed, so the generated names and the shell
 * code must follow the same rule. Commands, options and kinds of value are fixed when the script
 * is made, while classes and attributes are asked of the zelk program at completion time.
 */
#include "zelk/cli/bash_completion.h"

#include "zelk/cli/command_table.h"
#include "zelk/cli/test_signal.h"

namespace zelk::cli {
namespace {

// How the value of an option is completed: by its kind, read from its value name.
std::string value_kind(const std::string& value_name) {
    // Matches on the beginning, so a longer value name that starts with FILE also completes as a
    // file; the other kinds need the exact name. The four words returned are the case labels in
    // _zelk, and a new kind needs a branch there too.
    if (value_name.rfind("FILE", 0) == 0) return "file";
    if (value_name == "DIR") return "dir";
    if (value_name == "SIGNAL") return "signal";
    return "word";
}

std::string spellings(const std::vector<option_doc>& options) {
    std::string text;
    for (const auto& doc : options) {
        text += std::string(text.empty() ? "" : " ") + doc.name;
        if (doc.short_name != nullptr) text += std::string(" ") + doc.short_name;
    }
    return text;
}

// "--input:file -i:file --fps:word ...": the options that take a value.
std::string value_kinds(const std::vector<option_doc>& options) {
    std::string text;
    for (const auto& doc : options) {
        // Options without a value are left out, so _zelk_value_kind prints nothing for them and
        // _zelk goes on to complete the next word as an ordinary one.
        if (doc.value_name == nullptr) continue;
        std::string kind = value_kind(doc.value_name);
        text += std::string(text.empty() ? "" : " ") + doc.name + ":" + kind;
        if (doc.short_name != nullptr) text += std::string(" ") + doc.short_name + ":" + kind;
    }
    return text;
}

// A command name as part of a shell variable name.
std::string variable_part(const std::string& name) {
    std::string text;
    // 'a-b' becomes 'a_b'. This has to match the shell's ${1//[^a-z0-9]/_}, or the functions would
    // look for a variable that was never set.
    for (char c : name) text += (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ? c : '_';
    return text;
}

// The BASH delimiter is needed because the script itself contains a parenthesis followed by a
// quote, which would end a plain raw string. _zelk first completes the value of the option before
// the cursor, then option names, and only then the box text. For that it walks the earlier words,
// skipping options and their values, to find the class. _zelk_ask_class cuts the attributes out of
// the JSON of 'zelk inspect --json' with patterns, so it depends on the key order and spacing of
// that output and on attribute objects without nested braces.
constexpr const char* completion_function = R"BASH(
# The value kind of option $2 for command $1 ("" when it takes no value).
_zelk_value_kind() {
    local table="_zelk_values_${1//[^a-z0-9]/_}" entry
    for entry in ${!table}; do
        [[ ${entry%:*} == "$2" ]] && { printf '%s' "${entry##*:}"; return; }
    done
}

# Sets _zelk_attr_names and _zelk_attr_enums (NAME=VALUE|VALUE|...) for a class.
_zelk_ask_class() {
    local zelk=$1 class=$2; shift 2
    local json object name values
    _zelk_attr_names=() _zelk_attr_enums=()
    json=$("$zelk" inspect --json "$@" -- "$class" 2>/dev/null | tr -d '\n') || return
    json=${json#*\"attributes\": [}
    json=${json%%\"messages\":*}
    while [[ $json =~ \{([^{}]*)\} ]]; do
        object=${BASH_REMATCH[1]}
        json=${json#*"${BASH_REMATCH[0]}"}
        [[ $object =~ \"name\":\ *\"([^\"]*)\" ]] || continue
        name=${BASH_REMATCH[1]}
        _zelk_attr_names+=("$name")
        if [[ $object =~ \"enumvals\":\ *\[([^]]*)\] ]]; then
            local list=${BASH_REMATCH[1]} value
            values=
            while [[ $list =~ \"([^\"]*)\" ]]; do
                value=${BASH_REMATCH[1]}
                list=${list#*"${BASH_REMATCH[0]}"}
                values+=${values:+|}$value
            done
            _zelk_attr_enums+=("$name=$values")
        fi
    done
}

_zelk() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    COMPREPLY=()
    if ((COMP_CWORD == 1)); then
        COMPREPLY=($(compgen -W "$_zelk_commands --help --version" -- "$cur"))
        return
    fi
    local command=${COMP_WORDS[1]}
    if [[ $command == help ]]; then
        ((COMP_CWORD == 2)) && COMPREPLY=($(compgen -W "$_zelk_commands --man --bash-completion" -- "$cur"))
        return
    fi
    local options="_zelk_options_${command//[^a-z0-9]/_}"
    [[ -n ${!options} ]] || return

    case $(_zelk_value_kind "$command" "$prev") in
    file) COMPREPLY=($(compgen -f -- "$cur")); compopt -o filenames 2>/dev/null; return ;;
    dir) COMPREPLY=($(compgen -d -- "$cur")); compopt -o filenames 2>/dev/null; return ;;
    signal) COMPREPLY=($(compgen -W "$_zelk_signal_shapes" -- "$cur")); return ;;
    word) return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "--help ${!options}" -- "$cur"))
        return
    fi

    # The box text starts at the first word that is neither an option nor an option's value:
    # its class is that word (the first of it, when the box text was quoted whole), or the
    # default when it starts with a setting. Plug-in folders given with --path count while
    # asking it.
    local class=norv.scope~ found_class= i word kind
    local -a paths=()
    for ((i = 2; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        kind=$(_zelk_value_kind "$command" "$word")
        if [[ -n $kind ]]; then
            [[ $word == --path || $word == -p ]] && paths+=(--path "${COMP_WORDS[i+1]}")
            ((i++))
        elif [[ $word != -* && -z $found_class ]]; then
            word=${word#[\"\']}
            [[ $word == @* ]] || class=${word%% *}
            found_class=1
        fi
    done
    if [[ -z $found_class && $cur != @* ]]; then
        COMPREPLY=($(compgen -W "$("${COMP_WORDS[0]}" inspect --list "${paths[@]}" 2>/dev/null)" -- "$cur"))
    elif [[ $cur == @* ]]; then
        _zelk_ask_class "${COMP_WORDS[0]}" "$class" "${paths[@]}"
        COMPREPLY=($(compgen -P @ -W "${_zelk_attr_names[*]}" -- "${cur#@}"))
    elif [[ $prev == @* ]]; then
        _zelk_ask_class "${COMP_WORDS[0]}" "$class" "${paths[@]}"
        # A value of several words goes into the box text in double quotes, which the shell
        # must pass on: '"horizontal and vertical"'.
        local entry value typed=${cur#\'}
        typed=${typed#\"}
        for entry in "${_zelk_attr_enums[@]}"; do
            [[ ${entry%%=*} == "${prev#@}" ]] || continue
            local IFS='|'
            for value in ${entry#*=}; do
                [[ $value == "$typed"* ]] || continue
                if [[ $value == *' '* ]]; then COMPREPLY+=("'\"$value\"'"); else COMPREPLY+=("$value"); fi
            done
        done
    fi
}
complete -F _zelk zelk
)BASH";

} // namespace

std::string bash_completion_script() {
    std::string script = "# bash completion for zelk (made by 'zelk help --bash-completion')\n";
    script += "_zelk_commands='";
    // The first name gets no leading space. The lists here and below stand in single quotes in the
    // script, so a name must not contain one.
    for (const auto& name : command_names()) script += (name == command_names().front() ? "" : " ") + name;
    script += "'\n_zelk_signal_shapes='";
    for (const auto& name : signal_shape_names()) script += (name == signal_shape_names().front() ? "" : " ") + name;
    script += "'\n";
    for (const auto& doc : command_docs()) {
        // A command without options gets no variables, and _zelk then returns early because the
        // options variable it looks up is empty.
        if (doc.options.empty()) continue;
        // For an option --path with the short name -p and the value name DIR, the first variable
        // holds '--path -p' and the second '--path:dir -p:dir'. The shell splits both at spaces,
        // and each value entry at its last colon.
        script += "_zelk_options_" + variable_part(doc.name) + "='" + spellings(doc.options) + "'\n";
        script += "_zelk_values_" + variable_part(doc.name) + "='" + value_kinds(doc.options) + "'\n";
    }
    return script + completion_function;
}

} // namespace zelk::cli
