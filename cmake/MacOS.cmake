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

# The executable and everything linked into it are built for these; tests and tools only for
# this machine, since Homebrew's test libraries hold one architecture.
set(MAC_ADAPTER_ARCHITECTURES "arm64;x86_64" CACHE STRING
    "Architectures of the mac-adapter executable and the libraries in it")

# Asio is header-only; Homebrew's include folder is not on Apple clang's default path.
find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
target_include_directories(project_options SYSTEM INTERFACE ${ASIO_INCLUDE_DIR})

# The root folder of the source archive that Homebrew fetched for `formula`
# (scripts/install-deps runs `brew fetch --build-from-source`), unpacked in the build tree.
function(homebrew_source out formula)
  execute_process(COMMAND brew --cache --build-from-source ${formula}
                  OUTPUT_VARIABLE archive OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE failed ERROR_QUIET)
  if(failed OR NOT EXISTS "${archive}")
    message(FATAL_ERROR "Homebrew has not fetched the ${formula} source: run scripts/install-deps")
  endif()
  get_filename_component(archive_name "${archive}" NAME)
  string(REGEX REPLACE "\\.(tar\\.[a-z0-9]+|tgz|zip)$" "" archive_name "${archive_name}")
  set(unpacked ${CMAKE_BINARY_DIR}/third_party/${archive_name})
  if(NOT EXISTS ${unpacked})
    # Unpacked aside first, so that an interrupted run leaves no half folder behind.
    file(REMOVE_RECURSE ${unpacked}.partial)
    file(ARCHIVE_EXTRACT INPUT "${archive}" DESTINATION ${unpacked}.partial)
    file(RENAME ${unpacked}.partial ${unpacked})
  endif()
  file(GLOB roots LIST_DIRECTORIES true ${unpacked}/*)
  list(LENGTH roots count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "The ${formula} archive ${archive} does not hold one root folder")
  endif()
  set(${out} ${roots} PARENT_SCOPE)
endfunction()

# Homebrew's bottles hold one architecture, so simdjson and utf8proc are compiled here from
# the same release's sources and linked statically.
homebrew_source(simdjson_source simdjson)
add_library(simdjson_static STATIC ${simdjson_source}/singleheader/simdjson.cpp)
target_include_directories(simdjson_static SYSTEM PUBLIC ${simdjson_source}/singleheader)

homebrew_source(utf8proc_source utf8proc)
add_library(utf8proc_static STATIC ${utf8proc_source}/utf8proc.c)
target_include_directories(utf8proc_static SYSTEM PUBLIC ${utf8proc_source})
target_compile_definitions(utf8proc_static PUBLIC UTF8PROC_STATIC)

set_target_properties(simdjson_static utf8proc_static PROPERTIES
                      OSX_ARCHITECTURES "${MAC_ADAPTER_ARCHITECTURES}")
set(json_library simdjson_static)
set(unicode_library utf8proc_static)

# The platform folder's frameworks: all of them system frameworks.
set(macos_frameworks
    "-framework AppKit" "-framework Foundation" "-framework CoreFoundation"
    "-framework IOKit" "-framework UniformTypeIdentifiers")
