# Bitmap subtitles for test recordings, for the scripts that source this file. ffmpeg encodes DVB
# subtitles only from other bitmap subtitles, so these are written as a PGS stream (.sup).
#
#   pgs_box X Y W H SECONDS   writes to stdout a PGS stream showing a white W x H box at X,Y on a
#                             720 x 576 canvas from 0.1 s to 0.9 s of every second, SECONDS times

# VALUE as N bytes, big-endian.
pgs_bytes() {
    local value=$1 n=$2 i
    for ((i = n - 1; i >= 0; i--)); do
        printf "\\x$(printf %02x $(((value >> (8 * i)) & 255)))"
    done
}

# A segment header: "PG", presentation time (90 kHz), decoding time 0, type, payload size.
pgs_segment() {
    printf 'PG'
    pgs_bytes "$1" 4
    pgs_bytes 0 4
    pgs_bytes "$2" 1
    pgs_bytes "$3" 2
}

# A window of the box's size at its place.
pgs_window() {
    pgs_segment "$1" 0x17 10
    pgs_bytes 1 1; pgs_bytes 0 1
    pgs_bytes "$2" 2; pgs_bytes "$3" 2; pgs_bytes "$4" 2; pgs_bytes "$5" 2
}

pgs_box() {
    local x=$1 y=$2 w=$3 h=$4 count=$5 i j
    # One line of the run-length coded object: W pixels of colour 1, then the end of the line.
    local line="\\x00\\x$(printf %02x $((0xC0 | w >> 8)))\\x$(printf %02x $((w & 255)))\\x01\\x00\\x00"
    for ((i = 0; i < count; i++)); do
        local on=$((i * 90000 + 9000)) off=$((i * 90000 + 81000))
        # Composition: the canvas, 25 fps, a new epoch showing object 0 in window 0 at X,Y.
        pgs_segment $on 0x16 19
        pgs_bytes 720 2; pgs_bytes 576 2; pgs_bytes 0x10 1; pgs_bytes $((2 * i)) 2
        pgs_bytes 0x80 1; pgs_bytes 0 2; pgs_bytes 1 1
        pgs_bytes 0 2; pgs_bytes 0 1; pgs_bytes 0 1; pgs_bytes "$x" 2; pgs_bytes "$y" 2
        pgs_window $on "$x" "$y" "$w" "$h"
        # Palette: 0 transparent, 1 opaque white (Y, Cr, Cb, alpha).
        pgs_segment $on 0x14 12
        pgs_bytes 0 2; pgs_bytes 0 1; pgs_bytes 0x10808000 4; pgs_bytes 1 1; pgs_bytes 0xEB8080FF 4
        pgs_segment $on 0x15 $((11 + 6 * h))
        pgs_bytes 0 2; pgs_bytes 0 1; pgs_bytes 0xC0 1; pgs_bytes $((6 * h + 4)) 3
        pgs_bytes "$w" 2; pgs_bytes "$h" 2
        for ((j = 0; j < h; j++)); do printf "$line"; done
        pgs_segment $on 0x80 0
        # An empty composition clears the box.
        pgs_segment $off 0x16 11
        pgs_bytes 720 2; pgs_bytes 576 2; pgs_bytes 0x10 1; pgs_bytes $((2 * i + 1)) 2
        pgs_bytes 0 4
        pgs_window $off "$x" "$y" "$w" "$h"
        pgs_segment $off 0x80 0
    done
}
