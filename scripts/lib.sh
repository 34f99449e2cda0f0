# Shared by scripts/test and scripts/test-sanitizers; sourced, not run.

# run_tests_isolated NAME JOBS: runs ctest in the current build directory with GUI tests on an
# Xvfb display. Where it can (as root), the tests run in a network namespace that has nothing but
# loopback, so no test and no program under test can reach a network.
run_tests_isolated() {
    local name=$1 jobs=$2
    local tests=(xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp"
        ctest --output-on-failure -j"$jobs" --timeout 600)
    if [ "$(id -u)" -eq 0 ] && unshare -n true 2>/dev/null; then
        unshare -n bash -c 'ip link set lo up && exec "$@"' isolated "${tests[@]}"
    else
        echo "$name: not root, so the tests run without a network namespace of their own"
        "${tests[@]}"
    fi
}

# configure_and_build SOURCE BUILD [CMAKE_ARGS...]: configures BUILD from SOURCE (RelWithDebInfo
# unless the arguments say otherwise) where it is not configured yet or arguments are given, then
# builds it on every core: every target, or those named in $VANTIRO_BUILD_TARGETS. With
# VANTIRO_QUIET set only warnings and errors show.
configure_and_build() {
    local source=$1 build=$2
    shift 2
    if [ ! -f "$build/CMakeCache.txt" ] || [ $# -gt 0 ]; then
        quiet_if_asked cmake -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
    fi
    local targets=() target
    for target in ${VANTIRO_BUILD_TARGETS:-}; do
        targets+=(--target "$target")
    done
    quiet_if_asked cmake --build "$build" -j"$(nproc)" "${targets[@]}"
}

# quiet_if_asked COMMAND...: runs COMMAND, its standard output dropped where $VANTIRO_QUIET is
# set. (Not by redirecting to /dev/stdout, which reopens a log file and truncates it.)
quiet_if_asked() {
    if [ -n "${VANTIRO_QUIET:-}" ]; then
        "$@" >/dev/null
    else
        "$@"
    fi
}
