#!/usr/bin/env bash
# Makes the recordings of the timeline tests in the folder $1, once: files already there are kept.
# $2 is the ts_fixture_mux tool that builds the multiplex with a second service and a programme guide.
# MPEG-2 is encoded with one thread, since its bytes otherwise depend on the core count.
set -euo pipefail
out=${1:?usage: make_timeline_recordings.sh OUTDIR MUXTOOL}
mux=$(realpath "${2:?usage: make_timeline_recordings.sh OUTDIR MUXTOOL}")
mkdir -p "$out"
cd "$out"

ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }

# make NAME COMMAND...: runs COMMAND with the output path last, then moves it in place.
make() {
    local name=$1
    shift
    [ -s "$name" ] && return 0
    "$@" "tmp.$name"
    mv "tmp.$name" "$name"
}

pattern=(-f lavfi -i "testsrc2=size=720x576:rate=25")
mpeg2=(-c:v mpeg2video -threads 1 -b:v 4M -maxrate 6M -bufsize 1835k -g 12 -flags +ilme+ildct -top 1
    -aspect 4:3 -c:a mp2 -b:a 192k -f mpegts)

# Two 30 s halves (the second continues the picture's clock) and one piece of 60 s.
make half_a.ts ff "${pattern[@]}" -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 30 "${mpeg2[@]}"
make half_b.ts ff "${pattern[@]}" -f lavfi -i "sine=frequency=660:sample_rate=48000" -ss 30 -t 30 "${mpeg2[@]}"
make whole.ts ff "${pattern[@]}" -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 60 "${mpeg2[@]}"

# shifted IN SECONDS OUT: a stream copy whose clock starts SECONDS later.
shifted() { ff -i "$1" -map 0 -c copy -output_ts_offset "$2" -f mpegts "$3"; }
joined() { cat "$1" "$2" >"$3"; }

make a_1000.ts shifted half_a.ts 1000
make a_50000.ts shifted half_a.ts 50000
make b_1000.ts shifted half_b.ts 1000
make b_50000.ts shifted half_b.ts 50000
# The clock jumps forward by 49000 s at the join, or back by as much.
make joined_forward.trp joined a_1000.ts b_50000.ts
make joined_backward.trp joined a_50000.ts b_1000.ts
# The 33-bit clock wraps (at 95443.7 s) 24 s in.
make wrap.trp shifted whole.ts 95420

# A radio service on a clock of its own, listed first, next to the television service, with a
# programme guide (EIT) and time tables (TDT, TOT) of a different day. The radio clock runs behind
# the television's, so a demuxer that sees both starts the timeline at the radio's.
make radio.ts ff -f lavfi -i "sine=frequency=1000:sample_rate=48000" -t 20 -c:a mp2 -b:a 128k \
    -mpegts_service_id 2 -mpegts_pmt_start_pid 0x1100 -mpegts_start_pid 0x200 \
    -output_ts_offset 100 -f mpegts
make tv_1000.ts shifted whole.ts 1000
make two_services.trp "$mux" tv_1000.ts radio.ts

# Cut at both ends in the middle of a packet, with the forward jump inside.
cut() {
    local size
    size=$(stat -c %s "$1")
    dd if="$1" of="$2" iflag=skip_bytes,count_bytes bs=1M skip=1000 count=$((size * 3 / 5 + 77)) status=none
}
make cut_mid_packet.trp cut joined_forward.trp
