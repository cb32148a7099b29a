// The platform seam: everything a platform folder (platform/linux, platform/macos) provides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "mac_adapter/main_loop.h"
#include "mac_adapter/workspace.h"

namespace adapter {

/// The main loop of this platform, owned by the calling thread, which becomes the main
/// thread. Made once, by `main`, before any other thread starts.
std::unique_ptr<MainLoop> makePlatformMainLoop();

/// The workspace of this platform. Its main-thread calls are made on `mainLoop`'s thread,
/// and it may watch its own event sources on that loop.
std::unique_ptr<Workspace> makePlatformWorkspace(MainLoop& mainLoop);

/// Swaps the two directory entries in one atomic step; 0, or the platform's errno value of
/// the failed call.
std::int32_t renameSwap(const std::string& from, const std::string& to);

/// Whether the two paths name the same file: the same device and inode of what each path's
/// last component is (a link there not followed, as the swap does not follow it). False when
/// either cannot be looked at; the swap then reports why.
bool namesSameFile(const std::string& from, const std::string& to);

/// Lowers the calling thread's scheduling priority below that of the process's other threads,
/// for good: for long listing work that should give way to the threads answering commands.
void lowerCurrentThreadPriority();

/// Gives the calling thread, and the threads it starts from now on, the shortest time slice
/// the scheduler allows, so that a thread that answers commands, once woken, takes its CPU
/// from longer work (a listing, another program) at once instead of waiting for that work's
/// slice to end. lowerCurrentThreadPriority gives a thread the usual slice back. Called by
/// `main` before any thread starts.
void useShortTimeSlices();

/// The stack a Mac gives every thread but the main one: 512 KiB.
inline constexpr std::size_t secondaryThreadStackBytes = 512 * 1024;

/// Makes every thread started from now on without a stack size of its own (the pool, the
/// reader, the workers) get `secondaryThreadStackBytes`, as on a Mac, so that work that would
/// overflow a Mac's stack overflows here too. Called by `main` before any thread starts.
void useSecondaryThreadStackSize();

/// Lets the pipe that descriptor `fd` writes to hold `bytes` where the platform allows (and
/// `fd` is a pipe), so that a large answer goes into it in one write and the lines after it do
/// not wait while the parent reads it; the pipe keeps its size otherwise.
void widenOutputPipe(int fd, std::size_t bytes);

/// Gives the calling thread a name that debuggers and process listings show (at most 15
/// bytes are kept on some platforms).
void nameCurrentThread(const char* name);

}  // namespace adapter
