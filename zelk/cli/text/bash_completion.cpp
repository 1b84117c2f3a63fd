/*
 * Produces the bash completion script as one string: shell variables built from the command docs,
 * followed by a fixed block of shell functions that look things up in them. The two halves meet
 * only through names and text formats, so they have to change together. variable_part() must spell
 * a command as the shell code does, value_kinds() writes the NAME:KIND entries that
 * _zelk_value_kind splits, and the words returned by value_kind() are the branches of the case in
 * _zelk_complete.
 */
#include "zelk/cli/text/bash_completion.h"

#include "zelk/cli/text/command_doc.h"
#include "zelk/cli/text/test_signal.h"

namespace zelk::cli {
namespace {

// How the value of an option is completed: by its kind, read from its value name.
std::string value_kind(const std::string& value_name) {
    // Matches a prefix, so a value name such as "FILE.wav" also completes as a file, while DIR and
    // SIGNAL must match whole. Whatever is left becomes "word", for which the shell code offers no
    // replies.
    if (value_name.rfind("FILE", 0) == 0) return "file";
    if (value_name == "DIR") return "dir";
    if (value_name == "SIGNAL") return "signal";
    return "word";
}

// Long and short spellings in one space-separated list, the form compgen -W expects. An option
// without a short name adds just its long one.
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
        // Flags are left out on purpose: the shell code reads a missing entry as "takes no value"
        // and does not skip the word after it.
        if (doc.value_name == nullptr) continue;
        std::string kind = value_kind(doc.value_name);
        text += std::string(text.empty() ? "" : " ") + doc.name + ":" + kind;
        // The short spelling needs an entry of its own because the shell looks up the word exactly
        // as typed.
        if (doc.short_name != nullptr) text += std::string(" ") + doc.short_name + ":" + kind;
    }
    return text;
}

