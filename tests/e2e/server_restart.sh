#!/usr/bin/env bash
# A team notebook's server restarts while a desktop shows its workspace: an update, a failover or
# a reboot of a few seconds. The program is logged in on the server over TLS, with a person and a
# strength added; the server then restarts (a fast shutdown, as an update does, and a start on the
# same port). The next add works at once, with its own success box and no other, the user stays
# logged in, and the server holds every row that a success box acknowledged, each once. A third
# add, after the server was restarted again while the workspace was idle, works too.
source "$(dirname "$0")/lib.sh"
: "${E2E_BOX:?path of tandemry-e2e-box}"
start_server

restarts=0
restart_server() {
    restarts=$((restarts + 1))
    kill -USR1 "$cluster_pid"
    restarted() { (($(grep -c '^restarted$' "$work/conninfo") >= restarts)); }
    wait_for "the server to restart" restarted
    log "the server restarted"
}

"$TANDEMRY_NEWDB" "$conninfo" >"$work/newdb.log" 2>&1 {cluster_in}>&- ||
    fail "tandemry-newdb could not create the notebook: $(cat "$work/newdb.log")"

start_display
load_geometry "$IDD_LOGIN"
load_geometry "$IDD_WORKSPACE"
mkdir -p "$work/cwd"
cd "$work/cwd"
start_program "$TANDEMRY" "$conninfo" {cluster_in}>&-
app=$last_pid
window_pid=$app
login=$(wait_window '^Hollowick$' $LOGIN_SIZE)
log_in "$login" 王老师 mima123
expect_box '^tandemry$' 注册成功! Return
log_in "$login" 王老师 mima123
ws=$(wait_window '^Hollowick$' $WORKSPACE_SIZE)
add_person "$ws" 001 张三
click_row "$ws" "$IDD_WORKSPACE" PersonList 0
add_entry "$ws" StrengthContent StrengthScore AddStrength 认真 5

restart_server
add_entry "$ws" StrengthContent StrengthScore AddStrength 负责 4
restart_server
sleep 1 # the workspace idles on a connection the restart ended
add_entry "$ws" Title Content AddBasicInfo 籍贯 北京

click "$ws" "$IDD_WORKSPACE" Exit # 退出
expect_exit "$app" 0
expect_server_rows "SELECT project_name, project_content, user_name FROM detailed_list" "001|张三|王老师"
expect_server_rows "SELECT character_content, character_score, user_name, project_name, good_or_bad
                    FROM score_table ORDER BY auto_snumber" \
    "认真|5|王老师|001|1" "负责|4|王老师|001|1"
expect_server_rows "SELECT auto_title, auto_content FROM content_list" "籍贯|北京"
log "passed"
