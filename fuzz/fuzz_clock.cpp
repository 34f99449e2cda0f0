// libFuzzer entry of CheckClock (see fuzz_checks.h).
#include "fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CheckClock(data, size);
    return 0;
}