// A command name as part of a shell variable name.
std::string variable_part(const std::string& name) {
    std::string text;
    // Must agree with ${1//[^a-z0-9]/_} in the shell code: "dry-run" becomes "dry_run" on both
    // sides. Capitals turn into '_' too, and names that differ only in replaced characters would
    // share one variable, so command names have to stay distinct after this step.
    for (char c : name) text += (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ? c : '_';
    return text;
}

// Emitted as it stands, so the comments inside reach the user's shell; the BASH delimiter is
// needed because the shell text itself contains )". Bash calls _zelk, whose locals cur and prev
// are visible to _zelk_complete through dynamic scoping, and the per-command variables are read by
// built-up name with ${!name}. When bash has split '@mo' into '@' and 'mo', with hostcomplete off,
// cur is '@mo', typed is 'mo' and before is '@', so the reply '@mode' is cut to 'mode', the part
// bash will replace.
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

# Sets _zelk_words and _zelk_cword to the words of the line as the shell will pass them. A bash
# without the bash-completion package keeps '@' (and ':', '=') in COMP_WORDBREAKS and splits
# '@mode' into '@' and 'mode': a word made of break characters, or one that follows a word ending
# in one, with no space between them, is joined back.
_zelk_join_words() {
    local line=$COMP_LINE word trimmed i
    _zelk_words=() _zelk_cword=0
    for ((i = 0; i < ${#COMP_WORDS[@]}; i++)); do
        word=${COMP_WORDS[i]}
        trimmed=${line#"${line%%[![:space:]]*}"}
        # Words not found in the line as given (no COMP_LINE) stand apart.
        local apart=$((${#trimmed} != ${#line}))
        [[ -n $COMP_LINE && $trimmed == "$word"* ]] || apart=1
        line=${trimmed#"$word"}
        if ((i > 0 && !apart)) && [[ (-n $word && -z ${word//[@:=]/}) || ${_zelk_words[-1]} == *[@:=] ]]; then
            _zelk_words[-1]+=$word
        else
            _zelk_words+=("$word")
        fi
        ((i == COMP_CWORD)) && _zelk_cword=$((${#_zelk_words[@]} - 1))
    done
    if ((COMP_CWORD >= ${#COMP_WORDS[@]})); then
        _zelk_words+=("")
        _zelk_cword=$((${#_zelk_words[@]} - 1))
    fi
}

_zelk() {
    local -a _zelk_words
    local _zelk_cword
    _zelk_join_words
    local cur=${_zelk_words[_zelk_cword]} prev=${_zelk_words[_zelk_cword-1]}
    COMPREPLY=()
    _zelk_complete
    # Bash replaces only the text after the last break: take what comes before it off each
    # reply. That text is bash's current word, except that right after a ':' or '=' it is empty,
    # and that an '@' before it belongs to it while hostcomplete is on.
    local typed=${COMP_WORDS[COMP_CWORD]}
    local before=${cur%"$typed"}
    [[ -n $typed && -z ${typed//[:=]/} ]] && before=$cur
    [[ $before == *@ ]] && shopt -q hostcomplete && before=${before%@}
    if [[ -n $before ]]; then
        local i
        for i in "${!COMPREPLY[@]}"; do COMPREPLY[i]=${COMPREPLY[i]#"$before"}; done
    fi
}

# Fills COMPREPLY for the word cur of _zelk_words.
_zelk_complete() {
    if ((_zelk_cword == 1)); then
        COMPREPLY=($(compgen -W "$_zelk_commands --help --version" -- "$cur"))
        return
    fi
    local command=${_zelk_words[1]}
    if [[ $command == help ]]; then
        ((_zelk_cword == 2)) && COMPREPLY=($(compgen -W "$_zelk_commands --man --bash-completion" -- "$cur"))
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
    for ((i = 2; i < _zelk_cword; i++)); do
        word=${_zelk_words[i]}
        kind=$(_zelk_value_kind "$command" "$word")
        if [[ -n $kind ]]; then
            [[ $word == --path || $word == -p ]] && paths+=(--path "${_zelk_words[i+1]}")
            ((i++))
        elif [[ $word != -* && -z $found_class ]]; then
            word=${word#[\"\']}
            [[ $word == @* ]] || class=${word%% *}
            found_class=1
        fi
    done
    if [[ -z $found_class && $cur != @* ]]; then
        COMPREPLY=($(compgen -W "$("${_zelk_words[0]}" inspect --list "${paths[@]}" 2>/dev/null)" -- "$cur"))
    elif [[ $cur == @* ]]; then
        _zelk_ask_class "${_zelk_words[0]}" "$class" "${paths[@]}"
        COMPREPLY=($(compgen -P @ -W "${_zelk_attr_names[*]}" -- "${cur#@}"))
    elif [[ $prev == @* ]]; then
        _zelk_ask_class "${_zelk_words[0]}" "$class" "${paths[@]}"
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

// The lists are written between single quotes without escaping, so command names, option spellings
// and signal shapes must not contain a single quote or a space.
std::string bash_completion_script(const std::vector<command_doc>& commands) {
    std::string script = "# bash completion for zelk (made by 'zelk help --bash-completion')\n";
    script += "_zelk_commands='";
    // The first element is recognised by its address, which works because the loop goes by
    // reference; the others get a space before them.
    for (const auto& doc : commands) script += (&doc == &commands.front() ? "" : " ") + doc.name;
    script += "'\n_zelk_signal_shapes='";
    // Here the first is recognised by its value, so this relies on the shape names being distinct.
    for (const auto& name : signal_shape_names()) script += (name == signal_shape_names().front() ? "" : " ") + name;
    script += "'\n";
    for (const auto& doc : commands) {
        // Without these variables _zelk_complete finds ${!options} empty and returns with no
        // replies for the command.
        if (doc.options.empty()) continue;
        // A command "render" whose one option is --fps, with short form -f and a plain value,
        // yields _zelk_options_render='--fps -f' and _zelk_values_render='--fps:word -f:word'.
        script += "_zelk_options_" + variable_part(doc.name) + "='" + spellings(doc.options) + "'\n";
        script += "_zelk_values_" + variable_part(doc.name) + "='" + value_kinds(doc.options) + "'\n";
    }
    // The block ends with the `complete` call, so sourcing the script is enough to register the
    // completion.
    return script + completion_function;
}

} // namespace zelk::cli
