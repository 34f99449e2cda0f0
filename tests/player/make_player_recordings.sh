#!/usr/bin/env bash
# Makes the recordings of the player's picture tests in the folder given as $1, once.
#   bars_sd.trp          SMPTE colour bars as SD broadcasts send them: BT.601-625, interlaced
#                        MPEG-2, 3 s
#   bars_hd.trp          SMPTE HD colour bars as HD broadcasts send them: 1920 x 1080, BT.709,
#                        interlaced H.264, 3 s
#   frames_gop12.trp     each frame's number in binary (11 boxes of 64 pixels from the left,
#   frames_gop38.trp     white for a one, lowest bit first) across the middle of the picture,
#                        interlaced MPEG-2 with B-frames, 20 s, a keyframe every 12 or 38 frames
#   frames_short.trp     the same numbered frames (a keyframe every 12) for 2 s, its sound and
#                        clock going on to 4 s
#   audio_description.trp  German audio description before the German main mix, then French
#   hevc_small.trp       progressive HEVC (as DVB-T2 and UHD send it) with AAC sound, 2 s
set -euo pipefail
source "$(dirname "$0")/../../scripts/lib/recordings.sh"
recordings_in "${1:?usage: make_player_recordings.sh OUTDIR}"

bt601=(-color_primaries bt470bg -color_trc gamma28 -colorspace bt470bg)

make_recording bars_sd.trp ff -f lavfi -i "smptebars=size=720x576:rate=25" "${tone[@]}" -t 3 \
    -c:v mpeg2video -threads 1 -b:v 8M -g 12 -flags +ilme+ildct -top 1 -aspect 4:3 "${bt601[@]}" \
    -c:a mp2 -b:a 192k -f mpegts

make_recording bars_hd.trp ff -f lavfi -i "smptehdbars=size=1920x1080:rate=25" "${tone[@]}" -t 3 \
    -c:v libx264 -threads 1 -preset veryfast -b:v 8M -g 12 -flags +ilme+ildct -top 1 \
    -color_primaries bt709 -color_trc bt709 -colorspace bt709 -c:a ac3 -b:a 192k -f mpegts

code="geq=lum='if(between(Y,192,383)*lt(X,704),16+219*mod(floor(N/pow(2,floor(X/64))),2),128)':cb=128:cr=128"
for gop in 12 38; do
    make_recording "frames_gop$gop.trp" ff -f lavfi -i "color=gray:size=720x576:rate=25,$code" \
        "${tone[@]}" -t 20 -c:v mpeg2video -threads 1 -b:v 6M -g "$gop" -bf 2 \
        -flags +ilme+ildct -top 1 -aspect 4:3 "${bt601[@]}" -c:a mp2 -b:a 192k -f mpegts
done

make_recording frames_short.trp ff -f lavfi -i "color=gray:size=720x576:rate=25,$code" \
    "${tone[@]}" -filter_complex "[0:v]trim=duration=2[v];[1:a]atrim=duration=4[a]" \
    -map "[v]" -map "[a]" -c:v mpeg2video -threads 1 -b:v 6M -g 12 -bf 2 -flags +ilme+ildct \
    -top 1 -aspect 4:3 "${bt601[@]}" -c:a mp2 -b:a 192k -f mpegts

# Three sound tracks over a still grey picture: German audio description first (ISO 639 audio
# type 3, as ffmpeg writes a visually impaired disposition), then the German main mix, then
# French; each a tone of its own.
make_recording audio_description.trp ff -f lavfi -i "color=c=0x404040:size=720x576:rate=25" \
    -f lavfi -i "sine=frequency=880:sample_rate=48000" "${tone[@]}" \
    -f lavfi -i "sine=frequency=660:sample_rate=48000" -t 10 -map 0:v -map 1:a -map 2:a -map 3:a \
    "${sd_mpeg2_video[@]}" -c:a mp2 -b:a 128k -metadata:s:a:0 language=deu \
    -disposition:a:0 visual_impaired -metadata:s:a:1 language=deu -metadata:s:a:2 language=fra \
    -f mpegts

make_recording hevc_small.trp ff -f lavfi -i "testsrc2=size=640x360:rate=25" "${tone[@]}" -t 2 \
    -c:v libx265 -preset ultrafast -x265-params log-level=none -g 25 -c:a aac -b:a 96k -f mpegts
