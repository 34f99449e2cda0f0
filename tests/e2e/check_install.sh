#!/usr/bin/env bash
# Installs the build tree $1 into a fresh prefix and checks the desktop integration there, on the
# X display the caller provides: the program and its man page (as the build made it, with the
# keys), the desktop entry, the file type of its own for ".trp" recordings (no other transport
# stream opens with it), the icons, the AppStream data, and a recording opened through the
# desktop (gio open). $2 is a folder of test recordings holding mpeg2_60s.trp.
set -euo pipefail
build=${1:?usage: check_install.sh BUILD_DIR FIXTURES_DIR}
fixtures=${2:?usage: check_install.sh BUILD_DIR FIXTURES_DIR}
source "$(dirname "$0")/../support/script_support.sh"

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null 2>&1 || fail "cmake --install failed"
share=$prefix/share
id=example.vantiro.Vantiro
type=video/x-vantiro-recording

[ -x "$prefix/bin/vantiro" ] || fail "no bin/vantiro"
# The executable loads the program's library itself, reading its libraries ahead meanwhile: it
# must need nothing but libc (and a sanitizer's runtime) to start doing so.
needed=$(readelf -d "$prefix/bin/vantiro" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' |
    grep -v -e '^libc\.so' -e '^libasan\.so' -e '^libubsan\.so' || true)
[ -z "$needed" ] || fail "bin/vantiro needs more than libc before it starts: $needed"
ls "$prefix"/lib*/vantiro/libvantiro.so >/dev/null 2>&1 || fail "no lib/vantiro/libvantiro.so"
[ -f "$share/man/man1/vantiro.1" ] || fail "no man page"
cmp -s "$share/man/man1/vantiro.1" "$build/man/vantiro.1" || fail "the man page installed is not the one made"
grep -qx '\.SH KEYS' "$share/man/man1/vantiro.1" || fail "the man page lists no keys"
grep -q 'Version 3, 29 June 2007' "$share/doc/vantiro/LICENSE" || fail "no GPL v3 in doc/vantiro/LICENSE"

entry=$share/applications/$id.desktop
desktop-file-validate "$entry" || fail "desktop entry does not validate"
grep -qx "Exec=$prefix/bin/vantiro %f" "$entry" || fail "Exec is not the installed program: $(grep ^Exec "$entry")"
grep -qx "TryExec=$prefix/bin/vantiro" "$entry" || fail "TryExec is not the installed program"
grep -qx "MimeType=$type;" "$entry" || fail "MimeType is not $type alone"
grep -qx 'Icon=vantiro' "$entry" || fail "Icon is not vantiro"
grep -qx 'StartupWMClass=vantiro' "$entry" || fail "StartupWMClass is not vantiro"
for key in Name GenericName Comment Keywords; do
    grep -q "^$key=" "$entry" || fail "no English $key"
done
for key in GenericName Comment Keywords; do
    grep -q "^$key\[de\]=" "$entry" || fail "no German $key"
done

# Staged for a package, the entry still names the program where the package puts it.
DESTDIR=$work/stage cmake --install "$build" --prefix /usr >/dev/null 2>&1 || fail "staged install failed"
grep -qx 'Exec=/usr/bin/vantiro %f' "$work/stage/usr/share/applications/$id.desktop" ||
    fail "a staged entry names another program"

# The validator of Debian 12 (AppStream 0.16) does not know <developer> yet, the element that
# replaces the deprecated <developer_name>, and takes the id's top-level domain "example" (a
# reserved one) and its capital letter for a possible mistake: exactly these are let through.
metainfo=$share/metainfo/$id.metainfo.xml
report=$(appstreamcli validate --pedantic --no-net "$metainfo" 2>&1) ||
    fail "AppStream metainfo does not validate: $report"
unexpected=$(printf '%s\n' "$report" | grep -E '^[EWIP]: ' |
    grep -vE "^I: $id:[0-9]+: (unknown-tag developer|cid-maybe-not-rdns $id)\$" |
    grep -vE "^P: $id:[0-9]+: cid-contains-uppercase-letter $id\$" || true)
