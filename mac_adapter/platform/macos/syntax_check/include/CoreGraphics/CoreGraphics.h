// Test-only stand-in for the syntax check on Linux: the Core Graphics call the macOS
// conversation tests make, with the signature Apple documents. Never part of a build.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

/// The current window-server session's description, owned by the caller; NULL outside one.
extern "C" CFDictionaryRef CGSessionCopyCurrentDictionary(void);
