#!/usr/bin/env bash
# One notebook on a PostgreSQL server, used from two desktops at once: two tandemry processes on
# one display, each with a home and runtime folder of its own (as two users' desktops have, so
# each holds its own single-instance lock), both given the server's connection string.
#
# Desktop A registers 王老师 and desktop B 李老师; both add a person, basic information and
# strengths or weaknesses, A again while B is logged in. Then B returns to the login (Enter in the
# formula field is the workspace's OK command) and logs in as 王老师, as a colleague who knows the
# password would, and deletes one of 王老师's strengths, which A still lists. A then modifies that
# strength: the program says the row was deleted by another user, and the write changes nothing.
# The server's tables are read with psql: before and after the failed write they differ only by
# the deleted row, and at the end they hold every add that a success box acknowledged.
source "$(dirname "$0")/lib.sh"
: "${E2E_BOX:?path of tandemry-e2e-box}"
start_server

# Every row of the five tables, each line led by its table's name, in the order of entry.
snapshot() {
    local table
    for table in 'users_table ORDER BY tandemry_row_key' 'parameter_talbe ORDER BY tandemry_row_key' \
        'detailed_list ORDER BY serial_number' 'content_list ORDER BY automatic_numbering' \
        'score_table ORDER BY auto_snumber'; do
        server_rows "SELECT '${table%% *}', t.* FROM ${table%% *} t ${table#* }" ||
            fail "psql could not read ${table%% *}"
    done
}

"$TANDEMRY_NEWDB" "$conninfo" >"$work/newdb.log" 2>&1 {cluster_in}>&- ||
    fail "tandemry-newdb could not create the notebook: $(cat "$work/newdb.log")"

start_display
load_geometry "$IDD_LOGIN"
load_geometry "$IDD_WORKSPACE"

user_a=王老师 password_a=mima123
user_b=李老师 password_b=mima456


strength_gone() { [[ -z $(server_rows "SELECT 1 FROM score_table WHERE character_content = '$1'") ]]; }

log "desktop A: $user_a"
start_desktop_a "$conninfo"
app_a=$last_pid
window_pid=$app_a
login_a=$(wait_window '^Hollowick$' $LOGIN_SIZE)
register_and_log_in "$login_a" "$user_a" "$password_a"
ws_a=$(wait_window '^Hollowick$' $WORKSPACE_SIZE)
add_person "$ws_a" 001 张三
click_row "$ws_a" "$IDD_WORKSPACE" PersonList 0
add_entry "$ws_a" Title Content AddBasicInfo 籍贯 北京
add_entry "$ws_a" StrengthContent StrengthScore AddStrength 认真 5
add_entry "$ws_a" StrengthContent StrengthScore AddStrength 负责 4

log "desktop B: $user_b, beside A"
start_desktop_b "$conninfo"
app_b=$last_pid
window_pid=$app_b
login_b=$(wait_window '^Hollowick$' $LOGIN_SIZE)
register_and_log_in "$login_b" "$user_b" "$password_b"
ws_b=$(wait_window '^Hollowick$' $WORKSPACE_SIZE)
add_person "$ws_b" 101 王五
click_row "$ws_b" "$IDD_WORKSPACE" PersonList 0
add_entry "$ws_b" Title Content AddBasicInfo 爱好 读书
add_entry "$ws_b" StrengthContent StrengthScore AddStrength 守时 3
add_entry "$ws_b" WeaknessContent WeaknessScore AddWeakness 急躁 2

log "desktop A adds while B is logged in"
window_pid=$app_a
add_entry "$ws_a" Title Content AddBasicInfo 职务 教师
add_entry "$ws_a" StrengthContent StrengthScore AddStrength 细心 4

log "desktop B logs in as $user_a"
window_pid=$app_b
click "$ws_b" "$IDD_WORKSPACE" Formula
xdotool key Return
wait_window_gone "$ws_b"
login_b=$(wait_window '^Hollowick$' $LOGIN_SIZE)
log_in "$login_b" "$user_a" "$password_a"
ws_b=$(wait_window '^Hollowick$' $WORKSPACE_SIZE)
click_row "$ws_b" "$IDD_WORKSPACE" PersonList 0 # 张三, 王老师's only person

before=$(snapshot)
deleted=$(server_rows "SELECT 'score_table', t.* FROM score_table t
                       WHERE character_content = '负责'")
[[ -n $deleted ]] || fail "the strength 负责 is not in the notebook"

# The strengths are 认真, 负责 and 细心; a double-click on a row deletes it.
click_row "$ws_b" "$IDD_WORKSPACE" StrengthList 1 2
answer_box '^温馨提示!$' y # 是否确认删除？ - 是(Y)
wait_for "the strength to be deleted" strength_gone 负责

log "desktop A modifies the strength B deleted"
window_pid=$app_a
click_row "$ws_a" "$IDD_WORKSPACE" StrengthList 1 # 负责, still listed here
click "$ws_a" "$IDD_WORKSPACE" StrengthScore
xdotool key ctrl+a
type_text 6
click "$ws_a" "$IDD_WORKSPACE" ModifyStrength # 修改
expect_box '^tandemry$' 注意：此记录已被其他用户删除！ Return

after=$(snapshot)
expected_after=$(grep -vxF "$deleted" <<<"$before")
[[ $after == "$expected_after" ]] ||
    fail "the notebook changed beyond the deleted row:"$'\n'"$(diff <(echo "$expected_after") <(echo "$after"))"

click "$ws_a" "$IDD_WORKSPACE" Exit # 退出
expect_exit "$app_a" 0
window_pid=$app_b
click "$ws_b" "$IDD_WORKSPACE" Exit
expect_exit "$app_b" 0

for desk in "$desk_a" "$desk_b"; do
    [[ -z $(ls -A "$desk/cwd") ]] || fail "a file was made beside the program: $(ls -A "$desk/cwd")"
done
expect_server_rows "SELECT user_name FROM users_table ORDER BY tandemry_row_key" "$user_a" "$user_b"
expect_server_rows "SELECT project_name, project_content, project_pinyin, user_name
                    FROM detailed_list ORDER BY serial_number" \
    "001|张三|ZS|$user_a" "101|王五|WW|$user_b"
expect_server_rows "SELECT auto_title, auto_content, user_name, project_name
                    FROM content_list ORDER BY automatic_numbering" \
    "籍贯|北京|$user_a|001" "爱好|读书|$user_b|101" "职务|教师|$user_a|001"
expect_server_rows "SELECT character_content, character_score, user_name, project_name, good_or_bad
                    FROM score_table ORDER BY auto_snumber" \
    "认真|5|$user_a|001|1" "守时|3|$user_b|101|1" "急躁|2|$user_b|101|0" "细心|4|$user_a|001|1"
log "passed"
