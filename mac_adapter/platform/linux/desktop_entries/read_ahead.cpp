// forEachReadAhead: work on items in order on the calling thread, each item's slow part done
// ahead on a few threads of its own, a bounded number of items ahead.
#include "mac_adapter/platform/linux/desktop_entries/read_ahead.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "mac_adapter/platform.h"

namespace adapter {

void forEachReadAhead(std::size_t count, std::size_t threads, std::size_t ahead,
                      const std::function<void(std::size_t)>& prepare,
                      const std::function<void(std::size_t)>& finish) {
  threads = std::min(threads, count);
  if (threads < 2) {
    for (std::size_t i = 0; i < count; ++i) {
      prepare(i);
      finish(i);
    }
    return;
  }
  ahead = std::max<std::size_t>(ahead, 1);
  const std::size_t refill = std::max<std::size_t>(ahead / 4, 1);
  // Each side is woken only when the other has something for it: a wake-up per item for
  // every thread would cost more than a small file's reading.
  std::mutex mutex;
  std::condition_variable roomMade, itemPrepared;
  std::size_t next = 0;         // the next item to prepare
  std::size_t finished = 0;     // items finished
  std::size_t awaited = count;  // the item the calling thread waits for; count for none
  std::size_t idle = 0;         // threads waiting for room
  bool stopping = false;
  std::vector<char> prepared(count, 0);
  auto work = [&] {
    nameCurrentThread("entry-read");
    for (;;) {
      std::size_t item = 0;
      {
        std::unique_lock lock(mutex);
        if (!stopping && next < count && next >= finished + ahead) {
          // A thread that ran out of room sleeps until there is room for several items: a
          // wake-up of every thread at each item finished would cost more than the items.
          ++idle;
          roomMade.wait(
              lock, [&] { return stopping || next >= count || next + refill <= finished + ahead; });
          --idle;
        }
        if (stopping || next >= count) return;
        item = next++;
      }
      prepare(item);
      bool wanted = false;
      {
        std::lock_guard lock(mutex);
        prepared[item] = 1;
        wanted = item == awaited;
      }
      if (wanted) itemPrepared.notify_one();
    }
  };
  std::vector<std::thread> workers;
  workers.reserve(threads);
  auto stop = [&] {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    roomMade.notify_all();
    for (auto& worker : workers) worker.join();
  };
  for (std::size_t i = 0; i < threads; ++i) {
    try {
      workers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // the system has no more threads to give: fewer do it
    }
  }
  if (workers.empty()) return forEachReadAhead(count, 1, ahead, prepare, finish);
  try {
    for (std::size_t i = 0; i < count; ++i) {
      {
        // Rather than sleep until a thread has prepared item i, the calling thread prepares
        // the next items no thread has taken: a wake-up per item would cost more than a small
        // file's reading.
        std::unique_lock lock(mutex);
        while (prepared[i] == 0) {
          if (next < count && next < finished + ahead) {
            const std::size_t item = next++;
            lock.unlock();
            prepare(item);
            lock.lock();
            prepared[item] = 1;
            continue;
          }
          awaited = i;
          itemPrepared.wait(lock, [&] { return prepared[i] != 0; });
          awaited = count;
        }
      }
      finish(i);
      bool roomWanted = false;
      {
        std::lock_guard lock(mutex);
        finished = i + 1;
        // The room grows by one here and shrinks only as items are taken: it reaches `refill`
        // exactly when it passes from one below, after any sleeper began to wait.
        roomWanted = idle > 0 && next + refill == finished + ahead;
      }
      if (roomWanted) roomMade.notify_all();
    }
  } catch (...) {
    stop();
    throw;
  }
  stop();
}

}  // namespace adapter
