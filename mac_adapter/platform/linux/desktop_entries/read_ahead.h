// forEachReadAhead: work on items in order on the calling thread, each item's slow part done
// ahead on a few threads of its own, a bounded number of items ahead.
#pragma once

#include <cstddef>
#include <functional>

namespace adapter {

/// Calls `prepare(i)` for each i below `count` on up to `threads` threads of its own and on the
/// calling thread while it would otherwise wait (on the calling thread alone, each just before
/// its `finish`, when `threads` is below 2), and
/// `finish(i)` on the calling thread in order of i, each after its `prepare(i)` has returned.
/// At most `ahead` items are prepared beyond the last one finished, so what prepared items hold
/// is bounded by that many. `prepare` must touch only what belongs to its own item (and what is
/// safe from several threads) and must not throw; `finish` may touch anything. Fewer threads
/// work where the system cannot start as many. Returns once every item is
/// finished and the threads have ended; an exception from `finish` ends the threads first.
void forEachReadAhead(std::size_t count, std::size_t threads, std::size_t ahead,
                      const std::function<void(std::size_t)>& prepare,
                      const std::function<void(std::size_t)>& finish);

}  // namespace adapter
