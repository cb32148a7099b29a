// Which sanitizer, if any, this translation unit is built with (g++ and clang spell it apart).
#pragma once

namespace adapter {

#if defined(__SANITIZE_THREAD__)
#define MAC_ADAPTER_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define MAC_ADAPTER_THREAD_SANITIZER 1
#endif
#endif
#ifndef MAC_ADAPTER_THREAD_SANITIZER
#define MAC_ADAPTER_THREAD_SANITIZER 0
#endif

#if defined(__SANITIZE_ADDRESS__)
#define MAC_ADAPTER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define MAC_ADAPTER_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef MAC_ADAPTER_ADDRESS_SANITIZER
#define MAC_ADAPTER_ADDRESS_SANITIZER 0
#endif

/// Built with ThreadSanitizer.
inline constexpr bool threadSanitizerBuild = MAC_ADAPTER_THREAD_SANITIZER;
/// Built with a sanitizer that reserves shadow memory (address, thread or memory).
inline constexpr bool shadowMemoryBuild =
    MAC_ADAPTER_THREAD_SANITIZER || MAC_ADAPTER_ADDRESS_SANITIZER;

}  // namespace adapter
