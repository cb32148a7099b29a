// The platform UUID from the I/O registry: IOPlatformExpertDevice's IOPlatformUUID property.
#include "mac_adapter/platform/macos/platform_uuid.h"

#import <Foundation/Foundation.h>
#include <IOKit/IOKitLib.h>

#include "mac_adapter/platform/macos/foundation_text.h"

namespace adapter {

PlatformUUIDReading readIOPlatformUUID() {
  @autoreleasepool {
    // The lookup takes over the matching dictionary.
    const io_service_t entry = IOServiceGetMatchingService(
        kIOMainPortDefault, IOServiceMatching("IOPlatformExpertDevice"));
    if (entry == IO_OBJECT_NULL) return {};
    id value = CFBridgingRelease(IORegistryEntryCreateCFProperty(
        entry, (__bridge CFStringRef) @"IOPlatformUUID", kCFAllocatorDefault, 0));
    IOObjectRelease(entry);
    PlatformUUIDReading reading;
    reading.serviceFound = true;
    if ([value isKindOfClass:[NSString class]]) reading.uuid = optionalText(value);
    return reading;
  }
}

}  // namespace adapter
