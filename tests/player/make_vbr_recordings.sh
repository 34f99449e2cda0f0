#!/usr/bin/env bash
# Makes the variable-rate recordings of the player's index tests in the folder given as $1, once:
# pieces recorded apart and joined by their bytes, the clock jumping at each join, as a receiver
# writes a broadcast whose clock was reset, or a recording resumed after a gap.
#   vbr_3.trp    3 pieces: 30 s, then +60 s on the clock, 20.48 s, then -5 s, 24 s
#   vbr_10.trp   10 pieces of 20 s (the last 20.48 s), the clock jumping by +1, -1, +5, -5, +20,
#                -20, +60, -60 and +1 s at the joins
# Muxed without -muxrate (no null packets) and encoded at a constant quantizer over a picture
# that turns noisy for 3 s of every 7, so the byte rate wanders between about 3 and 6 Mbit/s.
# Every frame carries its number across the whole recording in binary (13 boxes of 54 pixels
# from the left, white for a one, lowest bit first) across the middle of the picture. The list
# of each recording's pieces (frames, jump in seconds) is in vbr_N.pieces for the tests.
set -euo pipefail
source "$(dirname "$0")/../../scripts/lib/recordings.sh"
recordings_in "${1:?usage: make_vbr_recordings.sh OUTDIR}"

# pieces_joined LIST FRAMES:JUMP... OUT: the pieces, numbered on from frame 0, each one's clock
# starting JUMP s after the end of the one before (the first's JUMP is ignored), joined into OUT;
# LIST gets a line "FRAMES JUMP" per piece. The pieces themselves are not kept.
pieces_joined() {
    local list=$1 out=${*: -1}
    local pieces=("${@:2:$#-2}")
    local first=0 offset=1000 k=0 number jump frames
    : >"$out"
    : >"$list"
    for piece in "${pieces[@]}"; do
        frames=${piece%%:*} jump=${piece#*:}
        [ "$k" = 0 ] && jump=0
        offset=$(awk -v o="$offset" -v j="$jump" 'BEGIN { print o + j }')
        number="format=yuv420p,geq=lum='if(lt(X,13),16+219*mod(floor((N+$first)/pow(2,X)),2),16)'"
        number+=":cb=128:cr=128,scale=756:192:flags=neighbor,crop=702:192:0:0"
        ff -f lavfi -i "testsrc2=size=720x576:rate=25" -f lavfi -i "color=black:size=14x2:rate=25" \
            "${tone[@]}" -filter_complex \
            "[0:v]noise=alls=14:allf=t+u:enable='lt(mod(t,7),3)'[bg];[1:v]$number[n];[bg][n]overlay=0:192[v]" \
            -map "[v]" -map 2:a -frames:v "$frames" -t "$(awk -v f="$frames" 'BEGIN { print f / 25 }')" \
            -c:v mpeg2video -threads 1 -qscale:v 5 -g 12 -bf 2 -flags +ilme+ildct -top 1 -aspect 4:3 \
            -color_primaries bt470bg -color_trc gamma28 -colorspace bt470bg -c:a mp2 -b:a 192k \
            -output_ts_offset "$offset" -f mpegts "$out.piece.ts"
        cat "$out.piece.ts" >>"$out"
        echo "$frames $jump" >>"$list"
        first=$((first + frames))
        offset=$(awk -v o="$offset" -v f="$frames" 'BEGIN { print o + f / 25 }')
        k=$((k + 1))
    done
    rm -f "$out.piece.ts"
}

make_recording vbr_3.trp pieces_joined vbr_3.pieces 750:0 512:60 600:-5
make_recording vbr_10.trp pieces_joined vbr_10.pieces 500:0 500:1 500:-1 500:5 500:-5 500:20 500:-20 500:60 \
    500:-60 512:1
