#!/usr/bin/env bash
# Makes the recordings of the timeline tests in the folder $1, once: files already there are kept.
# $2 is the ts_fixture_mux tool that builds the multiplex with a second service and a programme guide.
set -euo pipefail
mux=$(realpath "${2:?usage: make_timeline_recordings.sh OUTDIR MUXTOOL}")
source "$(dirname "$0")/../../scripts/lib/recordings.sh"
recordings_in "${1:?usage: make_timeline_recordings.sh OUTDIR MUXTOOL}"

# Two 30 s halves (the second continues the picture's clock) and one piece of 60 s.
make_recording half_a.ts ff "${sd_pattern[@]}" "${tone[@]}" -t 30 "${sd_mpeg2[@]}"
make_recording half_b.ts ff "${sd_pattern[@]}" -f lavfi -i "sine=frequency=660:sample_rate=48000" -ss 30 -t 30 "${sd_mpeg2[@]}"
make_recording whole.ts ff "${sd_pattern[@]}" "${tone[@]}" -t 60 "${sd_mpeg2[@]}"

# shifted IN SECONDS OUT: a stream copy whose clock starts SECONDS later.
shifted() { ff -i "$1" -map 0 -c copy -output_ts_offset "$2" -f mpegts "$3"; }
joined() { cat "$1" "$2" >"$3"; }

make_recording a_1000.ts shifted half_a.ts 1000
make_recording a_50000.ts shifted half_a.ts 50000
make_recording b_1000.ts shifted half_b.ts 1000
make_recording b_50000.ts shifted half_b.ts 50000
# The clock jumps forward by 49000 s at the join, or back by as much.
make_recording joined_forward.trp joined a_1000.ts b_50000.ts
make_recording joined_backward.trp joined a_50000.ts b_1000.ts
# The 33-bit clock wraps (at 95443.7 s) 24 s in.
make_recording wrap.trp shifted whole.ts 95420

# A radio service on a clock of its own, listed first, next to the television service, with a
# programme guide (EIT) and time tables (TDT, TOT) of a different day. The radio clock runs behind
# the television's, so a demuxer that sees both starts the timeline at the radio's.
make_recording radio.ts ff -f lavfi -i "sine=frequency=1000:sample_rate=48000" -t 20 -c:a mp2 -b:a 128k \
    -mpegts_service_id 2 -mpegts_pmt_start_pid 0x1100 -mpegts_start_pid 0x200 \
    -output_ts_offset 100 -f mpegts
make_recording tv_1000.ts shifted whole.ts 1000
make_recording two_services.trp "$mux" tv_1000.ts radio.ts

# Cut at both ends in the middle of a packet, with the forward jump inside.
cut() {
    local size
    size=$(stat -c %s "$1")
    dd if="$1" of="$2" iflag=skip_bytes,count_bytes bs=1M skip=1000 count=$((size * 3 / 5 + 77)) status=none
}
make_recording cut_mid_packet.trp cut joined_forward.trp

# A minute padded with null packets to 20 Mbit/s, as a whole-channel or HD service recording is.
make_recording rate20_60s.trp ff "${sd_pattern[@]}" "${tone[@]}" -t 60 "${sd_mpeg2_video[@]}" \
    -c:a mp2 -b:a 192k -muxrate 20000000 -f mpegts

# Small jumps: the second half's clock runs on 5 s later, 20 s later or 5 s earlier than the end
# of the first (each half's clock starts 1.4 s after its offset).
make_recording b_1035.ts shifted half_b.ts 1035
make_recording b_1050.ts shifted half_b.ts 1050
make_recording b_1025.ts shifted half_b.ts 1025
make_recording jump_plus5.trp joined a_1000.ts b_1035.ts
make_recording jump_plus20.trp joined a_1000.ts b_1050.ts
make_recording jump_minus5.trp joined a_1000.ts b_1025.ts

# A join to a recording of the same service whose PMT and streams are on other PIDs.
other_pids() {
    ff -i "$1" -map 0 -c copy -output_ts_offset "$2" -mpegts_pmt_start_pid 0x1200 \
        -mpegts_start_pid 0x300 -f mpegts "$3"
}
make_recording b_1030_other_pids.ts other_pids half_b.ts 1030
make_recording other_pids.trp joined a_1000.ts b_1030_other_pids.ts

# Multiplexes of many services, as a transponder sends them: eight of 1.3 s, and twenty at a
# constant 24 Mbit/s, whose first MiB (a cut) holds the first pictures of each and little else:
# the played service's two pictures last far shorter than the clock there.
multiplex() {
    local services=$1 seconds=$2 picture=$3
    shift 3
    local inputs=() maps=() programs=()
    for ((k = 0; k < services; k++)); do
        inputs+=(-f lavfi -i "$picture" -f lavfi -i "sine=frequency=$((300 + 20 * k)):sample_rate=48000")
        maps+=(-map "$((2 * k)):v" -map "$((2 * k + 1)):a")
        programs+=(-program "program_num=$((k + 1)):title=S$k:st=$((2 * k)):st=$((2 * k + 1))")
    done
    ff "${inputs[@]}" "${maps[@]}" "${programs[@]}" -t "$seconds" -c:v mpeg2video -threads 1 \
        -c:a mp2 "$@"
}
make_recording multiplex8.trp multiplex 8 1.3 "testsrc2=size=720x576:rate=25" -b:v 2M -f mpegts
make_recording multiplex20.trp multiplex 20 3 "testsrc2=size=720x576:rate=25" -b:a 128k \
    -muxrate 24M -f mpegts
first_mib() { head -c 1048576 "$1" >"$2"; }
make_recording multiplex20_first_mib.trp first_mib multiplex20.trp
