// libFuzzer entry of CheckTables (see fuzz_checks.h).
#include "fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CheckTables(data, size);
    return 0;
}
