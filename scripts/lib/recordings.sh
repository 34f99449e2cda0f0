# Making test recordings with ffmpeg, for the scripts that source this file.
#
#   recordings_in DIR            creates DIR and makes it the current folder
#   make_recording NAME CMD...   runs CMD with a temporary path added last and moves the result to
#                                NAME; a NAME already there (and not empty) made by the same
#                                recipe is kept, so each recording is made once
#   ff ARGS...                   ffmpeg, quiet and never asking
#
# The SD broadcast look most recordings share: sd_pattern (720 x 576 test pattern, 25 fps),
# tone (440 Hz) and sd_mpeg2 (interlaced MPEG-2 at 4 Mbit/s, GOP 12, with MP2 sound, muxed as a
# transport stream). MPEG-2 is encoded with one thread, since its bytes otherwise depend on the
# core count.

ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }

recordings_in() {
    mkdir -p "$1"
    cd "$1"
}

make_recording() {
    local name=$1
    shift
    # The recipe: the command, the body of the shell function it names (if it is one) and the
    # shared settings below, so that a changed recipe makes its recording anew in an existing
    # build folder.
    local recipe
    recipe="$(printf '%q ' "$@"; declare -f "$1" || true; declare -p sd_pattern tone sd_mpeg2_video sd_mpeg2)"
    local stamp
    stamp="$(dirname "$name")/.$(basename "$name").recipe"
    if [ -s "$name" ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$recipe" ]; then
        return 0
    fi
    local tmp
    tmp="$(dirname "$name")/tmp.$(basename "$name")"
    "$@" "$tmp"
    mv "$tmp" "$name"
    printf '%s' "$recipe" >"$stamp"
}

sd_pattern=(-f lavfi -i "testsrc2=size=720x576:rate=25")
tone=(-f lavfi -i "sine=frequency=440:sample_rate=48000")
sd_mpeg2_video=(-c:v mpeg2video -threads 1 -b:v 4M -maxrate 6M -bufsize 1835k -g 12
    -flags +ilme+ildct -top 1 -aspect 4:3)
sd_mpeg2=("${sd_mpeg2_video[@]}" -c:a mp2 -b:a 192k -f mpegts)
