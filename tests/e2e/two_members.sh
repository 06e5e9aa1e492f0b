#!/usr/bin/env bash
# One notebook with members on a PostgreSQL server, used from two desktops at once, each as a
# database role of its own: the roles and the notebook are set up as README's team section says
# (an owner role, the members' group, a login role per member, tandemry-newdb --members), and the
# two desktops are two tandemry processes on one display, each with its own home and runtime
# folder and its own role in the connection string.
#
# Desktop A (member_wang) registers 王老师 and adds a person with basic information, a strength and
# a weakness. Desktop B (member_li) tries to register 王老师 too and is told that another member
# holds the name; it registers 李老师 and adds its own, while A adds more. psql then checks, as the
# owner, that every row carries the role of the member who added it and, as member_li, that B's
# session reads, changes and deletes none of A's rows and cannot add one in A's name. The
# transcript of that psql session is in the log.
source "$(dirname "$0")/lib.sh"
: "${E2E_BOX:?path of tandemry-e2e-box}"
start_server
# The cluster's superuser, who stands in for the server's administrator (postgres).
admin=$conninfo
database=$(sed -E "s/.*dbname='?([^' ]*)'?.*/\1/" <<<"$admin")

owner=team_owner group=tandemry_members member_a=member_wang member_b=member_li
# A later user= in a key/value string wins over the earlier one.
as_role() { printf '%s user=%s' "$admin" "$1"; }
expect_rows_as() {
    local role=$1
    shift
    expect_rows_on "$(as_role "$role")" "$@"
}

log "the administrator makes the owner, the group and the members"
PGCLIENTENCODING=UTF8 psql -X -q -v ON_ERROR_STOP=1 -d "$admin" {cluster_in}>&- >"$work/setup.log" 2>&1 <<SQL ||
CREATE ROLE $owner LOGIN;
ALTER DATABASE $database OWNER TO $owner;
CREATE ROLE $group NOLOGIN;
CREATE ROLE $member_a LOGIN;
GRANT $group TO $member_a;
CREATE ROLE $member_b LOGIN;
GRANT $group TO $member_b;
SQL
    fail "the roles could not be made: $(cat "$work/setup.log")"

log "the owner makes the notebook"
"$TANDEMRY_NEWDB" --members "$group" "$(as_role $owner)" >"$work/newdb.log" 2>&1 {cluster_in}>&- ||
    fail "tandemry-newdb --members could not create the notebook: $(cat "$work/newdb.log")"
grep -q "Each member of role $group sees and changes only their own rows" "$work/newdb.log" ||
    fail "tandemry-newdb did not say what the members see: $(cat "$work/newdb.log")"

start_display
load_geometry "$IDD_LOGIN"
load_geometry "$IDD_WORKSPACE"

user_a=王老师 password_a=mima123
user_b=李老师 password_b=mima456


log "desktop A ($member_a): $user_a"
start_desktop_a "$(as_role $member_a)"
app_a=$last_pid
window_pid=$app_a
login_a=$(wait_window '^Hollowick$' $LOGIN_SIZE)
register_and_log_in "$login_a" "$user_a" "$password_a"
ws_a=$(wait_window '^Hollowick$' $WORKSPACE_SIZE)
add_person "$ws_a" 001 张三
click_row "$ws_a" "$IDD_WORKSPACE" PersonList 0
add_entry "$ws_a" Title Content AddBasicInfo 籍贯 北京
add_entry "$ws_a" StrengthContent StrengthScore AddStrength 认真 5
add_entry "$ws_a" WeaknessContent WeaknessScore AddWeakness 粗心 1

log "desktop B ($member_b): $user_a is taken, $user_b is not"
start_desktop_b "$(as_role $member_b)"
app_b=$last_pid
window_pid=$app_b
login_b=$(wait_window '^Hollowick$' $LOGIN_SIZE)
log_in "$login_b" "$user_a" "$password_b"
expect_box '^tandemry$' "注册失败：用户名“${user_a}”已被团队中的其他成员使用，请换一个用户名！" Return
# The refused name and password stay in their edits, to be corrected: typed over here.
click "$login_b" "$IDD_LOGIN" UserName
xdotool key ctrl+a
type_text "$user_b"
xdotool key Return ctrl+a
type_text "$password_b"
xdotool key Return
expect_box '^tandemry$' 注册成功! Return
log_in "$login_b" "$user_b" "$password_b"
ws_b=$(wait_window '^Hollowick$' $WORKSPACE_SIZE)
add_person "$ws_b" 101 王五
click_row "$ws_b" "$IDD_WORKSPACE" PersonList 0
add_entry "$ws_b" Title Content AddBasicInfo 爱好 读书
add_entry "$ws_b" StrengthContent StrengthScore AddStrength 守时 3

