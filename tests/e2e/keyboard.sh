#!/usr/bin/env bash
# The whole journey with the keyboard alone, as a user who uses no mouse: register and log in, add
# a person, select it (Space on its row), give it basic information and a strength, write a
# formula, compute with the percentage shown, export through the save dialog, and delete the
# strength (Delete on its row). The mouse never clicks (it is only moved out of the way while a
# box's text is compared); without a window manager, the scenario gives each new window the
# keyboard as a window manager would. The exported file is compared byte for byte, the rows in the
# file with sqlite3.
# shellcheck disable=SC2016 # ${F1} and the like are the formula's placeholders, typed literally
source "$(dirname "$0")/lib.sh"

start_display

new_notebook

user=键盘
password=mima123

start_program "$TANDEMRY"
app=$last_pid
login=$(wait_window '^Hollowick$' $LOGIN_SIZE)
refocus "$login"

log "register and log in: the name edit has the focus, Enter moves to the password and logs in"
type_text "$user"
keys Return
type_text "$password"
keys Return
answer_box '^tandemry$' Return # 注册成功!
refocus "$login"
type_text "$user"
keys Return
type_text "$password"
keys Return
ws=$(wait_window '^Hollowick$' $WORKSPACE_SIZE)
refocus "$ws"

log "add a person: Enter in the query moves to 编号, then to 名称; Tab to 添加, Space presses it"
keys Return
type_text 001
keys Return
type_text 张三
keys Tab space
expect_box '^tandemry$' 登记成功! Return
refocus "$ws"

log "select it: Tab past 修改 to the person list, Space on its first row"
keys Tab Tab space
sleep 0.5

log "basic information: Tab to 标题, Enter to 内容, Tab to 添加, Space"
keys Tab
type_text 籍贯
keys Return
type_text 北京
keys Tab space
expect_box '^tandemry$' 添加成功! Return
refocus "$ws"

log "a strength: Tab past 修改 and the list to the strengths' 内容, Enter to 评分, Tab to 添加"
keys Tab Tab Tab
type_text 认真
keys Return
type_text 5
keys Tab space
expect_box '^tandemry$' 添加成功! Return
refocus "$ws"

log "the formula: back to 评分, Enter through the weaknesses' edits to 公式编辑"
keys shift+Tab Return Return Return ctrl+a
type_text '${F1}/${H3}'
log "compute: Tab to 是否显示百分比, Space checks it, Tab to 开始计算, Space"
keys Tab space Tab space
sleep 0.5

log "export: Tab to 导出资料, Space; the save dialog takes a typed name and Enter"
keys Tab space
dialog=$(wait_window '^另存为$') # Qt's "Save As" in Chinese
refocus "$dialog"
keys ctrl+a
type_text "$exports/张三记录"
keys Return
wait_window_gone "$dialog"
answer_box '^温馨提示!$' n # 导出成功，是否需要打开文件？ - 否(N)
refocus "$ws"

expect_file "$exports/张三记录.txt" \
    '编号：001    ' '姓名/名称：张三' '' \
    '张三基本信息' '籍贯:北京' '' \
    '张三优点' '认真:5' '' \
    '张三缺点' '' \
    '最终得分：5.00' '百分比：500.00%'

log "delete the strength: Shift+Tab back from 导出资料 to the strengths' list, Delete on its row"
keys shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab
keys Delete
answer_box '^温馨提示!$' Return # 是否确认删除？ - 是(Y), the default button
refocus "$ws"
no_scores() { [[ $(sqlite3 "$db" "SELECT count(*) FROM Score_table") == 0 ]]; }
wait_for "the strength to be deleted" no_scores

log "close with Alt+F4"
keys alt+F4
expect_exit "$app" 0

expect_rows "$db" "SELECT project_name, project_content, user_name FROM Detailed_list" \
    "001|张三|$user"
expect_rows "$db" "SELECT auto_title, auto_content, project_name FROM Content_list" \
    "籍贯|北京|001"
expect_rows "$db" "SELECT count(*) FROM Score_table" 0
expect_rows "$db" "SELECT Formula, Percentage FROM parameter_talbe" '${F1}/${H3}|1'
log "passed"
