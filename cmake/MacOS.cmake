# The macOS build: the Objective-C++ platform folder with ARC, and the libraries of AdapterCore
# compiled for every architecture of the universal executable, so that it links against
# system frameworks and libraries only and a parent application can embed and sign it.
# Included by the top-level CMakeLists.txt on Apple platforms; sets json_library and
# unicode_library for AdapterCore.

enable_language(OBJCXX)
set(CMAKE_OBJCXX_STANDARD 20)
set(CMAKE_OBJCXX_STANDARD_REQUIRED ON)
set(CMAKE_OBJCXX_EXTENSIONS OFF)
target_compile_options(project_options INTERFACE $<$<COMPILE_LANGUAGE:OBJCXX>:-fobjc-arc>)
# A call to an API newer than the deployment target, unguarded by @available, would stop the
# executable on the oldest macOS it claims to run on: always an error, not a warning.
target_compile_options(project_options INTERFACE -Werror=unguarded-availability-new)

# The executable and everything linked into it are built for these; tests and tools only for
# this machine, since Homebrew's test libraries hold one architecture.
set(MAC_ADAPTER_ARCHITECTURES "arm64;x86_64" CACHE STRING
    "Architectures of the mac-adapter executable and the libraries in it")

# --- Asio, simdjson and utf8proc: the pinned releases, from source --------------------------
# Fetched from their own repositories at the commits of the releases that
# cmake/PinnedLibraries.cmake pins (the ones the Linux tests run against), never from Homebrew,
# whose releases move on and whose include folder would shadow these headers. simdjson and
# utf8proc are compiled here for every architecture of the universal executable and linked
# statically. A checkout can use local copies instead, as FetchContent documents:
#   -DFETCHCONTENT_SOURCE_DIR_ASIO=<dir> -DFETCHCONTENT_SOURCE_DIR_SIMDJSON=<dir>
#   -DFETCHCONTENT_SOURCE_DIR_UTF8PROC=<dir>
# (an unpacked release or a clone); the release its headers declare is checked all the same.
include(FetchContent)
# Only the sources named below are compiled, with this project's flags: SOURCE_SUBDIR names a
# folder none of the three has, so their own CMake projects are not added to the build, and no
# installed package stands in for them.
set(FETCHCONTENT_TRY_FIND_PACKAGE_MODE NEVER)
FetchContent_Declare(asio
  GIT_REPOSITORY https://github.com/chriskohlhoff/asio.git
  GIT_TAG bba12d10501418fd3789ce01c9f86a77d37df7ed # asio-1-22-1
  GIT_SUBMODULES ""
  SOURCE_SUBDIR no-cmake-project)
FetchContent_Declare(simdjson
  GIT_REPOSITORY https://github.com/simdjson/simdjson.git
  GIT_TAG 0d2455029d845e801809dd54b01ae47173d7d8e8 # v3.0.1
  GIT_SUBMODULES ""
  SOURCE_SUBDIR no-cmake-project)
FetchContent_Declare(utf8proc
  GIT_REPOSITORY https://github.com/JuliaStrings/utf8proc.git
  GIT_TAG 1cb28a66ca79a0845e99433fd1056257456cef8b # v2.8.0
  GIT_SUBMODULES ""
  SOURCE_SUBDIR no-cmake-project)
FetchContent_MakeAvailable(asio simdjson utf8proc)

# Asio is header-only. Its repository keeps the headers under asio/include, a release archive
# under include.
if(EXISTS ${asio_SOURCE_DIR}/asio/include/asio.hpp)
  set(asio_include_dir ${asio_SOURCE_DIR}/asio/include)
else()
  set(asio_include_dir ${asio_SOURCE_DIR}/include)
endif()
require_pinned_library(asio ${asio_include_dir}/${pinned_asio_header})
require_pinned_library(simdjson ${simdjson_SOURCE_DIR}/singleheader/${pinned_simdjson_header})
require_pinned_library(utf8proc ${utf8proc_SOURCE_DIR}/${pinned_utf8proc_header})
target_include_directories(project_options SYSTEM INTERFACE ${asio_include_dir})

add_library(simdjson_static STATIC ${simdjson_SOURCE_DIR}/singleheader/simdjson.cpp)
target_include_directories(simdjson_static SYSTEM PUBLIC ${simdjson_SOURCE_DIR}/singleheader)

# utf8proc.c includes its data table, utf8proc_data.c, beside it.
add_library(utf8proc_static STATIC ${utf8proc_SOURCE_DIR}/utf8proc.c)
target_include_directories(utf8proc_static SYSTEM PUBLIC ${utf8proc_SOURCE_DIR})
target_compile_definitions(utf8proc_static PUBLIC UTF8PROC_STATIC)

set_target_properties(simdjson_static utf8proc_static PROPERTIES
                      OSX_ARCHITECTURES "${MAC_ADAPTER_ARCHITECTURES}")
set(json_library simdjson_static)
set(unicode_library utf8proc_static)

# The platform folder's frameworks: all of them system frameworks.
set(macos_frameworks
    "-framework AppKit" "-framework Foundation" "-framework CoreFoundation"
    "-framework IOKit" "-framework UniformTypeIdentifiers")

# GoogleTest compiled with the build, for its architectures, from a source folder (Debian's
# googletest package has one at /usr/src/googletest); otherwise the installed package is used.
set(MAC_ADAPTER_GOOGLETEST_SOURCE_DIR "" CACHE PATH
    "GoogleTest's sources, to compile with the build instead of using an installed package")
if(MAC_ADAPTER_GOOGLETEST_SOURCE_DIR AND MAC_ADAPTER_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${MAC_ADAPTER_GOOGLETEST_SOURCE_DIR} googletest EXCLUDE_FROM_ALL)
endif()
