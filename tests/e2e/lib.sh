# Shared by the end-to-end scenarios (sourced): a private virtual X display, a private environment,
# finding windows, clicking controls where their dialog template puts them, and waiting with
# generous timeouts by polling.
#
# The scenario gets from CTest: TANDEMRY, TANDEMRY_NEWDB, E2E_GEOMETRY (tandemry-e2e-geometry),
# E2E_BOX (tandemry-e2e-box), E2E_PGCLUSTER (tandemry-e2e-pgcluster), E2E_BUILD_DIR and E2E_CMAKE.
set -euo pipefail

: "${TANDEMRY:?path of the tandemry program}" "${TANDEMRY_NEWDB:?path of tandemry-newdb}"
: "${E2E_GEOMETRY:?path of tandemry-e2e-geometry}"

# Every wait polls up to this many seconds; a slow machine only makes the test slower.
E2E_TIMEOUT=${E2E_TIMEOUT:-90}

# Window sizes of the two dialogs (no window manager, so no frame): they tell apart the login and
# the workspace, which carry the same title.
# shellcheck disable=SC2034 # used by the scenarios
readonly LOGIN_SIZE=450x195 WORKSPACE_SIZE=635x590

work=$(mktemp -d "${TMPDIR:-/tmp}/tandemry-e2e.XXXXXX")
started_pids=()
xvfb_pid=

log() { printf '%s\n' "$*" >&2; }

visible_windows() {
    local w
    for w in $(xdotool search --onlyvisible --name '' 2>/dev/null); do
        printf '  %s "%s" %s\n' "$w" "$(xdotool getwindowname "$w" 2>/dev/null)" \
            "$(window_size "$w")"
    done
}

fail() {
    log "FAIL: $*"
    if [[ -n ${DISPLAY:-} ]]; then
        log "visible windows:"
        visible_windows >&2 || true
    fi
    if [[ -s $work/program.log ]]; then
        log "program output:"
        tail -n 40 "$work/program.log" >&2
    fi
    exit 1
}

cleanup() {
    local p
    for p in "${started_pids[@]}"; do
        kill "$p" 2>/dev/null || true
    done
    if [[ -n $xvfb_pid ]]; then
        kill "$xvfb_pid" 2>/dev/null || true
    fi
    for p in "${started_pids[@]}" $xvfb_pid; do
        wait "$p" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

for tool in Xvfb xdotool xmodmap sqlite3 iconv; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/deps.sh installs it)"
done

# The dialogs and their controls by the names res/resources.h gives them: $IDD_LOGIN and
# $IDD_WORKSPACE (res::IDD_LOGIN, res::IDD_WORKSPACE), and a control by its name in namespace idc
# (idc::UserName is UserName), which click and the helpers below take.
resources=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/res/resources.h
declare -A idc
while read -r control number; do
    idc[$control]=$number
done < <(sed -n '/^namespace idc/,/^}/s/^ *\([A-Za-z]*\) = \([0-9]*\),.*/\1 \2/p' "$resources")
IDD_LOGIN=$(sed -n 's/.*\bIDD_LOGIN = \([0-9]*\).*/\1/p' "$resources")
IDD_WORKSPACE=$(sed -n 's/.*\bIDD_WORKSPACE = \([0-9]*\).*/\1/p' "$resources")
# shellcheck disable=SC2034 # used by the scenarios
readonly idc IDD_LOGIN IDD_WORKSPACE
[[ -n $IDD_LOGIN && -n $IDD_WORKSPACE && -n ${idc[UserName]:-} ]] ||
    fail "no dialog or control ids read from $resources"

# The id of control NAME in $id (of the caller).
control_id() {
    id=${idc[$1]:-}
    [[ -n $id ]] || fail "res/resources.h has no control idc::$1"
}

