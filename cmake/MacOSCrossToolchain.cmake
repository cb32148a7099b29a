# Toolchain of the macOS build cross-compiled and linked on Linux against a macOS SDK root
# (scripts/check-macos with MACOS_SDK): clang 16 for arm64-apple-macos and x86_64-apple-macos,
# the SDK's own libc++ headers, ld64.lld 16, llvm-ar with a ranlib step that makes universal
# archives, llvm-lipo and llvm-otool. Debian's packages clang-16, lld-16 and llvm-16 give them.
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/MacOSCrossToolchain.cmake -DMACOS_SDK=<root> \
#         -DCMAKE_OSX_ARCHITECTURES=arm64 ...
# The root is laid out as Apple's SDK: usr/include with c++/v1, usr/lib/*.tbd,
# System/Library/Frameworks and SDKSettings.json.

set(CMAKE_SYSTEM_NAME Darwin)
# Darwin 22.4 is macOS 13.3, the release the executable is built for.
set(CMAKE_SYSTEM_VERSION 22.4)

if(NOT MACOS_SDK AND DEFINED ENV{MACOS_SDK})
  set(MACOS_SDK "$ENV{MACOS_SDK}")
endif()
if(NOT MACOS_SDK OR NOT EXISTS "${MACOS_SDK}/SDKSettings.json")
  message(FATAL_ERROR "MacOSCrossToolchain: MACOS_SDK must name a macOS SDK root "
                      "(scripts/assemble-macos-sdk makes one); got '${MACOS_SDK}'")
endif()
# Kept for the try_compile projects CMake configures with this file.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MACOS_SDK)
set(CMAKE_OSX_SYSROOT "${MACOS_SDK}" CACHE PATH "The macOS SDK root" FORCE)

if(NOT CMAKE_OSX_ARCHITECTURES)
  set(CMAKE_OSX_ARCHITECTURES arm64)
endif()
list(GET CMAKE_OSX_ARCHITECTURES 0 first_architecture)
set(CMAKE_SYSTEM_PROCESSOR ${first_architecture})

# LLVM 16's tools by Debian's names, else by their plain names (another LLVM install).
function(require_program variable name)
  string(REGEX REPLACE "-16$" "" plain ${name})
  find_program(${variable} NAMES ${name} ${plain} NO_CMAKE_FIND_ROOT_PATH)
  if(NOT ${variable})
    message(FATAL_ERROR "MacOSCrossToolchain: ${name} is missing (Debian's clang-16, lld-16 and "
                        "llvm-16 packages give what the cross build needs)")
  endif()
endfunction()
require_program(MACOS_CROSS_CLANG clang-16)
require_program(MACOS_CROSS_CLANGXX clang++-16)
require_program(MACOS_CROSS_LD ld64.lld-16)
require_program(MACOS_CROSS_AR llvm-ar-16)
require_program(MACOS_CROSS_LIPO llvm-lipo-16)
require_program(MACOS_CROSS_OTOOL llvm-otool-16)
require_program(MACOS_CROSS_INSTALL_NAME_TOOL llvm-install-name-tool-16)

set(CMAKE_C_COMPILER ${MACOS_CROSS_CLANG})
set(CMAKE_CXX_COMPILER ${MACOS_CROSS_CLANGXX})
set(CMAKE_OBJCXX_COMPILER ${MACOS_CROSS_CLANGXX})
foreach(language C CXX OBJCXX)
  set(CMAKE_${language}_COMPILER_TARGET ${first_architecture}-apple-macos13.3)
endforeach()
set(CMAKE_AR ${MACOS_CROSS_AR} CACHE FILEPATH "Archiver" FORCE)
# Apple's ranlib turns an archive of universal objects into a universal archive; this one does
# the same with LLVM's tools, and indexes a thin archive as ranlib does.
set(CMAKE_RANLIB ${CMAKE_CURRENT_LIST_DIR}/../scripts/macos-cross-ranlib CACHE FILEPATH
    "Indexes archives, universal ones included" FORCE)
set(CMAKE_INSTALL_NAME_TOOL ${MACOS_CROSS_INSTALL_NAME_TOOL} CACHE FILEPATH "" FORCE)
set(CMAKE_OTOOL ${MACOS_CROSS_OTOOL} CACHE FILEPATH "" FORCE)
set(CMAKE_LIPO ${MACOS_CROSS_LIPO} CACHE FILEPATH "" FORCE)

# Compiling for several architectures at once, clang runs `lipo` by that name: it finds LLVM's
# in a folder of the build given with -B.
set(cross_tools ${CMAKE_BINARY_DIR}/macos-cross-tools)
if(NOT EXISTS ${cross_tools}/lipo)
  file(MAKE_DIRECTORY ${cross_tools})
  file(CREATE_LINK ${MACOS_CROSS_LIPO} ${cross_tools}/lipo SYMBOLIC)
endif()

# The SDK's libc++ headers, never the host's: clang would otherwise take the libc++ installed
# beside itself (Debian's, whose configuration turns Apple's availability markings off).
set(cxx_flags "-stdlib++-isystem ${MACOS_SDK}/usr/include/c++/v1")
set(CMAKE_C_FLAGS_INIT "-B${cross_tools}")
set(CMAKE_CXX_FLAGS_INIT "-B${cross_tools} ${cxx_flags}")
set(CMAKE_OBJCXX_FLAGS_INIT "-B${cross_tools} ${cxx_flags}")
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-fuse-ld=lld --ld-path=${MACOS_CROSS_LD}")
endforeach()

# Everything is found in the SDK root; programs on the host.
set(CMAKE_FIND_ROOT_PATH ${MACOS_SDK})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Test executables cannot run here: their tests are listed when ctest runs them, on a Mac.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
