// DrawingProcess: a few warm workers, each lent to one request at a time, killed at the
// deadline and replaced when they end, retire or have drawn their share.
#include "mac_adapter/platform/linux/drawing/drawing_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <string>

#include "mac_adapter/diagnostic.h"
#include "mac_adapter/platform/linux/drawing/drawing_protocol.h"
#include "mac_adapter/platform/linux/drawing/drawing_worker.h"
#include "mac_adapter/platform/linux/drawing/svg_rasterizer.h"

namespace adapter::DrawingProcess {
namespace {

using namespace DrawingProtocol;

struct Worker {
  pid_t pid = -1;
  int socket = -1;
  int drawings = 0;
};

/// The workers: idle ones wait in `idle_`, a busy one belongs to the request it draws for.
class Pool {
 public:
  /// A worker for one request: an idle one, a new one while fewer than maxWorkers live, or
  /// the first freed before `until`. Nothing when none can be had in time or started.
  std::optional<Worker> acquire(Deadline until) {
    std::unique_lock lock(mutex_);
    std::optional<Worker> lent;
    while (!lent) {
      if (!idle_.empty()) {
        lent = idle_.back();
        idle_.pop_back();
      } else if (alive_ < maxWorkers) {
        ++alive_;
        lock.unlock();
        lent = start();
        lock.lock();
        if (!lent) {
          --alive_;
          freed_.notify_one();
          return std::nullopt;
        }
      } else if (freed_.wait_until(lock, until) == std::cv_status::timeout && idle_.empty() &&
                 alive_ >= maxWorkers) {
        return std::nullopt;
      }
    }
    return lent;
  }

  /// Starts a spare when no worker is idle and fewer than maxWorkers live: it warms up while
  /// the others draw, so a drawing held to its deadline never makes the next wait for a start.
  void keepSpare() {
    std::unique_lock lock(mutex_);
    if (!idle_.empty() || alive_ >= maxWorkers) return;
    ++alive_;
    lock.unlock();
    std::optional<Worker> spare = start();
    lock.lock();
    if (spare) {
      idle_.push_back(*spare);
      freed_.notify_one();
    } else {
      --alive_;
    }
  }

  /// Gives `worker` back after a drawing; one that has drawn its share is replaced.
  void release(Worker worker) {
    if (worker.drawings >= drawingsPerWorker) {
      replace(worker, false);
      return;
    }
    std::lock_guard lock(mutex_);
    idle_.push_back(worker);
    freed_.notify_one();
  }

