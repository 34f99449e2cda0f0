#!/usr/bin/env bash
# Makes the long recordings that timeline_open_bench opens, in the folder $1 (about 9 GB), from
# whole.ts of the timeline tests' recordings in $2: looped by stream copy, so that only the
# clock's length grows. Not part of the tests.
set -euo pipefail
src=$(realpath "${2:?usage: make_bench_recordings.sh OUTDIR TIMELINE_FIXTURES_DIR}/whole.ts")
source "$(dirname "$0")/../../scripts/lib/recordings.sh"
recordings_in "${1:?usage: make_bench_recordings.sh OUTDIR TIMELINE_FIXTURES_DIR}"

# looped TIMES OFFSET OUT: the 60 s recording TIMES over, its clock starting at OFFSET seconds.
looped() { ff -stream_loop $(($1 - 1)) -i "$src" -map 0 -c copy -output_ts_offset "$2" -f mpegts "$3"; }

make_recording ten_minutes.trp looped 10 1000
make_recording four_gb.trp looped 128 1000
# Four pieces of 1 GB whose clocks jump forward, back, and forward again past the wrap.
pieces() {
    for offset in 1000 50000 20000 93000; do
        looped 32 "$offset" "piece_$offset.ts"
    done
    cat piece_1000.ts piece_50000.ts piece_20000.ts piece_93000.ts >"$1"
    rm piece_*.ts
}
make_recording four_gb_jumps.trp pieces
