// Test-only stand-in for the syntax check on Linux: the Core Foundation types the macOS
// folder passes to and from IOKit, and the bundle reader. Never part of a build.
#pragma once

typedef const void* CFTypeRef;
typedef const struct __CFString* CFStringRef;
typedef const struct __CFDictionary* CFDictionaryRef;
typedef struct __CFDictionary* CFMutableDictionaryRef;
typedef const struct __CFAllocator* CFAllocatorRef;
typedef const struct __CFURL* CFURLRef;

extern "C" const CFAllocatorRef kCFAllocatorDefault;
extern "C" const CFStringRef kCFBundleIdentifierKey;
extern "C" CFDictionaryRef CFBundleCopyInfoDictionaryForURL(CFURLRef url);
