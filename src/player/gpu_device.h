#pragma once

/// Whether the machine has a GPU driver's device node (a DRM card or render node, or NVIDIA's).
bool HasGpuDevice();
