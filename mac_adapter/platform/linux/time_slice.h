// The time slice of the calling thread on Linux: how long the scheduler lets it run before a
// thread that woke may take its CPU.
#pragma once

#include <cstdint>
#include <optional>

namespace adapter {

/// The shortest slice Linux gives a thread: 0.1 ms.
inline constexpr std::uint64_t shortestTimeSliceNanoseconds = 100'000;

/// Sets the calling thread's slice to `nanoseconds`, or back to the system's default with 0,
/// keeping its nice value; threads it starts later inherit it. False where the thread is not
/// in the normal scheduling class or the kernel refuses. Kernels before 6.6 accept and ignore it.
bool setCurrentThreadTimeSlice(std::uint64_t nanoseconds);

/// The calling thread's slice in nanoseconds as the kernel reports it (the default one too);
/// 0 or nothing where the kernel does not say.
std::optional<std::uint64_t> currentThreadTimeSlice();

}  // namespace adapter
