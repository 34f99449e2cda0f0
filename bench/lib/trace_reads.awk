# The read calls in a trace of `strace -f -ttt -y` that returned by UNTIL (seconds since the
# epoch): prints calls=… bytes=… of the file PATH, then all_calls=… all_bytes=… of every file,
# pipe and socket. A call that another thread's line interrupts comes in two lines, its start
# (holding the file) and its end (holding the result, at the time it returned).
#
#   awk -v path=PATH -v until=SECONDS -f trace_reads.awk TRACE
BEGIN { if (until == "") exit 1 }
{
    pid = $1; t = $2 + 0
    call = $0; sub(/^[0-9]+ +[0-9.]+ +/, "", call)
    if (call ~ /<unfinished \.\.\.>$/) { started[pid] = call; next }
    if (call ~ /^<\.\.\. [a-z0-9]+ resumed>/) {
        sub(/^<\.\.\. [a-z0-9]+ resumed>/, "", call)
        call = started[pid] call
        delete started[pid]
    }
    if (t > until + 0) next
    n = split(call, parts, " = ")
    if (n < 2 || parts[n] + 0 < 0) next
    all_calls++; all_bytes += parts[n]
    if (index(call, "<" path ">,")) { calls++; bytes += parts[n] }
}
END { if (until != "") printf "calls=%d bytes=%d all_calls=%d all_bytes=%d\n", calls, bytes, all_calls, all_bytes }
