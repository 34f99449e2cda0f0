# Sourced by the end-to-end scripts: a work folder ($work), removed at exit together with every
# process whose id was added to `pids`, and `fail`, which says why and exits.
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "$(basename "$0" .sh): $*" >&2
    exit 1
}
