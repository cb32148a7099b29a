// Test-only stand-in for the syntax check on Linux: the dispatch calls the macOS folder makes,
// with the signatures Apple documents for them. Never part of a build.
#pragma once

#include <stdint.h>

typedef struct dispatch_queue_s* dispatch_queue_t;
typedef uint64_t dispatch_time_t;
typedef void (*dispatch_function_t)(void* context);

#define DISPATCH_TIME_NOW (0ull)

extern "C" {
/// The serial queue that the main thread serves.
dispatch_queue_t dispatch_get_main_queue(void);
/// Queues `work(context)` on `queue` and returns at once.
void dispatch_async_f(dispatch_queue_t queue, void* context, dispatch_function_t work);
/// Queues `work(context)` on `queue` once the time `when` has come.
void dispatch_after_f(dispatch_time_t when, dispatch_queue_t queue, void* context,
                      dispatch_function_t work);
/// The time `delta` nanoseconds after `when`.
dispatch_time_t dispatch_time(dispatch_time_t when, int64_t delta);
}