# A private environment: nothing of the caller's desktop, settings or lock files takes part.
unset QT_QPA_PLATFORM QT_QPA_PLATFORMTHEME QT_STYLE_OVERRIDE WAYLAND_DISPLAY XDG_CURRENT_DESKTOP \
    DESKTOP_SESSION SESSION_MANAGER GTK_MODULES
export LC_ALL=C.UTF-8 # xdotool reads the typed text in the locale's encoding
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share \
    XDG_CACHE_HOME=$work/home/.cache XDG_STATE_HOME=$work/home/.local/state
export XDG_RUNTIME_DIR=$work/runtime # the single-instance lock lives here
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# Polls COMMAND... every 0.1 s until it succeeds; fails the test with WHAT after E2E_TIMEOUT.
wait_for() {
    local what=$1
    shift
    local deadline=$((SECONDS + E2E_TIMEOUT))
    until "$@"; do
        ((SECONDS < deadline)) || fail "timed out waiting for $what"
        sleep 0.1
    done
}

display_answers() { xmodmap -pk >/dev/null 2>&1; }

# Starts Xvfb on a free display (the server picks it and reports it). Without -noreset the server
# resets whenever its last client leaves, as the program does between two sittings: for a moment
# it then refuses connections, and it forgets the key bindings made below.
# A new notebook file made by tandemry-newdb in $work/notebook, which becomes the working
# directory; exports go to $work/exports. Sets folder, exports and db.
new_notebook() {
    folder=$work/notebook
    exports=$work/exports
    mkdir -p "$folder" "$exports"
    cd "$folder"
    "$TANDEMRY_NEWDB" . >/dev/null
    db=$folder/Book_library.mdb
}

start_display() {
    : >"$work/display"
    Xvfb -displayfd 3 -noreset -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" \
        >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    wait_for "Xvfb to start" grep -q '[0-9]' "$work/display"
    DISPLAY=":$(tr -dc 0-9 <"$work/display")"
    export DISPLAY
    wait_for "Xvfb to take connections" display_answers
}

window_size() {
    xdotool getwindowgeometry "$1" 2>/dev/null | awk '/Geometry:/ {print $2}'
}

# Visible windows whose title matches the regular expression NAME and, when given, of size WxH.
# When window_pid is set, only those of that process: two programs on one display show windows of
# the same title and size.
window_pid=
find_windows() {
    local w of_process=()
    [[ -z $window_pid ]] || of_process=(--all --pid "$window_pid")
    for w in $(xdotool search --onlyvisible "${of_process[@]}" --name "$1" 2>/dev/null); do
        if [[ -z ${2:-} || $(window_size "$w") == "$2" ]]; then
            echo "$w"
        fi
    done
}

# Waits for exactly one visible window matching NAME [SIZE] and prints its id.
wait_window() {
    local name=$1 size=${2:-} found
    local deadline=$((SECONDS + E2E_TIMEOUT))
    while :; do
        found=$(find_windows "$name" "$size")
        if [[ -n $found ]]; then
            (($(wc -l <<<"$found") == 1)) || fail "more than one window \"$name\" $size"
            echo "$found"
            return
        fi
        ((SECONDS < deadline)) || fail "timed out waiting for the window \"$name\" $size"
        sleep 0.1
    done
}

window_visible() { xdotool search --onlyvisible --name '' 2>/dev/null | grep -qx "$1"; }
window_hidden() { ! window_visible "$1"; }
wait_window_gone() { wait_for "window $1 to close" window_hidden "$1"; }

# A message box: waits for it by its title, gives it the keyboard, presses KEY (Return = its
# default button) and waits until it is gone.
answer_box() {
    local title=$1 key=$2 box
    box=$(wait_window "$title")
    xdotool windowfocus "$box"
    xdotool key "$key"
    wait_window_gone "$box"
}

