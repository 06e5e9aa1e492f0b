#!/usr/bin/env bash
# The installed layout: cmake --install of the build into a new prefix gives the three programs with
# their manual pages in English and Chinese and their translation, a valid desktop entry with its
# AppStream metadata, the icon in the hicolor sizes, the README, the copyright
# file and the changelog, and the example set-up of PgBouncer. The launcher, started as the desktop entry starts it, creates the user's
# notebook in $XDG_DATA_HOME/tandemry and opens the program there: the login window appears, with
# the program working in that folder.
source "$(dirname "$0")/lib.sh"
: "${E2E_BUILD_DIR:?the build folder}" "${E2E_CMAKE:?path of cmake}"
source_dir=$(cd "$(dirname "$0")/../.." && pwd)

command -v desktop-file-validate >/dev/null ||
    fail "desktop-file-validate is missing (scripts/deps.sh installs desktop-file-utils)"

prefix=$work/prefix
"$E2E_CMAKE" --install "$E2E_BUILD_DIR" --prefix "$prefix" >"$work/install.log" 2>&1 ||
    fail "cmake --install failed: $(cat "$work/install.log")"

for program in tandemry tandemry-newdb tandemry-copy tandemry-launch; do
    [[ -f $prefix/bin/$program && -x $prefix/bin/$program ]] || fail "bin/$program is not installed"
    [[ -f $prefix/share/man/man1/$program.1.gz ]] || fail "no manual page for $program"
    [[ -f $prefix/share/man/zh_CN/man1/$program.1.gz ]] || fail "no Chinese manual page for $program"
done

# The installed programs find their translation: Chinese in a Chinese locale, English elsewhere.
[[ -f $prefix/share/tandemry/translations/tandemry_zh_CN.qm ]] || fail "the translation is not installed"
for locale in zh_CN.UTF-8:用法： C.UTF-8:Usage:; do
    help=$(env -u LC_ALL -u LC_MESSAGES -u LANGUAGE LANG=${locale%%:*} "$prefix/bin/tandemry-newdb" --help 2>&1)
    [[ $help == "${locale#*:}"* ]] || fail "tandemry-newdb --help in ${locale%%:*} says: $help"
done

entry=$prefix/share/applications/tandemry.desktop
[[ -f $entry ]] || fail "share/applications/tandemry.desktop is not installed"
desktop-file-validate "$entry" || fail "the desktop entry is not valid"
grep -qx 'Exec=tandemry-launch' "$entry" || fail "the desktop entry does not start tandemry-launch"
grep -qx 'Icon=tandemry' "$entry" || fail "the desktop entry does not name the icon tandemry"
for key in 'Name[zh_CN]' 'GenericName[zh_CN]' 'Comment[zh_CN]' 'Keywords[zh_CN]'; do
    cut -d= -f1 "$entry" | grep -qxF "$key" || fail "the desktop entry has no $key"
done

# The AppStream metadata, checked with the desktop entry it launches.
command -v appstreamcli >/dev/null || fail "appstreamcli is missing (scripts/deps.sh installs appstream)"
[[ -f $prefix/share/metainfo/io.github.tandemry.Tandemry.metainfo.xml ]] ||
    fail "share/metainfo/io.github.tandemry.Tandemry.metainfo.xml is not installed"
appstreamcli validate-tree --no-net "$prefix" >"$work/appstream.log" 2>&1 ||
    fail "appstreamcli validate-tree: $(cat "$work/appstream.log")"

# Every icon is a PNG of the size its folder names; the sizes desktops look for first are there.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8}'; }
icons=$prefix/share/icons/hicolor
for size in 16 32 48 256; do
    [[ -f $icons/${size}x$size/apps/tandemry.png ]] || fail "no ${size}x$size icon"
done
for icon in "$icons"/*/apps/tandemry.png; do
    folder=${icon#"$icons/"}
    folder=${folder%%/*}
    [[ $(head -c 8 "$icon" | od -An -tx1 | tr -d ' \n') == 89504e470d0a1a0a ]] || fail "$icon is no PNG"
    [[ $(png_size "$icon") == "$folder" ]] || fail "$icon is $(png_size "$icon"), not $folder"
done

cmp -s "$source_dir/README.md" "$prefix/share/doc/tandemry/README.md" ||
    fail "share/doc/tandemry/README.md is not the README"
for doc in copyright changelog.gz; do
    [[ -f $prefix/share/doc/tandemry/$doc ]] || fail "share/doc/tandemry/$doc is not installed"
done
for example in pgbouncer.ini userlist.txt auth_query.sql pg_service.conf; do
    cmp -s "$source_dir/dist/pgbouncer/$example" "$prefix/share/doc/tandemry/examples/pgbouncer/$example" ||
        fail "share/doc/tandemry/examples/pgbouncer/$example is not dist/pgbouncer/$example"
done

# The launcher, from an unrelated folder, with a data home that does not exist yet and a
# configuration home that names no notebook, whatever the machine's user has configured.
start_display
load_geometry "$IDD_LOGIN"
export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config
notebook=$XDG_DATA_HOME/tandemry
cd "$work"
start_program "$prefix/bin/tandemry-launch"
app=$last_pid
login=$(wait_window '^Hollowick$' $LOGIN_SIZE)
[[ -f $notebook/Book_library.mdb ]] || fail "the launcher made no $notebook/Book_library.mdb"
[[ $(stat -c %a "$notebook") == 700 ]] || fail "$notebook is not the user's own folder"
[[ $(stat -c %a "$notebook/Book_library.mdb") == 600 ]] || fail "the notebook is readable by others"
[[ $(readlink "/proc/$app/cwd") == "$notebook" ]] || fail "the program does not run in $notebook"
# The login has loaded the parameters from this file, creating their row.
expect_rows "$notebook/Book_library.mdb" "SELECT Program_name FROM parameter_talbe" Hollowick

click "$login" "$IDD_LOGIN" Close # 关闭
expect_exit "$app" 0

# Started from the menu, without a terminal, the launcher's notebook setting that the program
# refuses (a connection string holding a password) is shown in a message box, not only on
# standard error, where nobody would see it; the password is shown nowhere.
mkdir -p "$XDG_CONFIG_HOME/tandemry"
echo 'postgresql://ann:Geheim42@db.example/team' >"$XDG_CONFIG_HOME/tandemry/notebook"
start_program env LANG=C.UTF-8 LC_ALL= LC_MESSAGES= LANGUAGE= "$prefix/bin/tandemry-launch"
launched=$last_pid
expect_box '^tandemry$' "tandemry: the connection string holds a password and cannot be used.
Keep passwords off the command line and out of the notebook settings file: put them in ~/.pgpass or the connection service file." Return
expect_exit "$launched" 2
grep -q 'Geheim42' "$work/program.log" && fail "the password was shown"
log "passed"
