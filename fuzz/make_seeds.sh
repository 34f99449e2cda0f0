#!/usr/bin/env bash
# Makes the seed corpora of the fuzz targets in $1 (reader/, index/, tables/, clock/, si/), once:
# from short recordings made here with ffmpeg (a clean one, one at 20 Mbit/s, a join whose clock
# jumps) and from slices of the real broadcast clips in $2 where that folder exists. The clips
# themselves are not copied: only pieces of them, into the build folder.
set -euo pipefail
out=$(realpath -m "${1:?usage: make_seeds.sh OUTDIR [RECORDINGS_DIR]}")
clips=${2:-}
# Seeds made for another layout of the reader's input are made anew.
layout="reader input: tiling, failing, reads, junk sizes, junk kind"
[ "$(cat "$out/.done" 2>/dev/null)" = "$layout" ] && [ -d "$out/si" ] && [ -d "$out/index" ] &&
    exit 0
source "$(dirname "$0")/../scripts/lib/recordings.sh"
recordings_in "$out/work"

make_recording clean.ts ff "${sd_pattern[@]}" "${tone[@]}" -t 3 "${sd_mpeg2[@]}"
make_recording rate20.ts ff "${sd_pattern[@]}" "${tone[@]}" -t 1 "${sd_mpeg2_video[@]}" \
    -c:a mp2 -b:a 192k -muxrate 20000000 -f mpegts
shifted() { ff -i "$1" -map 0 -c copy -output_ts_offset "$2" -f mpegts "$3"; }
make_recording late.ts shifted clean.ts 5000
joined() { cat clean.ts late.ts >"$1"; }
make_recording joined.ts joined

mkdir -p "$out/reader" "$out/index" "$out/tables" "$out/clock" "$out/si"
sources=("$out"/work/*.ts)
if [ -n "$clips" ] && [ -d "$clips" ]; then
    sources+=("$clips"/*.trp)
fi
# The reader's input starts with three control bytes (tiling, failing reads, reads to check), the
# two reads, and two more (the junk's sizes before and after, and its kind).
header() {
    printf "\\x$1\\x00\\x02"
    printf "\\x01%.0s" {1..22}
    printf "\\x${2:-00}\\x${3:-00}"
}
slice() { dd if="$1" iflag=skip_bytes,count_bytes skip="$2" count="$3" status=none; }
for f in "${sources[@]}"; do
    [ -s "$f" ] || continue
    name=$(basename "${f%.*}")
    size=$(stat -c %s "$f")
    for part in 0 $((size / 2)) $((size > 65536 ? size - 65536 : 0)); do
        { header 00; slice "$f" "$part" 65536; } >"$out/reader/$name-$part"
        # The index's: chunk sizes, snapshots, and through a source on some.
        { printf '\x12\x34\x03\x00'; slice "$f" "$part" 131072; } >"$out/index/$name-$part"
        slice "$f" "$part" 16384 >"$out/tables/$name-$part"
        slice "$f" "$part" 512 >"$out/clock/$name-$part"
        # The service information's input: a first byte 0 takes the rest as packets.
        { printf '\x00'; slice "$f" "$part" 65536; } >"$out/si/$name-$part"
    done
    # The start repeated to a file of gigabytes, whose clock jumps back at every copy.
    { header 1e; slice "$f" 0 65536; } >"$out/reader/$name-tiled"
    # Behind 32 KB of noise and before 8 GB of it; behind 1 MB of zeros and before 8 KB.
    { header 00 fd 01; slice "$f" 0 65536; } >"$out/reader/$name-noise"
    { header 00 be 00; slice "$f" 0 65536; } >"$out/reader/$name-zeros"
done
echo "$layout" >"$out/.done"