# Checks that the message box TITLE says TEXT, then answers it with KEY as answer_box does. The
# box's text cannot be read from outside: tandemry-e2e-box (E2E_BOX) shows the program's box with
# TEXT on the same display and compares the two pixel by pixel.
expect_box() {
    local title=$1 text=$2 key=$3 box
    : "${E2E_BOX:?path of tandemry-e2e-box}"
    box=$(wait_window "$title")
    xdotool mousemove 0 0 # no button of either box is hovered: the boxes are centred
    xdotool windowfocus "$box"
    "$E2E_BOX" "$box" "$text" 2>>"$work/box.log" ||
        fail "the box \"$title\" does not say \"$text\": $(tail -n 1 "$work/box.log")"
    answer_box "$title" "$key"
}

# Starts a program in the background, remembers its pid in $last_pid (stopped at the end if it is
# still running).
start_program() {
    "$@" >>"$work/program.log" 2>&1 &
    last_pid=$!
    started_pids+=("$last_pid")
}

process_ended() { ! kill -0 "$1" 2>/dev/null; }

# Waits for process PID to end and checks its exit code.
expect_exit() {
    local pid=$1 expected=$2 code=0
    wait_for "process $pid to end" process_ended "$pid"
    wait "$pid" || code=$?
    # Its id may be reused from now on: never stop it at the end.
    local p kept=()
    for p in "${started_pids[@]}"; do
        [[ $p == "$pid" ]] || kept+=("$p")
    done
    started_pids=("${kept[@]}")
    ((code == expected)) || fail "process $pid ended with $code, expected $expected"
}

# Control rectangles of the dialogs, in client pixels, from their templates.
declare -A rect row_top row_height
load_geometry() {
    local dialog=$1 a b c d e
    QT_QPA_PLATFORM=offscreen "$E2E_GEOMETRY" "$dialog" >"$work/geometry-$dialog" 2>"$work/geometry.log" ||
        fail "tandemry-e2e-geometry $dialog failed: $(cat "$work/geometry.log")"
    while read -r a b c d e; do
        if [[ $a == row ]]; then
            row_top[$dialog.$b]=$c
            row_height[$dialog.$b]=$d
        else
            rect[$dialog.$a]="$b $c $d $e"
        fi
    done <"$work/geometry-$dialog"
    [[ -n ${rect[$dialog.${idc[Close]}]:-}${rect[$dialog.${idc[Compute]}]:-} ]] ||
        fail "no geometry for dialog $dialog"
}

# Gives window WIN the keyboard, and puts it on top: a click lands on whatever window is at the
# spot, and without a window manager the windows of two programs lie on top of each other.
bring_up() {
    xdotool windowraise "$1"
    xdotool windowfocus "$1"
}

# Clicks the middle of control NAME of DIALOG shown in window WIN.
click() {
    local win=$1 dialog=$2 id x y w h
    control_id "$3"
    [[ -n ${rect[$dialog.$id]:-} ]] || fail "dialog $dialog has no control $3 ($id)"
    read -r x y w h <<<"${rect[$dialog.$id]}"
    bring_up "$win"
    xdotool mousemove --window "$win" $((x + w / 2)) $((y + h / 2)) click 1
}

# Clicks row ROW (0 = top) of list view NAME, CLICKS times (default once: 2 is a double-click); the
# list keeps its template's top edge.
click_row() {
    local win=$1 dialog=$2 id row=$4 clicks=${5:-1} x y w h
    control_id "$3"
    read -r x y w h <<<"${rect[$dialog.$id]}"
    local top=${row_top[$dialog.$id]} height=${row_height[$dialog.$id]}
    bring_up "$win"
    xdotool mousemove --window "$win" $((x + w / 2)) $((y + top + row * height + height / 2)) \
        click --repeat "$clicks" 1
}

