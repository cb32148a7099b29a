// Test-only stand-in for the syntax check on Linux: the content type the macOS folder names,
// as Apple documents it. Never part of a build.
#pragma once

#import <Foundation/Foundation.h>

/// A uniform type identifier.
@interface UTType : NSObject
@end

/// The type of HTML documents (public.html).
extern "C" UTType* const UTTypeHTML;
