// Test-only stand-in for the syntax check on Linux: the I/O registry calls the macOS folder
// makes, with the signatures Apple documents for them. Never part of a build.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

typedef unsigned int mach_port_t;
typedef int kern_return_t;
typedef unsigned int IOOptionBits;
typedef mach_port_t io_object_t;
typedef io_object_t io_registry_entry_t;
typedef io_object_t io_service_t;

#define IO_OBJECT_NULL ((io_object_t)0)

extern "C" {
/// The default main port for registry lookups.
extern const mach_port_t kIOMainPortDefault;
/// A matching dictionary for services of the class `name`; the caller owns it.
CFMutableDictionaryRef IOServiceMatching(const char* name);
/// The first service matching `matching`, which the call consumes; IO_OBJECT_NULL for none.
io_service_t IOServiceGetMatchingService(mach_port_t mainPort, CFDictionaryRef matching);
/// A new reference to the value of the entry's property `key`, or NULL.
CFTypeRef IORegistryEntryCreateCFProperty(io_registry_entry_t entry, CFStringRef key,
                                          CFAllocatorRef allocator, IOOptionBits options);
kern_return_t IOObjectRelease(io_object_t object);
}