# Characters that the keyboard map lacks, such as Chinese ones, get a key of their own before they
# are typed. Left to itself xdotool binds a spare keycode for each such character and unbinds it
# right after the key press: a program that reads the map only after that sees no character, and
# the keystroke is lost now and then. A binding that stays makes the typing deterministic. Each
# spare keycode takes two characters, the second with Shift.
declare -A bound_keys
spare_keycodes=() # the one in use first
keycode_syms=     # what the one in use carries
bind_keys() {
    local text=$1 i ch
    if [[ -z ${spare_keycodes[*]} ]]; then
        mapfile -t spare_keycodes < <(xmodmap -pke | awk 'NF == 3 && $1 == "keycode" && $2 > 8 {print $2}')
    fi
    for ((i = 0; i < ${#text}; i++)); do
        ch=${text:i:1}
        [[ $(printf '%d' "'$ch") -lt 128 || -n ${bound_keys[$ch]:-} ]] && continue
        if [[ $keycode_syms == *" "* ]]; then # both levels taken: on to the next keycode
            spare_keycodes=("${spare_keycodes[@]:1}")
            keycode_syms=
        fi
        ((${#spare_keycodes[@]} > 0)) || fail "no spare keycode left for $ch"
        keycode_syms+="${keycode_syms:+ }$(printf 'U%04X' "'$ch")"
        xmodmap -e "keycode ${spare_keycodes[0]} = $keycode_syms"
        bound_keys[$ch]=1
    done
}

# Presses the keys given, one after the other, in the window that has the keyboard.
keys() { xdotool key --delay 60 "$@"; }

# The window regains the keyboard after a box or the save dialog has gone, as a window manager
# gives it back.
refocus() {
    xdotool windowfocus "$1"
    sleep 0.3
}

# Types TEXT into the window that has the keyboard.
type_text() {
    bind_keys "$1"
    xdotool type --delay 30 "$1"
}

# Clicks an edit and types TEXT into it.
type_into() {
    click "$1" "$2" "$3"
    type_text "$4"
}

# ---- Using the login and the workspace

# Logs in from the login window: the name, Enter (to the password), the password, Enter.
log_in() {
    local login=$1 name=$2 pw=$3
    type_into "$login" "$IDD_LOGIN" UserName "$name"
    xdotool key Return
    type_text "$pw"
    xdotool key Return
}

# Adds a person from the edit area; the success box must say so.
add_person() {
    local ws=$1 number=$2 name=$3
    type_into "$ws" "$IDD_WORKSPACE" Number "$number"
    xdotool key Return # Enter moves on to the name
    type_text "$name"
    click "$ws" "$IDD_WORKSPACE" AddPerson
    expect_box '^tandemry$' 登记成功! Return
}

# Types into the two edits of an entry group and clicks its add button (each named as click takes
# it); the success box must say so.
add_entry() {
    local ws=$1 first_edit=$2 second_edit=$3 button=$4 first=$5 second=$6
    type_into "$ws" "$IDD_WORKSPACE" "$first_edit" "$first"
    type_into "$ws" "$IDD_WORKSPACE" "$second_edit" "$second"
    click "$ws" "$IDD_WORKSPACE" "$button"
    expect_box '^tandemry$' 添加成功! Return
}

# ---- A private PostgreSQL server

# Starts tandemry-e2e-pgcluster (E2E_PGCLUSTER) and waits for it: it lives as long as this shell
# holds $cluster_in open (and ends on SIGTERM from the clean-up too), so every program started
# afterwards is given {cluster_in}>&-. Sets $conninfo, its database's connection string (the
# cluster's superuser, over TLS), and $cluster_pid: SIGUSR1 restarts the server, which then adds a
# line "restarted" to $work/conninfo.
start_server() {
    : "${E2E_PGCLUSTER:?path of tandemry-e2e-pgcluster}"
    command -v psql >/dev/null || fail "psql is missing (scripts/deps.sh installs postgresql-client-15)"
    exec {cluster_in}> >(exec "$E2E_PGCLUSTER" >"$work/conninfo" 2>>"$work/program.log")
    cluster_pid=$!
    started_pids+=("$cluster_pid")
    wait_for "the PostgreSQL server" server_up
    conninfo=$(head -n 1 "$work/conninfo")
    log "notebook: $conninfo"
}
server_up() {
    grep -q . "$work/conninfo" && return
    kill -0 "$cluster_pid" 2>/dev/null || fail "tandemry-e2e-pgcluster could not start the server"
    return 1
}

# Rows of a query on the notebook (or on CONNINFO), one line each, columns joined by "|".
server_rows() {
    PGCLIENTENCODING=UTF8 psql -X -q -A -t -F '|' -P null=NULL -v ON_ERROR_STOP=1 \
        -d "${2:-$conninfo}" -c "$1" {cluster_in}>&-
}

# Checks that a query on CONNINFO gives exactly the lines that follow.
expect_rows_on() {
    local target=$1 sql=$2 got expected
    shift 2
    got=$(server_rows "$sql" "$target") || fail "psql could not run: $sql"
    expected=$(printf '%s\n' "$@")
    [[ $got == "$expected" ]] ||
        fail "$sql"$'\n'"expected:"$'\n'"$expected"$'\n'"got:"$'\n'"$got"
}
expect_server_rows() { expect_rows_on "$conninfo" "$@"; }

# ---- Two desktops on one display

# Each desktop starts the program in a folder without a notebook file of its own; B's home and
# runtime folder are not A's (the environment above is A's), as two users' desktops are, so each
# holds its own single-instance lock.
desk_a=$work/desktop-a desk_b=$work/desktop-b
mkdir -p "$desk_a/cwd" "$desk_b/cwd" "$desk_b/home" "$desk_b/runtime"
chmod 700 "$desk_b/runtime"

# Starts the program on NOTEBOOK on desktop A or B; $last_pid is its process.
start_desktop_a() {
    cd "$desk_a/cwd"
    start_program "$TANDEMRY" "$1" {cluster_in}>&-
}
start_desktop_b() {
    cd "$desk_b/cwd"
    start_program env HOME="$desk_b/home" XDG_CONFIG_HOME="$desk_b/home/.config" \
        XDG_DATA_HOME="$desk_b/home/.local/share" XDG_CACHE_HOME="$desk_b/home/.cache" \
        XDG_STATE_HOME="$desk_b/home/.local/state" XDG_RUNTIME_DIR="$desk_b/runtime" \
        "$TANDEMRY" "$1" {cluster_in}>&-
}

# Registers USER with PASSWORD on the login window LOGIN and logs in.
register_and_log_in() {
    local login=$1 user=$2 password=$3
    log_in "$login" "$user" "$password"
    expect_box '^tandemry$' 注册成功! Return
    log_in "$login" "$user" "$password"
}

# ---- Checking files and rows

# Checks that FILE holds exactly the lines that follow (UTF-8 here), as GB18030 with CR LF.
expect_file() {
    local file=$1
    shift
    [[ -f $file ]] || fail "$file was not written"
    printf '%s\r\n' "$@" | iconv -f UTF-8 -t GB18030 >"$work/expected"
    if ! cmp -s "$work/expected" "$file"; then
        log "expected (as UTF-8):"
        iconv -f GB18030 -t UTF-8 "$work/expected" | cat -A >&2
        log "got:"
        iconv -f GB18030 -t UTF-8 "$file" | cat -A >&2 || od -c "$file" >&2
        fail "$file differs from the expected bytes"
    fi
}

# Checks that an SQL query on DATABASE gives exactly the lines that follow.
expect_rows() {
    local database=$1 sql=$2
    shift 2
    local got expected
    got=$(sqlite3 -batch -noheader -separator '|' "$database" "$sql") ||
        fail "sqlite3 could not run: $sql"
    expected=$(printf '%s\n' "$@")
    [[ $got == "$expected" ]] ||
        fail "$sql"$'\n'"expected:"$'\n'"$expected"$'\n'"got:"$'\n'"$got"
}
