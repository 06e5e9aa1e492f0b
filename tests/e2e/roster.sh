#!/usr/bin/env bash
# A roster brought in from the workspace: a class list saved by a Chinese Excel as "CSV" (GB18030,
# CR LF, made here by iconv) is chosen with the open dialog after Alt+I, its columns taken as the
# dialog proposes them, its problem row skipped at the question, and the new persons listed in the
# workspace. The rows in the notebook are compared with what typing them in stores.
source "$(dirname "$0")/lib.sh"

start_display
new_notebook
load_geometry "$IDD_LOGIN"
load_geometry "$IDD_WORKSPACE"

user=班主任
password=mima123
printf '%s\r\n' '学号,姓名,性别,班级' '2024001,张伟,男,一班' '2024002,李娜,女,一班' \
    '2024003,,男,二班' '2024004,王芳,女,二班' | iconv -f UTF-8 -t GB18030 >"$exports/名单.csv"

start_program "$TANDEMRY"
app=$last_pid
login=$(wait_window '^Hollowick$' $LOGIN_SIZE)
refocus "$login"
register_and_log_in "$login" "$user" "$password"
ws=$(wait_window '^Hollowick$' $WORKSPACE_SIZE)
refocus "$ws"

log "Alt+I opens the file dialog; the roster's path typed, Enter"
keys alt+i
dialog=$(wait_window '^(打开|Open)')
refocus "$dialog"
keys ctrl+a
type_text "$exports/名单.csv"
keys Return
wait_window_gone "$dialog"

log "the import dialog: Alt+I imports, the question about the row without a name is answered yes"
roster=$(wait_window '^导入名单$')
refocus "$roster"
keys alt+i
answer_box '^温馨提示!$' y # 是否跳过这些行… - 是(Y)
expect_box '^tandemry$' '导入完成：新增人员 3 人、基本信息 6 条；跳过 1 行。' Return
window_visible "$roster" && fail "the import dialog stayed open"

rows=$(sqlite3 -separator ' ' "$db" "SELECT project_name, project_content, project_pinyin FROM Detailed_list WHERE user_name = '$user' ORDER BY project_name")
expected=$'2024001 张伟 ZW\n2024002 李娜 LN\n2024004 王芳 WF'
[[ $rows == "$expected" ]] || fail "persons stored: $rows"
entries=$(sqlite3 -separator ' ' "$db" "SELECT project_name, auto_title, auto_content FROM Content_list WHERE user_name = '$user' ORDER BY project_name, Automatic_numbering")
expected=$'2024001 性别 男\n2024001 班级 一班\n2024002 性别 女\n2024002 班级 一班\n2024004 性别 女\n2024004 班级 二班'
[[ $entries == "$expected" ]] || fail "entries stored: $entries"

refocus "$ws"
keys alt+F4
expect_exit "$app" 0
log "passed"
