#!/bin/sh
# Checks what each layer's sources include, by the headers Qt installs ($2): the window model
# (src/window) and the recording reader (src/ts) include nothing of Qt, the reader nothing of
# libmpv either, and the engine (src/player) nothing of Qt's widgets or OpenGL modules. Prints
# each offending line; exits non-zero if there is one.
set -u
src=${1:?usage: check_includes.sh SOURCE_DIR QT_HEADERS_DIR}
qt=${2:?usage: check_includes.sh SOURCE_DIR QT_HEADERS_DIR}
status=0

# offending FOLDER MODULE... : lines of FOLDER that include a header of one of Qt's MODULEs, or of
# any Qt module for "all", or of libmpv for "mpv".
offending() {
    folder=$1
    shift
    grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' "$folder" | while IFS= read -r line; do
        header=$(printf '%s\n' "$line" | sed -E 's/.*#[[:space:]]*include[[:space:]]*[<"]([^>"]*)[>"].*/\1/')
        for module in "$@"; do
            case $module in
            mpv) case $header in mpv/*) printf '%s\n' "$line" ;; esac ;;
            all)
                case $header in
                Qt*/* | Q* | q*.h) [ -e "$qt/${header}" ] || [ -n "$(find "$qt" -maxdepth 2 -name "${header##*/}" -print -quit)" ] &&
                    printf '%s\n' "$line" ;;
                esac
                ;;
            *)
                case $header in
                "$module"/*) printf '%s\n' "$line" ;;
                */*) ;;
                *) [ -e "$qt/$module/$header" ] && printf '%s\n' "$line" ;;
                esac
                ;;
            esac
        done
    done
}

check() {
    what=$1
    shift
    found=$(offending "$@")
    if [ -n "$found" ]; then
        printf '%s\n%s\n' "$what" "$found" >&2
        status=1
    fi
}

check "src/window includes Qt:" "$src/src/window" all
check "src/ts includes Qt or libmpv:" "$src/src/ts" all mpv
check "src/player includes Qt's widgets or OpenGL:" "$src/src/player" QtWidgets QtOpenGL QtOpenGLWidgets
exit "$status"
