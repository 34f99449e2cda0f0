#!/usr/bin/env bash
# Installs the build tree $1 into a fresh prefix and checks the desktop integration there: the
# program, its desktop entry, the ".trp" ending for video/mp2t, the icons and the AppStream data.
set -euo pipefail
build=${1:?usage: check_install.sh BUILD_DIR}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() {
    echo "check_install: $*" >&2
    exit 1
}

cmake --install "$build" --prefix "$prefix" >/dev/null 2>&1 || fail "cmake --install failed"
share=$prefix/share
id=example.vantiro.Vantiro

[ -x "$prefix/bin/vantiro" ] || fail "no bin/vantiro"

entry=$share/applications/$id.desktop
desktop-file-validate "$entry" || fail "desktop entry does not validate"
grep -qx 'Exec=vantiro %f' "$entry" || fail "Exec is not 'vantiro %f'"
grep -qx 'MimeType=video/mp2t;' "$entry" || fail "MimeType is not video/mp2t"
grep -qx 'Icon=vantiro' "$entry" || fail "Icon is not vantiro"

appstreamcli validate --no-net "$share/metainfo/$id.metainfo.xml" >/dev/null ||
    fail "AppStream metainfo does not validate: $(appstreamcli validate --no-net "$share/metainfo/$id.metainfo.xml")"

# The install refreshed the MIME database of the prefix; the ending is now known.
grep -qx '50:video/mp2t:\*\.trp' "$share/mime/globs2" || fail "*.trp is not video/mp2t"

png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ print $3 * 256 + $4 "x" $7 * 256 + $8 }'; }
for size in 16 32; do
    icon=$share/icons/hicolor/${size}x${size}/apps/vantiro.png
    [ -f "$icon" ] || fail "no $size px icon"
    [ "$(png_size "$icon")" = "${size}x${size}" ] || fail "$icon is $(png_size "$icon")"
done
grep -q '<svg' "$share/icons/hicolor/scalable/apps/vantiro.svg" || fail "no scalable icon"
echo "check_install: all in place under a fresh prefix"
