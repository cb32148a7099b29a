// DrawingWorker: the role's entry before main, its limits, and the loop that answers requests
// until the adapter closes the socket.
#include "mac_adapter/platform/linux/drawing/drawing_worker.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mac_adapter/platform/linux/drawing/drawing_protocol.h"
#include "mac_adapter/platform/linux/drawing/pixbuf_decoder.h"
#include "mac_adapter/platform/linux/drawing/svg_rasterizer.h"

extern char** environ;

namespace adapter::DrawingWorker {
namespace {

using namespace DrawingProtocol;

/// The worker waits for its next request without end: the adapter closing the socket ends it.
constexpr Deadline never = Deadline::max();

/// A tiny drawing of each kind, so that the libraries and gdk-pixbuf's XPM module are loaded
/// while the worker waits for a request rather than during one.
void warmUp() {
  constexpr std::string_view svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1\" height=\"1\"/>";
  SvgRasterizer::draw(std::span(reinterpret_cast<const std::uint8_t*>(svg.data()), svg.size()), 1);
  constexpr std::string_view xpm =
      "/* XPM */\nstatic char *i[] = {\"1 1 1 1\",\". c None\",\".\"};\n";
  IconBudget budget;
  PixbufDecoder::decode(std::span(reinterpret_cast<const std::uint8_t*>(xpm.data()), xpm.size()),
                        budget);
}

/// Whether a request (or the end of the socket) is waiting to be read.
bool requestWaiting() {
  pollfd socket{socketDescriptor, POLLIN, 0};
  return ::poll(&socket, 1, 0) > 0;
}

/// Answers one request; false when the worker should end (the socket closed or failed, or the
/// reply says it retires).
bool serveOne() {
  Request request;
  bool late = false;
  if (!receiveAll(socketDescriptor, bytesOf(request), never, late)) return false;
  if (request.length > maxFileBytes) return false;
  std::vector<std::uint8_t> file(request.length);
  if (!receiveAll(socketDescriptor, file, never, late)) return false;

  limitNextDrawing(static_cast<long>(request.processorSeconds));
  Reply reply;
  std::optional<RgbaImage> image;
  if (request.kind == Kind::svg) {
    image = SvgRasterizer::draw(
        file, static_cast<int>(std::min<std::uint32_t>(request.pixels, PngCodec::maxSide + 1)));
    if (SvgRasterizer::mayDeclareEntities(file)) reply.flags |= retiring;
  } else if (request.kind == Kind::pixbuf) {
    IconBudget budget(request.budgetPixels, request.budgetBytes);
    image = PixbufDecoder::decode(file, budget);
    if (budget.exceeded()) reply.flags |= budgetExceeded;
  }
  if (residentBytes() > residentBoundBytes) reply.flags |= retiring;
  if (image) {
    reply.drawn = 1;
    reply.width = static_cast<std::uint32_t>(image->width);
    reply.height = static_cast<std::uint32_t>(image->height);
  }
  bool sent = sendAll(socketDescriptor, bytesOf(std::as_const(reply)), never, late);
  if (sent && image) sent = sendAll(socketDescriptor, image->pixels, never, late);
  return sent && (reply.flags & retiring) == 0;
}

[[noreturn]] void serve() {
  limitWorker();
  // librsvg draws filters on threads of its own, and glibc reserves 64 MiB of address space
  // for each thread's malloc arena: under the address-space limit those reservations, not the
  // drawing, would use it up. One arena serves the worker, which draws one image at a time.
  ::mallopt(M_ARENA_MAX, 1);
  // A spare warms up at once; a worker started for a request answers it first, and loads what
  // other requests need when they come, so that no request waits behind a warm-up.
  if (!requestWaiting()) warmUp();
  while (serveOne()) {
  }
  ::_exit(0);
}

/// Whether `text` names descriptor `fd` and that descriptor is open as a Unix stream socket.
bool isStreamSocket(const char* text, int fd) {
  if (text == nullptr || std::to_string(fd) != text) return false;
  struct stat status {};
  int type = 0;
  sockaddr_storage address{};
  socklen_t typeLength = sizeof type;
  socklen_t addressLength = sizeof address;
  return ::fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode) &&
         ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) == 0 && type == SOCK_STREAM &&
         ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &addressLength) == 0 &&
         address.ss_family == AF_UNIX;
}

