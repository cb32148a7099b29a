// SvgDrawingProcess: this program started again with a marker in its environment, fed the
// document on its standard input and read back through its standard output.
#include "mac_adapter/platform/linux/icons/svg_drawing_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "mac_adapter/platform/linux/icons/svg_rasterizer.h"

extern char** environ;

namespace adapter::SvgDrawingProcess {
namespace {

/// The environment entry that starts this program in its drawing role; its value is the
/// processor time allowed, in seconds.
constexpr const char* roleVariable = "MAC_ADAPTER_SVG_DRAWING_CHILD";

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

/// The drawing role: the side and the document from standard input, then a status byte
/// (1 when drawn) and the RGBA pixels on standard output.
[[noreturn]] void drawingChild(const char* seconds) {
  const rlim_t limit = static_cast<rlim_t>(std::max(1L, std::strtol(seconds, nullptr, 10)));
  const rlimit processor{limit, limit + 1};
  ::setrlimit(RLIMIT_CPU, &processor);
  std::vector<std::uint8_t> input;
  std::uint8_t chunk[65536];
  while (input.size() <= SvgRasterizer::maxSvgBytes + 4) {
    const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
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
  bool written = writeAll(STDOUT_FILENO, &status, 1);
  if (image && written) written = writeAll(STDOUT_FILENO, image->pixels.data(), image->pixels.size());
  ::_exit(written ? 0 : 1);
}

/// Runs before main in every program that links the icon code, so that the child started by
/// draw() takes its role before anything else of the program starts.
extern "C" __attribute__((constructor)) void mac_adapter_svg_drawing_child_entry() {
  const char* seconds = std::getenv(roleVariable);
  if (seconds != nullptr) drawingChild(seconds);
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

Outcome draw(std::span<const std::uint8_t> svg, int pixels, std::chrono::milliseconds budget,
             std::chrono::milliseconds elapsed) {
  const auto deadline = std::chrono::steady_clock::now() + elapsed;
  Outcome outcome;
  outcome.passing = true;
  Pipe input;
  Pipe output;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return outcome;
  input.read = ends[0];
  input.write = ends[1];
  if (::pipe2(ends, O_CLOEXEC) != 0) return outcome;
  output.read = ends[0];
  output.write = ends[1];

  const long seconds = std::max<long>(1, static_cast<long>((budget.count() + 999) / 1000));
  std::vector<std::string> environment = {std::string(roleVariable) + "=" + std::to_string(seconds)};
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, roleVariable, std::strlen(roleVariable)) != 0) {
      environment.emplace_back(*entry);
    }
  }
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  char name[] = "mac-adapter-svg";
  char* argv[] = {name, nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, input.read, STDIN_FILENO);
  ::posix_spawn_file_actions_adddup2(&actions, output.write, STDOUT_FILENO);
  ::posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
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
  const int spawned =
      ::posix_spawn(&child, "/proc/self/exe", &actions, &attributes, argv, envp.data());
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
