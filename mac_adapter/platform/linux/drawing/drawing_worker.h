// DrawingWorker: this program in its drawing role, which decodes the images the adapter did not
// write (SVG, and the formats gdk-pixbuf reads) under the kernel's limits.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "mac_adapter/platform/linux/sanitizer_build.h"

namespace adapter::DrawingWorker {

/// The first argument that starts this program in its drawing role; the number of the socket
/// it is handed follows. Nothing an inherited environment holds can start the role: only
/// these two arguments together with that descriptor open as a Unix stream socket.
inline constexpr const char* roleArgument = "--drawing-worker";
/// The worker's socket to the adapter.
inline constexpr int socketDescriptor = 3;

/// The address space a worker may map: a blurred drawing of PngCodec::maxSide pixels needs
/// from 640 to 768 MiB of it, a 1024-pixel one less than 256 MiB.
inline constexpr std::uint64_t addressSpaceBytes = std::uint64_t{1} << 30;

// Sanitizers reserve terabytes of shadow memory: an address-space limit would break them.
/// Whether the worker's address space is limited: not in sanitizer builds.
inline constexpr bool addressSpaceLimited = !shadowMemoryBuild;

/// The processor seconds a worker may use in its life, whatever each drawing is allowed;
/// the adapter replaces it long before (DrawingProcess::drawingsPerWorker).
inline constexpr long lifetimeProcessorSeconds = 600;

/// The resident memory past which a worker ends after its reply: what librsvg and
/// gdk-pixbuf keep between drawings never adds up.
inline constexpr std::uint64_t residentBoundBytes = std::uint64_t{160} << 20;

/// Starts this program in its drawing role: standard input from /dev/null, standard output
/// to standard error (what the libraries print cannot reach the adapter's wire), no other
/// descriptor but its socket, default signal dispositions and no blocked signal. Returns its
/// process id and sets `socket` to the adapter's end (close-on-exec); -1 when it cannot start.
pid_t start(int& socket);

/// Limits the calling process as a worker is limited: no core file, at most
/// lifetimeProcessorSeconds of processor time and, where addressSpaceLimited, at most
/// addressSpaceBytes of address space. The worker calls it first thing.
void limitWorker();

/// Sets the processor limit so that the kernel ends the calling process once it uses
/// `seconds` (at least one) more than it has used so far, rounded up to a whole second.
void limitNextDrawing(long seconds);

/// The resident memory of the calling process in bytes; zero when unknown.
std::uint64_t residentBytes();

}  // namespace adapter::DrawingWorker
