// libFuzzer entry of CheckIndex (see fuzz_checks.h).
#include "fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CheckIndex(data, size);
    return 0;
}