[ -z "$unexpected" ] || fail "AppStream metainfo: $unexpected"
grep -q '<project_license>GPL-3.0-or-later</project_license>' "$metainfo" || fail "not GPL-3.0-or-later"

png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ print $3 * 256 + $4 "x" $7 * 256 + $8 }'; }
for size in 16 32; do
    icon=$share/icons/hicolor/${size}x${size}/apps/vantiro.png
    [ -f "$icon" ] || fail "no $size px icon"
    [ "$(png_size "$icon")" = "${size}x${size}" ] || fail "$icon is $(png_size "$icon")"
done
grep -q '<svg' "$share/icons/hicolor/scalable/apps/vantiro.svg" || fail "no scalable icon"

# The desktop as a user's session sees it: this prefix first, then the system's data (where
# mpv claims video/mp2t), and no settings of the user.
export XDG_DATA_HOME=$share XDG_DATA_DIRS=$share:/usr/share
export XDG_CONFIG_HOME=$work/config XDG_CONFIG_DIRS=$work/config
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION
mkdir -p "$XDG_CONFIG_HOME" "$work/files"
for name in film.trp film.ts film.mts film.TRP; do
    cp "$fixtures/mpeg2_60s.trp" "$work/files/$name"
done
content_type() { gio info -a standard::content-type "$1" | sed -n 's/^ *standard::content-type: //p'; }
[ "$(content_type "$work/files/film.trp")" = "$type" ] || fail "film.trp is $(content_type "$work/files/film.trp")"
for name in film.ts film.mts film.TRP; do
    [ "$(content_type "$work/files/$name")" = video/mp2t ] || fail "$name is $(content_type "$work/files/$name")"
done
[ "$(xdg-mime query default "$type")" = "$id.desktop" ] || fail "Vantiro is not the default for $type"
for other in video/mp2t video/x-matroska video/mp4; do
    [ "$(xdg-mime query default "$other")" != "$id.desktop" ] || fail "Vantiro is the default for $other"
done

# Opened through the desktop, a recording plays: the window names it and Play turns green.
vantiro_windows() { xdotool search --onlyvisible --name '^Vantiro' 2>/dev/null || true; }
[ -z "$(vantiro_windows)" ] || fail "a Vantiro window is already open"
gio open "$work/files/film.trp" || fail "gio open film.trp failed"
window=
for _ in $(seq 200); do
    window=$(xdotool search --onlyvisible --name "^Vantiro - $work/files/film.trp\$" 2>/dev/null | head -n1 || true)
    [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || fail "gio open film.trp shows no window playing it"
pids+=("$(xdotool getwindowpid "$window")")
eval "$(xdotool getwindowgeometry --shell "$window")"
green=
for _ in $(seq 100); do
    pixel=$(import -silent -window root -crop "1x1+$((X + 3))+$((Y + 579))" -depth 8 txt:- | tail -n1)
    case $pixel in *'#00FF00'*) green=yes && break ;; esac
    sleep 0.1
done
[ -n "$green" ] || fail "Play does not turn green after gio open (pixel: $pixel)"
kill "${pids[0]}"
for _ in $(seq 100); do
    alive "${pids[0]}" || break
    sleep 0.1
done
! alive "${pids[0]}" || fail "the program started by gio open does not end on SIGTERM"
# Its window goes when the X server has seen the connection close, some milliseconds later.
for _ in $(seq 50); do
    [ -z "$(vantiro_windows)" ] && break
    sleep 0.1
done

# Other transport streams are left to other players: with the system's players out of sight,
# gio finds nothing for a .ts, and no Vantiro window appears.
export XDG_DATA_DIRS=$share:$work/system
mkdir -p "$work/system/mime/packages"
cp /usr/share/mime/packages/freedesktop.org.xml "$work/system/mime/packages/"
update-mime-database "$work/system/mime" >/dev/null 2>&1
for name in film.ts film.TRP; do
    if gio open "$work/files/$name" 2>/dev/null; then
        sleep 3
    fi
    [ -z "$(vantiro_windows)" ] || fail "gio open $name starts Vantiro"
done
echo "check_install: all in place under a fresh prefix"
