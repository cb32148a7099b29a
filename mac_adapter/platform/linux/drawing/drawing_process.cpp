// SvgDrawingProcess: this program started again with a role argument and two pipes, fed the
// document through one and read back through the other.
#include "mac_adapter/platform/linux/drawing/drawing_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mac_adapter/platform/linux/drawing/svg_rasterizer.h"

extern char** environ;

namespace adapter::SvgDrawingProcess {
namespace {

/// The first argument that starts this program in its drawing role; the processor seconds
/// allowed and the numbers of the two pipe descriptors it is handed follow. Nothing an
/// inherited environment holds can start the role: only these arguments together with the
/// two descriptors open as a pipe's read and write ends.
constexpr const char* roleArgument = "--svg-drawing-child";
/// The child's descriptors: the document arrives on the first, the drawing leaves on the second.
constexpr int childInput = 3;
constexpr int childOutput = 4;

bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

/// Reads exactly `size` bytes from `fd` into `out` before `deadline`; false when the input
/// ends, fails or the deadline passes first.
bool readAll(int fd, std::uint8_t* out, std::size_t size,
             std::chrono::steady_clock::time_point deadline, bool& late) {
  while (size > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      late = true;
      return false;
    }
    pollfd ready{fd, POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled < 0) return false;
    if (polled == 0) continue;
    const ssize_t got = ::read(fd, out, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

/// The drawing role: the side and the document from childInput, then a status byte (1 when
/// drawn) and the RGBA pixels on childOutput.
[[noreturn]] void drawingChild(const char* seconds) {
  limitDrawingChild(std::strtol(seconds, nullptr, 10));
  std::vector<std::uint8_t> input;
  std::uint8_t chunk[65536];
  while (input.size() <= SvgRasterizer::maxSvgBytes + 4) {
    const ssize_t got = ::read(childInput, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    input.insert(input.end(), chunk, chunk + got);
  }
  std::uint8_t status = 0;
  std::optional<RgbaImage> image;
  if (input.size() >= 4 && input.size() <= SvgRasterizer::maxSvgBytes + 4) {
    std::uint32_t pixels = 0;
    std::memcpy(&pixels, input.data(), 4);
    if (pixels >= 1 && pixels <= static_cast<std::uint32_t>(PngCodec::maxSide)) {
      image = SvgRasterizer::drawOnThisThread(std::span(input).subspan(4),
                                              static_cast<int>(pixels));
    }
  }
  status = image ? 1 : 0;
  bool written = writeAll(childOutput, &status, 1);
  if (image && written) written = writeAll(childOutput, image->pixels.data(), image->pixels.size());
  ::_exit(written ? 0 : 1);
}

/// Whether `text` names descriptor `fd` and that descriptor is open as a pipe end for
/// `accessMode` (O_RDONLY or O_WRONLY).
bool isPipeEnd(const char* text, int fd, int accessMode) {
  if (text == nullptr || std::to_string(fd) != text) return false;
  const int flags = ::fcntl(fd, F_GETFL);
  struct stat status {};
  return flags >= 0 && (flags & O_ACCMODE) == accessMode && ::fstat(fd, &status) == 0 &&
         S_ISFIFO(status.st_mode);
}

/// Runs before main in every program that links the icon code, so that the child started by
/// draw() takes its role before anything else of the program starts. glibc hands
/// constructors the program's arguments.
extern "C" __attribute__((constructor)) void mac_adapter_svg_drawing_child_entry(int argc,
                                                                                 char** argv,
                                                                                 char**) {
  if (argc != 5 || argv == nullptr || std::strcmp(argv[1], roleArgument) != 0) return;
  if (!isPipeEnd(argv[3], childInput, O_RDONLY) || !isPipeEnd(argv[4], childOutput, O_WRONLY)) {
    return;
  }
  drawingChild(argv[2]);
}

/// `fd` moved to a close-on-exec descriptor above the child's own numbers, so that placing
/// one pipe end at its number never overwrites the other; -1 when it cannot be moved.
int aboveChildDescriptors(int fd) {
  if (fd > childOutput) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, childOutput + 1);
  ::close(fd);
  return moved;
}

struct Pipe {
  int read = -1;
  int write = -1;
  ~Pipe() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
  }
};

}  // namespace

void limitDrawingChild(long processorSeconds) {
  // A child killed at its limits leaves no core file in the adapter's working directory.
  const rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  const rlim_t seconds = static_cast<rlim_t>(std::max(1L, processorSeconds));
  const rlimit processor{seconds, seconds + 1};
  ::setrlimit(RLIMIT_CPU, &processor);
  if constexpr (childAddressSpaceLimited) {
    const rlimit addressSpace{childAddressSpaceBytes, childAddressSpaceBytes};
    ::setrlimit(RLIMIT_AS, &addressSpace);
  }
}

Outcome draw(std::span<const std::uint8_t> svg, int pixels, std::chrono::milliseconds budget,
             std::chrono::milliseconds elapsed) {
  const auto deadline = std::chrono::steady_clock::now() + elapsed;
  Outcome outcome;
  outcome.passing = true;
  Pipe input;
  Pipe output;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return outcome;
  input.read = aboveChildDescriptors(ends[0]);
  input.write = ends[1];
  if (::pipe2(ends, O_CLOEXEC) != 0) return outcome;
  output.read = ends[0];
  output.write = aboveChildDescriptors(ends[1]);
  if (input.read < 0 || output.write < 0) return outcome;

  const long seconds = std::max<long>(1, static_cast<long>((budget.count() + 999) / 1000));
  std::string name = "mac-adapter-svg";
  std::string role = roleArgument;
  std::string processorSeconds = std::to_string(seconds);
  std::string inputNumber = std::to_string(childInput);
  std::string outputNumber = std::to_string(childOutput);
  char* argv[] = {name.data(),        role.data(),         processorSeconds.data(),
                  inputNumber.data(), outputNumber.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, input.read, childInput);
  ::posix_spawn_file_actions_adddup2(&actions, output.write, childOutput);
  // What the libraries print cannot reach the pixels: standard output is standard error.
  ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
  ::posix_spawn_file_actions_addclosefrom_np(&actions, childOutput + 1);
  ::posix_spawnattr_init(&attributes);
  // Default dispositions and no blocked signal: the adapter ignores SIGPIPE, and the kernel's
  // processor limit must be able to end the child.
  sigset_t all;
  sigset_t none;
  ::sigfillset(&all);
  ::sigemptyset(&none);
  ::posix_spawnattr_setsigdefault(&attributes, &all);
  ::posix_spawnattr_setsigmask(&attributes, &none);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t child = -1;
  const int spawned = ::posix_spawn(&child, "/proc/self/exe", &actions, &attributes, argv, environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attributes);
  ::close(input.read);
  input.read = -1;
  ::close(output.write);
  output.write = -1;
  if (spawned != 0) return outcome;

  // The document is small (at most maxSvgBytes) and the child reads all of it before it
  // writes, so writing first cannot dead-lock; a child that died makes the write fail.
  const std::uint32_t side = static_cast<std::uint32_t>(pixels);
  std::uint8_t header[4];
  std::memcpy(header, &side, 4);
  const bool sent = writeAll(input.write, header, 4) && writeAll(input.write, svg.data(), svg.size());
  ::close(input.write);
  input.write = -1;

  bool late = false;
  std::uint8_t status = 0;
  RgbaImage image{pixels, pixels, {}};
  bool drawn = sent && readAll(output.read, &status, 1, deadline, late) && status == 1;
  if (drawn) {
    image.pixels.resize(static_cast<std::size_t>(pixels) * pixels * 4);
    drawn = readAll(output.read, image.pixels.data(), image.pixels.size(), deadline, late);
  }
  if (late) ::kill(child, SIGKILL);
  int wstatus = 0;
  while (::waitpid(child, &wstatus, 0) < 0 && errno == EINTR) {
  }
  outcome.passing = late;
  if (drawn && WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) outcome.image = std::move(image);
  return outcome;
}

}  // namespace adapter::SvgDrawingProcess
