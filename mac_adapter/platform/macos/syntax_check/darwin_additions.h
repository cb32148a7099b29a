// Test-only, for the syntax check of the macOS folder on Linux: the Darwin declarations that
// GNUstep's AppKit and Foundation and glibc lack, with the signatures Apple documents for
// them. Force-included ahead of every checked file; never part of a build.
#pragma once

#import <AppKit/AppKit.h>
#include <CoreFoundation/CoreFoundation.h>
#import <Foundation/Foundation.h>
#include <pthread.h>
#include <stdio.h>

// --- pthread --------------------------------------------------------------------------

/// A thread's quality-of-service class (pthread/qos.h); only the one used here.
typedef enum { QOS_CLASS_UTILITY = 0x11 } qos_class_t;
extern "C" int pthread_set_qos_class_self_np(qos_class_t qosClass, int relativePriority);

// --- Foundation -----------------------------------------------------------------------

/// NSProcessInfo's version of the running system: three whole numbers.
typedef struct {
  NSInteger majorVersion;
  NSInteger minorVersion;
  NSInteger patchVersion;
} NSOperatingSystemVersion;

@interface NSProcessInfo (DarwinAdditions)
@property(readonly) NSOperatingSystemVersion operatingSystemVersion;
@end

/// Hands a Core Foundation reference that the caller owns over to ARC; nil for NULL.
extern "C" id CFBridgingRelease(CFTypeRef reference);

// --- AppKit ---------------------------------------------------------------------------

@class UTType;

@interface NSApplication (DarwinAdditions)
- (BOOL)setActivationPolicy:(NSApplicationActivationPolicy)activationPolicy;
@end

@interface NSWorkspace (DarwinAdditions)
- (NSURL*)URLForApplicationWithBundleIdentifier:(NSString*)bundleIdentifier;
- (NSArray<NSURL*>*)URLsForApplicationsToOpenURL:(NSURL*)url;
- (NSArray<NSURL*>*)URLsForApplicationsToOpenContentType:(UTType*)contentType;
@end

/// How NSWorkspace opens a URL or launches an application; only what is set here.
@interface NSWorkspaceOpenConfiguration : NSObject
+ (instancetype)configuration;
@property BOOL activates;
@end

@interface NSWorkspace (DarwinOpening)
- (void)openURL:(NSURL*)url
        configuration:(NSWorkspaceOpenConfiguration*)configuration
    completionHandler:(void (^)(NSRunningApplication* app, NSError* error))completionHandler;
@end

/// Posted on the workspace's notification centre when an application becomes active; its
/// user info holds the application under NSWorkspaceApplicationKey.
extern NSString* const NSWorkspaceDidActivateApplicationNotification;
extern NSString* const NSWorkspaceApplicationKey;

// The current names of two constants that GNUstep has under their older names.
static const NSBitmapImageFileType NSBitmapImageFileTypePNG = NSPNGFileType;
static const NSCompositingOperation NSCompositingOperationSourceOver = NSCompositeSourceOver;

// --- libc ------------------------------------------------------------------------------

extern "C" {
/// Nonzero on the process's main thread.
int pthread_main_np(void);
/// Renames with flags; RENAME_SWAP exchanges the two names atomically.
int renamex_np(const char* from, const char* to, unsigned int flags);
}
#define RENAME_SWAP 0x00000002

/// Darwin names only the calling thread. glibc declares a two-argument function of the same
/// name with C linkage, so this one is declared as its C++ overload.
int pthread_setname_np(const char* name);
