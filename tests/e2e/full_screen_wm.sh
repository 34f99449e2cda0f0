#!/usr/bin/env bash
# The real program under a real window manager (openbox) on the X display the caller provides:
# full screen and back, by a click on the video and by Esc, leaves the window's frame where it
# was and its client area 720 x 609. $1 is the program, $2 a recording.
set -euo pipefail
program=${1:?usage: full_screen_wm.sh PROGRAM RECORDING}
recording=${2:?usage: full_screen_wm.sh PROGRAM RECORDING}
source "$(dirname "$0")/../support/script_support.sh"
home=$work

# openbox with its default configuration, none of the user's.
HOME=$home XDG_CONFIG_HOME=$home/.config openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' || fail "openbox did not start"

"$program" "$recording" >"$home/vantiro.log" 2>&1 &
pids+=($!)
window=
for _ in $(seq 200); do
    window=$(xdotool search --onlyvisible --pid "${pids[1]}" --name '^Vantiro - ' 2>/dev/null | head -n1 || true)
    [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || fail "no window: $(cat "$home/vantiro.log")"

# client: "X Y W H" of the client area in root coordinates; frame: "X Y" of the frame's corner.
client() {
    xwininfo -id "$window" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
        /Width:/ { w = $NF } /Height:/ { h = $NF } END { print x, y, w, h }'
}
frame() {
    xwininfo -id "$window" | awk '/Absolute upper-left X/ { ax = $NF } /Absolute upper-left Y/ { ay = $NF }
        /Relative upper-left X/ { rx = $NF } /Relative upper-left Y/ { ry = $NF } END { print ax - rx, ay - ry }'
}
# wait_for CONDITION...: up to 15 s (an instrumented build under load takes seconds a frame).
wait_for() {
    for _ in $(seq 150); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}
is_full_screen() { [ "$(client | cut -d' ' -f3-)" = "1280 1024" ]; }
is_window() { [ "$(client | cut -d' ' -f3-)" = "720 609" ]; }
near() { # near "X Y" "X Y": within 3 pixels each
    read -r a b <<<"$1"
    read -r c d <<<"$2"
    [ $((a > c ? a - c : c - a)) -le 3 ] && [ $((b > d ? b - d : d - b)) -le 3 ]
}

wait_for is_window || fail "the window is $(client), not 720 x 609"
# Somewhere else than where it opened, to tell its place from a centred one.
xdotool windowmove --sync "$window" 150 100 >/dev/null 2>&1 || xdotool windowmove "$window" 150 100
sleep 0.5
before=$(frame)
echo "frame at $before, client $(client)"
[ "$before" != "0 0" ] || fail "the window was not moved"

for way in click Escape; do
    read -r x y _ <<<"$(client)"
    xdotool mousemove --sync $((x + 360)) $((y + 288)) click 1
    wait_for is_full_screen || fail "no full screen after a click: $(client)"
    sleep 0.5
    if [ "$way" = click ]; then
        xdotool mousemove --sync 640 512 click 1
    else
        xdotool key Escape
    fi
    wait_for is_window || fail "not back after $way: $(client)"
    # The window manager may place the frame a moment after the size is back.
    wait_for near "$(frame)" "$before" || fail "after $way the frame is at $(frame), was at $before"
    echo "after $way: frame at $(frame), client $(client)"
done
kill "${pids[1]}"
wait "${pids[1]}" 2>/dev/null || true
