#!/usr/bin/env bash
# The overview from the workspace: a user with a few persons opens it with Alt+O, sorts it by name
# in descending order with the keyboard's sort boxes, exports it as CSV through the save dialog and
# closes it with Escape, the workspace staying open. The file is compared byte for byte. With
# E2E_SCREENSHOT set, the overview window is saved there as a PNG picture (the README's).
# shellcheck disable=SC2016 # ${F1} and the like are the formula's placeholders
source "$(dirname "$0")/lib.sh"
: "${E2E_GRAB:?path of tandemry-e2e-grab}"

start_display
new_notebook

user=总览
password=mima123

# The settings a first start would make, with a formula of its own.
sqlite3 "$db" "INSERT INTO parameter_talbe VALUES ('0', '无', '基本信息', '优点', '缺点', '\${F1}-\${F2}', '0', 'Hollowick')"

start_program "$TANDEMRY"
app=$last_pid
login=$(wait_window '^Hollowick$' $LOGIN_SIZE)
refocus "$login"

log "register, then give the user persons before logging in"
type_text "$user"
keys Return
type_text "$password"
keys Return
answer_box '^tandemry$' Return # 注册成功!
sqlite3 "$db" <<SQL
INSERT INTO Detailed_list (project_name, project_content, project_pinyin, user_name) VALUES
  ('001', '张伟', 'ZW', '$user'), ('002', '李娜', 'LN', '$user'),
  ('003', '王芳', 'WF', '$user'), ('004', '阿明', 'AM', '$user');
INSERT INTO Score_table (Character_Content, Character_Score, user_name, project_name, Good_or_bad)
  VALUES ('认真', 90, '$user', '001', 1), ('细心', 75, '$user', '002', 1),
         ('热情', 60, '$user', '003', 1), ('马虎', 10, '$user', '003', 0);
SQL
refocus "$login"
type_text "$user"
keys Return
type_text "$password"
keys Return
ws=$(wait_window '^Hollowick$' $WORKSPACE_SIZE)
refocus "$ws"

log "open the overview with Alt+O"
keys alt+o
overview=$(wait_window '^人员总览$')
refocus "$overview"

log "sort by name, descending: Alt+S to the column box, Home and Down to 姓名/名称, Tab, Down"
keys alt+s Home Down Tab Down
sleep 0.5
if [[ -n ${E2E_SCREENSHOT:-} ]]; then
    "$E2E_GRAB" "$overview" "$E2E_SCREENSHOT" || fail "could not take the picture"
fi

log "export as CSV: Alt+C, the save dialog takes a typed name and Enter"
keys alt+c
dialog=$(wait_window '^另存为$')
refocus "$dialog"
keys ctrl+a
type_text "$exports/总览"
keys Return
wait_window_gone "$dialog"
answer_box '^tandemry$' Return # 已导出到文件…
refocus "$overview"

file=$exports/总览.csv
[[ -f $file ]] || fail "$file was not written"
{
    printf '\xEF\xBB\xBF'
    printf '%s\r\n' \
        '编号,姓名/名称,拼音首字母,基本信息总行数,优点总行数,优点总评分,缺点总行数,缺点总评分,最终得分,名次,说明' \
        '001,张伟,ZW,0,1,90,0,0,90.00,1,' \
        '003,王芳,WF,0,1,60,1,10,50.00,3,' \
        '002,李娜,LN,0,1,75,0,0,75.00,2,' \
        '004,阿明,AM,0,0,0,0,0,0.00,4,'
} >"$work/expected.csv"
cmp -s "$work/expected.csv" "$file" || {
    log "expected:"
    cat -A "$work/expected.csv" >&2
    log "got:"
    cat -A "$file" >&2
    fail "$file differs from the expected bytes"
}

log "Escape closes the overview; the workspace stays"
keys Escape
wait_window_gone "$overview"
window_visible "$ws" || fail "the workspace closed with the overview"
refocus "$ws"
keys alt+F4
expect_exit "$app" 0
log "passed"
