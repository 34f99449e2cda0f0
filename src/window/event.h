#pragma once

#include <functional>

/// A notification a control raises; the window model installs one handler for each.
using Handler = std::function<void()>;