/// Runs before main in every program that links the drawing code, so that a worker started
/// by DrawingProcess takes its role before anything else of the program starts. glibc hands
/// constructors the program's arguments.
extern "C" __attribute__((constructor)) void mac_adapter_drawing_worker_entry(int argc, char** argv,
                                                                              char**) {
  if (argc != 3 || argv == nullptr || std::strcmp(argv[1], roleArgument) != 0) return;
  if (!isStreamSocket(argv[2], socketDescriptor)) return;
  serve();
}

}  // namespace

pid_t start(int& socket) {
  socket = -1;
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return -1;
  // A drawing of 1,024 pixels is 4 MiB: larger buffers (as far as the system allows) pass it
  // in fewer turns of the two processes.
  for (int end : ends) {
    const int bytes = 1 << 20;
    ::setsockopt(end, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
  }
  // The worker's end is placed at its number by dup2, which also clears close-on-exec.
  int workerEnd = ends[1];
  if (workerEnd <= socketDescriptor) {
    workerEnd = ::fcntl(ends[1], F_DUPFD_CLOEXEC, socketDescriptor + 1);
    ::close(ends[1]);
  }
  if (workerEnd < 0) {
    ::close(ends[0]);
    return -1;
  }
  std::string name = "mac-adapter-drawing";
  std::string role = roleArgument;
  std::string number = std::to_string(socketDescriptor);
  char* argv[] = {name.data(), role.data(), number.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, workerEnd, socketDescriptor);
  ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
  ::posix_spawn_file_actions_addclosefrom_np(&actions, socketDescriptor + 1);
  ::posix_spawnattr_init(&attributes);
  // Default dispositions and no blocked signal: the adapter ignores SIGPIPE, and the kernel's
  // processor limit must be able to end the worker.
  sigset_t all;
  sigset_t none;
  ::sigfillset(&all);
  ::sigemptyset(&none);
  ::posix_spawnattr_setsigdefault(&attributes, &all);
  ::posix_spawnattr_setsigmask(&attributes, &none);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t worker = -1;
  const int spawned =
      ::posix_spawn(&worker, "/proc/self/exe", &actions, &attributes, argv, environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attributes);
  ::close(workerEnd);
  if (spawned != 0) {
    ::close(ends[0]);
    return -1;
  }
  socket = ends[0];
  return worker;
}

void limitWorker() {
  // A worker killed at its limits leaves no core file in the adapter's working directory.
  const rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  const rlimit processor{static_cast<rlim_t>(lifetimeProcessorSeconds),
                         static_cast<rlim_t>(lifetimeProcessorSeconds)};
  ::setrlimit(RLIMIT_CPU, &processor);
  if constexpr (addressSpaceLimited) {
    const rlimit addressSpace{addressSpaceBytes, addressSpaceBytes};
    ::setrlimit(RLIMIT_AS, &addressSpace);
  }
}

void limitNextDrawing(long seconds) {
  rusage usage{};
  if (::getrusage(RUSAGE_SELF, &usage) != 0) return;
  const double used = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  rlimit processor{};
  if (::getrlimit(RLIMIT_CPU, &processor) != 0) return;
  // The soft limit may move either way below the hard one; the kernel sends SIGXCPU, whose
  // default action ends the worker, once the soft limit is reached.
  const rlim_t wanted =
      static_cast<rlim_t>(std::ceil(used)) + static_cast<rlim_t>(std::max(1L, seconds));
  processor.rlim_cur = std::min(wanted, processor.rlim_max);
  ::setrlimit(RLIMIT_CPU, &processor);
}

std::uint64_t residentBytes() {
  std::FILE* statm = std::fopen("/proc/self/statm", "re");
  if (statm == nullptr) return 0;
  unsigned long long size = 0;
  unsigned long long resident = 0;
  const int read = std::fscanf(statm, "%llu %llu", &size, &resident);
  std::fclose(statm);
  if (read != 2) return 0;
  return static_cast<std::uint64_t>(resident) * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace adapter::DrawingWorker