log "desktop A adds while B is logged in"
window_pid=$app_a
add_entry "$ws_a" StrengthContent StrengthScore AddStrength 细心 4

click "$ws_a" "$IDD_WORKSPACE" Exit # 退出
expect_exit "$app_a" 0
window_pid=$app_b
click "$ws_b" "$IDD_WORKSPACE" Exit
expect_exit "$app_b" 0
for desk in "$desk_a" "$desk_b"; do
    [[ -z $(ls -A "$desk/cwd") ]] || fail "a file was made beside the program: $(ls -A "$desk/cwd")"
done

log "the owner sees every row, each with the role that added it"
expect_rows_as $owner "SELECT user_name, tandemry_owner FROM users_table ORDER BY tandemry_row_key" \
    "$user_a|$member_a" "$user_b|$member_b"
expect_rows_as $owner "SELECT project_name, project_content, user_name, tandemry_owner
                       FROM detailed_list ORDER BY serial_number" \
    "001|张三|$user_a|$member_a" "101|王五|$user_b|$member_b"
expect_rows_as $owner "SELECT auto_title, auto_content, user_name, tandemry_owner
                       FROM content_list ORDER BY automatic_numbering" \
    "籍贯|北京|$user_a|$member_a" "爱好|读书|$user_b|$member_b"
expect_rows_as $owner "SELECT character_content, character_score, good_or_bad, user_name,
                       tandemry_owner FROM score_table ORDER BY auto_snumber" \
    "认真|5|1|$user_a|$member_a" "粗心|1|0|$user_a|$member_a" "守时|3|1|$user_b|$member_b" \
    "细心|4|1|$user_a|$member_a"

log "B's session reaches none of A's rows"
expect_rows_as $member_b "SELECT user_name FROM users_table" "$user_b"
for table in detailed_list content_list score_table; do
    expect_rows_as $member_b "SELECT count(*) FROM $table WHERE user_name = '$user_a'" 0
    expect_rows_as $member_b "SELECT count(*) FROM $table WHERE tandemry_owner = '$member_a'" 0
    expect_rows_as $member_a "SELECT count(*) FROM $table WHERE user_name = '$user_b'" 0
done

# The same as a person would try it at psql's prompt, kept in the log.
PGCLIENTENCODING=UTF8 psql -X -e -d "$(as_role $member_b)" {cluster_in}>&- >"$work/transcript" 2>&1 <<SQL
SELECT current_user;
SELECT * FROM users_table;
SELECT serial_number, project_name, project_content, user_name FROM detailed_list;
SELECT * FROM score_table WHERE user_name = '$user_a';
UPDATE score_table SET character_score = 0 WHERE user_name = '$user_a';
DELETE FROM content_list WHERE user_name = '$user_a';
INSERT INTO users_table (user_name, tandemry_owner) VALUES ('冒名', '$member_a');
SQL
log "psql as $member_b:"
log "$(cat "$work/transcript")"
grep -qx 'UPDATE 0' "$work/transcript" || fail "B's UPDATE of A's rows changed something"
grep -qx 'DELETE 0' "$work/transcript" || fail "B's DELETE of A's rows removed something"
grep -q 'new row violates row-level security policy for table "users_table"' "$work/transcript" ||
    fail "B added a row in A's name"
grep -q "$user_a" <(grep -v -e '^SELECT\|^UPDATE\|^DELETE\|^INSERT' "$work/transcript") &&
    fail "B's session read a row of $user_a"
expect_rows_as $owner "SELECT count(*) FROM score_table WHERE character_score = 0" 0
expect_rows_as $owner "SELECT count(*) FROM content_list WHERE user_name = '$user_a'" 1
log "passed"
