#!/usr/bin/env bash
# Starting the real program: without a database in the working folder it says so in a message box
# and ends with exit code 0 when the box is closed, creating nothing; started without
# XDG_RUNTIME_DIR, as from a bare terminal, it says nothing on the terminal. With a database the
# login window opens; a second start meanwhile, even from a folder without a database, ends at once
# without a word and leaves the first running, which the login's close button then ends with 0.
source "$(dirname "$0")/lib.sh"

start_display
load_geometry "$IDD_LOGIN"

empty=$work/empty
mkdir -p "$empty"
cd "$empty"
start_program env -u XDG_RUNTIME_DIR "$TANDEMRY"
app=$last_pid
# 数据库连接失败，确认数据库Book_library.mdb是否在当前路径下! in the application's box
answer_box '^tandemry$' Return
expect_exit "$app" 0
[[ -z $(ls -A "$empty") ]] || fail "the program left files in a folder without a database: $(ls -A "$empty")"
[[ ! -s $work/program.log ]] || fail "the program wrote on the terminal: $(cat "$work/program.log")"

notebook=$work/notebook
mkdir -p "$notebook"
"$TANDEMRY_NEWDB" "$notebook" >/dev/null
cd "$notebook"
start_program "$TANDEMRY"
first=$last_pid
login=$(wait_window '^Hollowick$' $LOGIN_SIZE)

cd "$empty"
start_program "$TANDEMRY"
expect_exit "$last_pid" 0 # a message box would keep it running
[[ -z $(ls -A "$empty") ]] || fail "the second instance left files: $(ls -A "$empty")"
kill -0 "$first" 2>/dev/null || fail "the first instance ended with the second"
[[ $(find_windows '^Hollowick$' $LOGIN_SIZE) == "$login" ]] || fail "the login window changed"

click "$login" "$IDD_LOGIN" Close # 关闭
expect_exit "$first" 0
log "passed"
