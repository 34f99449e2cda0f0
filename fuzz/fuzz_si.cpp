// libFuzzer entry of CheckServiceInfo (see fuzz_checks.h).
#include "fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CheckServiceInfo(data, size);
    return 0;
}