  /// Ends `worker` (killing it when `kill`) and starts a warm one in its place. Returns how
  /// it ended, as waitpid reports it.
  int replace(Worker worker, bool kill) {
    if (kill) ::kill(worker.pid, SIGKILL);
    // Closing the socket ends a worker waiting for its next request.
    ::close(worker.socket);
    int status = 0;
    while (::waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::optional<Worker> fresh = start();
    std::lock_guard lock(mutex_);
    if (fresh) {
      idle_.push_back(*fresh);
    } else {
      --alive_;
    }
    freed_.notify_one();
    return status;
  }

  std::vector<pid_t> pids() {
    std::lock_guard lock(mutex_);
    std::vector<pid_t> all;
    for (const Worker& worker : idle_) all.push_back(worker.pid);
    for (pid_t pid : busy_) all.push_back(pid);
    std::sort(all.begin(), all.end());
    return all;
  }

  void busy(pid_t pid, bool now) {
    std::lock_guard lock(mutex_);
    if (now) {
      busy_.push_back(pid);
    } else {
      std::erase(busy_, pid);
    }
  }

 private:
  static std::optional<Worker> start() {
    Worker worker;
    worker.pid = DrawingWorker::start(worker.socket);
    if (worker.pid < 0) {
      logDiagnostic(
          "the drawing process could not be started; the generic icon stands for "
          "SVG, XPM, JPEG, GIF, BMP, ICO and TIFF icons");
      return std::nullopt;
    }
    return worker;
  }

  std::mutex mutex_;
  std::condition_variable freed_;
  std::vector<Worker> idle_;
  std::vector<pid_t> busy_;
  int alive_ = 0;
};

/// Never destroyed: workers see their socket close when the adapter ends.
Pool& pool() {
  static Pool* const workers = new Pool;
  return *workers;
}

std::string ending(int status) {
  if (WIFSIGNALED(status)) {
    return WTERMSIG(status) == SIGXCPU ? "past its processor limit"
                                       : "by signal " + std::to_string(WTERMSIG(status));
  }
  return "with status " + std::to_string(WEXITSTATUS(status));
}

/// `request` with `file` drawn by a worker before `until`. `expected` is the reply's side
/// for SVG (0 for any size); `budget`, for gdk-pixbuf, bounds the pixels accepted.
Outcome run(const Request& request, std::span<const std::uint8_t> file, Deadline until,
            int expected, const IconBudget* budget) {
  Outcome outcome;
  // A worker found gone before it was sent anything is replaced and the request sent again,
  // once: it was not this file that ended it.
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::optional<Worker> worker = pool().acquire(until);
    if (!worker) {
      outcome.passing = true;
      logDiagnostic("no drawing process was free in time; the generic icon stands for an icon");
      return outcome;
    }
    pool().busy(worker->pid, true);
    bool late = false;
    const bool sent = sendAll(worker->socket, bytesOf(request), until, late) &&
                      sendAll(worker->socket, file, until, late);
    // Once this worker has its request, so that starting the spare does not delay it.
    pool().keepSpare();
    Reply reply;
    bool answered = sent && receiveAll(worker->socket, bytesOf(reply), until, late);
    const std::uint64_t pixels = std::uint64_t{reply.width} * reply.height;
    const bool sized = reply.width >= 1 && reply.height >= 1 &&
                       reply.width <= static_cast<std::uint32_t>(PngCodec::maxSide) &&
                       reply.height <= static_cast<std::uint32_t>(PngCodec::maxSide) &&
                       (expected == 0 || (reply.width == static_cast<std::uint32_t>(expected) &&
                                          reply.height == static_cast<std::uint32_t>(expected)));
    if (answered && reply.drawn != 0) {
      if (!sized || (budget != nullptr && pixels > budget->pixelsLeft())) {
        answered = false;  // A worker that answers what it was not asked is not trusted.
      } else {
        RgbaImage image{static_cast<int>(reply.width), static_cast<int>(reply.height),
                        std::vector<std::uint8_t>(pixels * 4)};
        answered = receiveAll(worker->socket, image.pixels, until, late);
        if (answered) outcome.image = std::move(image);
      }
    }
    pool().busy(worker->pid, false);
    if (!answered) {
      outcome.image.reset();
      const int status = pool().replace(*worker, true);
      if (!sent && !late && attempt == 0) continue;
      outcome.passing = late;
      logDiagnostic(late ? "an icon could not be drawn in time; its drawing process was ended "
                           "and the generic icon stands for it"
                         : "the drawing process of an icon ended " + ending(status) +
                               "; the generic icon stands for it");
      return outcome;
    }
    outcome.budgetExceeded = (reply.flags & budgetExceeded) != 0;
    ++worker->drawings;
    if ((reply.flags & retiring) != 0) {
      pool().replace(*worker, false);
    } else {
      pool().release(*worker);
    }
    return outcome;
  }
  return outcome;
}

}  // namespace

Outcome drawSvg(std::span<const std::uint8_t> svg, int pixels, std::chrono::milliseconds elapsed,
                long processor) {
  if (pixels <= 0 || pixels > PngCodec::maxSide || svg.size() > SvgRasterizer::maxSvgBytes) {
    return {};
  }
  Request request;
  request.kind = Kind::svg;
  request.pixels = static_cast<std::uint32_t>(pixels);
  request.length = static_cast<std::uint32_t>(svg.size());
  request.processorSeconds = static_cast<std::uint32_t>(std::clamp(processor, 1L, 3600L));
  return run(request, svg, std::chrono::steady_clock::now() + elapsed, pixels, nullptr);
}

Outcome decodeImage(std::span<const std::uint8_t> bytes, IconBudget& budget,
                    std::chrono::milliseconds elapsed) {
  if (bytes.size() > maxFileBytes) return {};
  Request request;
  request.kind = Kind::pixbuf;
  request.length = static_cast<std::uint32_t>(bytes.size());
  request.processorSeconds = static_cast<std::uint32_t>(processorSeconds);
  request.budgetPixels = budget.pixelsLeft();
  request.budgetBytes = budget.bytesLeft();
  Outcome outcome = run(request, bytes, std::chrono::steady_clock::now() + elapsed, 0, &budget);
  if (outcome.budgetExceeded) budget.admits(std::numeric_limits<std::uint64_t>::max());
  if (outcome.image &&
      !budget.take(static_cast<std::uint64_t>(outcome.image->width) * outcome.image->height,
                   bytes.size())) {
    outcome.image.reset();
  }
  return outcome;
}

std::vector<pid_t> workers() { return pool().pids(); }

}  // namespace adapter::DrawingProcess
