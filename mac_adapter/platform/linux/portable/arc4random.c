// arc4random for the portable executable, so that it does not ask for glibc 2.36, which has it.
//
// libstdc++'s archive refers to arc4random from std::random_device, which the adapter never uses:
// the linker discards that code but gold still records the reference, and with it a need for
// glibc 2.36. Defined here (hidden, so no library loaded later can bind to it), the reference
// resolves inside the executable, and the glibc it needs is the one its own calls need.
#include <stdint.h>
#include <sys/random.h>

__attribute__((visibility("hidden"))) uint32_t arc4random(void) {
  uint32_t value = 0;
  while (getrandom(&value, sizeof value, 0) != (ssize_t)sizeof value) {
  }
  return value;
}
