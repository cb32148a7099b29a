// The module tests' main: the adapter's thread rules, and the tests beside a serving main thread.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "mac_adapter/main_thread_testing.h"
#include "mac_adapter/platform.h"

// The platform loop may only run on the process's main thread, so the tests run on a thread of
// their own and hand it their loops (testing::MainLoopOnMainThread).
int main(int argc, char** argv) {
  adapter::useSecondaryThreadStackSize();
  ::testing::InitGoogleMock(&argc, argv);
  return adapter::testing::runBesideTheMainThread([] { return RUN_ALL_TESTS(); });
}
