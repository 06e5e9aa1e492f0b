#!/usr/bin/env bash
# A user's notebook, used through the real program by keyboard and mouse, in two sittings on a new
# database. First: register and log in, add two persons, find one by the initials of its name,
# give it basic information, strengths and a weakness, write a formula, compute with the percentage
# shown and export through the save dialog. Second: a wrong password is refused, the right one logs
# in, the other person gets a strength, and the stored formula and percentage setting compute and
# export it. The exported files are compared byte for byte, the rows in the file with sqlite3.
# shellcheck disable=SC2016 # ${F1} and the like are the formula's placeholders, typed literally
source "$(dirname "$0")/lib.sh"

start_display
load_geometry "$IDD_LOGIN"
load_geometry "$IDD_WORKSPACE"

new_notebook

user=王老师
password=mima123

# Exports through the save dialog to PATH, typed into its file-name field, and declines to open
# the file.
export_to() {
    local ws=$1 path=$2 dialog
    click "$ws" "$IDD_WORKSPACE" Export
    dialog=$(wait_window '^另存为$') # Qt's "Save As" in Chinese
    xdotool windowfocus "$dialog"
    xdotool key ctrl+a
    type_text "$path"
    xdotool key Return
    wait_window_gone "$dialog"
    answer_box '^温馨提示!$' n # 导出成功，是否需要打开文件？ - 否(N)
}

log "first sitting"
start_program "$TANDEMRY"
app=$last_pid
login=$(wait_window '^Hollowick$' $LOGIN_SIZE)
log_in "$login" "$user" "$password"
answer_box '^tandemry$' Return # 注册成功!
log_in "$login" "$user" "$password"
ws=$(wait_window '^Hollowick$' $WORKSPACE_SIZE)
window_hidden "$login" || fail "the login window stays shown beside the workspace"

add_person "$ws" 001 张三
add_person "$ws" 002 李四

# The query finds 李四 by its initials in lower case; it is then the only row.
type_into "$ws" "$IDD_WORKSPACE" Query ls
click "$ws" "$IDD_WORKSPACE" RunQuery
click_row "$ws" "$IDD_WORKSPACE" PersonList 0

add_entry "$ws" Title Content AddBasicInfo 籍贯 北京
add_entry "$ws" Title Content AddBasicInfo 职务 教师
add_entry "$ws" StrengthContent StrengthScore AddStrength 认真 5
add_entry "$ws" StrengthContent StrengthScore AddStrength 负责 4
add_entry "$ws" WeaknessContent WeaknessScore AddWeakness 急躁 2

click "$ws" "$IDD_WORKSPACE" Formula
xdotool key ctrl+a # typing over the whole text never leaves the formula empty
type_text '(${F1}-${F2})/${H3}'
click "$ws" "$IDD_WORKSPACE" ShowPercentage # 是否显示百分比
click "$ws" "$IDD_WORKSPACE" Compute # 开始计算
export_to "$ws" "$exports/李四记录"  # without extension: .txt is added

click "$ws" "$IDD_WORKSPACE" Exit # 退出
expect_exit "$app" 0

expect_file "$exports/李四记录.txt" \
    '编号：002    ' '姓名/名称：李四' '' \
    '李四基本信息' '籍贯:北京' '职务:教师' '' \
    '李四优点' '认真:5' '负责:4' '' \
    '李四缺点' '急躁:2' '' \
    '最终得分：3.50' '百分比：350.00%'

expect_rows "$db" "SELECT user_name, length(user_pwd), user_pwd GLOB '*[^A-Z]*' FROM Users_table" \
    "$user|$((2 * ${#password}))|0"
expect_rows "$db" "SELECT project_name, project_content, project_pinyin, user_name
                   FROM Detailed_list ORDER BY serial_number" \
    "001|张三|ZS|$user" "002|李四|LS|$user"
expect_rows "$db" "SELECT auto_title, auto_content, user_name, project_name
                   FROM Content_list ORDER BY Automatic_numbering" \
    "籍贯|北京|$user|002" "职务|教师|$user|002"
expect_rows "$db" "SELECT Character_Content, Character_Score, typeof(Character_Score), user_name,
                          project_name, Good_or_bad
                   FROM Score_table ORDER BY Auto_Snumber" \
    "认真|5|integer|$user|002|1" "负责|4|integer|$user|002|1" "急躁|2|integer|$user|002|0"
expect_rows "$db" "SELECT Display_parameter, Formula, Percentage, Program_name FROM parameter_talbe" \
    '0|(${F1}-${F2})/${H3}|1|Hollowick'

log "second sitting"
start_program "$TANDEMRY"
app=$last_pid
login=$(wait_window '^Hollowick$' $LOGIN_SIZE)
log_in "$login" "$user" wrong-password
answer_box '^提示$' Return # 注意：用户名或口令不正确，请重新输入！
log_in "$login" "$user" "$password"
ws=$(wait_window '^Hollowick$' $WORKSPACE_SIZE)

# The empty query lists both persons in the order they were added: 张三 is the top row.
click_row "$ws" "$IDD_WORKSPACE" PersonList 0
add_entry "$ws" StrengthContent StrengthScore AddStrength 守时 3
click "$ws" "$IDD_WORKSPACE" Compute # the stored formula, with the percentage shown as stored
export_to "$ws" "$exports/张三.txt"

click "$ws" "$IDD_WORKSPACE" Exit
expect_exit "$app" 0

expect_file "$exports/张三.txt" \
    '编号：001    ' '姓名/名称：张三' '' \
    '张三基本信息' '' \
    '张三优点' '守时:3' '' \
    '张三缺点' '' \
    '最终得分：3.00' '百分比：300.00%'

expect_rows "$db" "SELECT count(*) FROM Users_table" 1
expect_rows "$db" "SELECT Character_Content, Character_Score, user_name, project_name, Good_or_bad
                   FROM Score_table WHERE project_name = '001'" \
    "守时|3|$user|001|1"
log "passed"
