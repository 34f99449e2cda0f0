# Sourced by the end-to-end scripts: a work folder ($work), removed at exit together with every
# process whose id was added to `pids`, and `fail`, which says why and exits.
work=$(mktemp -d)
pids=()
# Whether process PID still runs (a zombie that waits to be reaped does not).
alive() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    [ "$(echo "${stat##*) }" | cut -d' ' -f1)" != Z ]
}
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    # One that outlives its SIGTERM would keep the test's output open, and the test from ending.
    for pid in "${pids[@]}"; do
        for _ in $(seq 20); do
            alive "$pid" || break
            sleep 0.1
        done
        kill -KILL "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "$(basename "$0" .sh): $*" >&2
    exit 1
}
