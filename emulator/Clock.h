#pragma once

#include <chrono>

namespace emu {

using Clock = std::chrono::steady_clock;
using Nanos = std::chrono::nanoseconds;

} // namespace emu
