#include "gpu_device.h"

#include <filesystem>
#include <string>
#include <system_error>

// A GPU driver shows up as a device node. Without one, GL can only be a software rasterizer, and
// creating a context just to ask would load it (tens of MB, ~100 ms) for nothing.
bool HasGpuDevice() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("renderD", 0) == 0 || name.rfind("card", 0) == 0) {
            return true;
        }
    }
    return std::filesystem::exists("/dev/nvidia0", error);
}
