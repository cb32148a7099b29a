// Test-only stand-in for the syntax check on Linux: the Core Foundation types the macOS
// folder passes to and from IOKit. Never part of a build.
#pragma once

typedef const void* CFTypeRef;
typedef const struct __CFString* CFStringRef;
typedef const struct __CFDictionary* CFDictionaryRef;
typedef struct __CFDictionary* CFMutableDictionaryRef;
typedef const struct __CFAllocator* CFAllocatorRef;

extern "C" const CFAllocatorRef kCFAllocatorDefault;
