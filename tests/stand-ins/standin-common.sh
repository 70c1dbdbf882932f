# Shared by the stand-ins of the macOS network tools; each sets TOOL and
# CASE and sources this file. The test tells the stand-in what to do through
# files in its own control folder $STANDIN_DIR (none of them needed):
#   <tool>.log              written: one line per run, the arguments joined by blanks
#   <tool>.stdin            written: the script read on standard input (scutil)
#   <tool>.out.<case>       printed on standard output, else <tool>.out
#   <tool>.exit.<case>      exit code, else <tool>.exit, else 0
#   <tool>.sleep.<case>     seconds to wait before answering, else <tool>.sleep
#   route.monitor           streamed by "route monitor" as the test appends to it
# <case> is chosen by the tool: the first argument without its dashes
# ("rn", "I", "s", "add", "monitor", ...) or, for scutil, the key of the first
# show/set line with ":" and "/" squeezed to "_" ("State_Network_Global_IPv4").

standin_file() {
    # The case's own file if there is one, else the tool's.
    local base="$STANDIN_DIR/$TOOL.$1"
    if [[ -e "$base.$CASE" ]]; then
        printf '%s' "$base.$CASE"
    elif [[ -e "$base" ]]; then
        printf '%s' "$base"
    fi
}

standin_answer() {
    if [[ -z "${STANDIN_DIR:-}" ]]; then
        exit 0
    fi
    local file
    file=$(standin_file sleep)
    if [[ -n "$file" ]]; then
        sleep "$(<"$file")" &
        local sleeper=$!
        trap 'kill "$sleeper" 2>/dev/null; exit 143' TERM INT
        wait "$sleeper"
        trap - TERM INT
    fi
    file=$(standin_file out)
    if [[ -n "$file" ]]; then
        cat "$file"
    fi
    file=$(standin_file exit)
    if [[ -n "$file" ]]; then
        exit "$(<"$file")"
    fi
    exit 0
}

standin_record_arguments() {
    if [[ -n "${STANDIN_DIR:-}" ]]; then
        printf '%s\n' "$*" >>"$STANDIN_DIR/$TOOL.log"
    fi
}

standin_case_from_arguments() {
    CASE="${1:-none}"
    CASE="${CASE#-}"
    CASE="${CASE#-}"
}
