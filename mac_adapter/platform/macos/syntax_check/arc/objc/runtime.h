// Test-only, for the ARC pass of the syntax check on Linux: GCC's Objective-C runtime header,
// whose one inline function reads an object's class through `id`, which ARC forbids. Here that
// function takes a plain struct pointer instead; nothing checked calls it. Never part of a build.
#pragma once

#define object_getClass(...) object_getClass(struct objc_object* object)
#include_next <objc/runtime.h>
#undef object_getClass
