// Adds teletext pages 100 (blue) and 101 (red) to a recording made by ffmpeg, for a look at the
// teletext on the real window (scripts/screenshots):
//   vantiro_add_teletext IN OUT
#include <cstdio>

#include "teletext_recording.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s IN OUT\n", argv[0]);
        return 2;
    }
    TeletextPlan plan;
    plan.pages = {{100, false, "VANTIRO VIDEOTEXT  SEITE 100", 4},
                  {101, false, "VANTIRO VIDEOTEXT  SEITE 101", 1}};
    plan.announced = {{100, 1}};
    if (!AddTeletext(argv[1], argv[2], plan)) {
        std::fprintf(stderr, "%s: cannot read %s as a recording made by ffmpeg\n", argv[0],
                     argv[1]);
        return 1;
    }
    return 0;
}
