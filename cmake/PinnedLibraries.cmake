# The releases of Asio, simdjson and utf8proc that the product links on every platform: the ones
# its tests run against on Linux (Debian 12's). A build whose headers declare another release
# stops here, so that a distribution upgrade or a local copy of other sources is noticed before
# anything is tested with it.
#
# Included by the top-level CMakeLists.txt and cmake/MacOS.cmake. Also a script:
#   cmake -DPINNED_INCLUDE_DIR=/usr/include -P cmake/PinnedLibraries.cmake
# checks the headers under one folder (scripts/check-macos compiles against those).

set(pinned_asio_version 1.22.1)
set(pinned_simdjson_version 3.0.1)
set(pinned_utf8proc_version 2.8.0)

# The release that `header` of `library` (asio, simdjson or utf8proc) declares, as
# major.minor.patch; empty when the header declares none.
function(library_header_version out library header)
  set(version "")
  if(library STREQUAL "asio")
    # ASIO_VERSION is major * 100000 + minor * 100 + patch.
    file(STRINGS "${header}" lines REGEX "^#define ASIO_VERSION [0-9]+")
    if(lines MATCHES "ASIO_VERSION ([0-9]+)")
      math(EXPR major "${CMAKE_MATCH_1} / 100000")
      math(EXPR minor "${CMAKE_MATCH_1} / 100 % 1000")
      math(EXPR patch "${CMAKE_MATCH_1} % 100")
      set(version "${major}.${minor}.${patch}")
    endif()
  elseif(library STREQUAL "simdjson")
    file(STRINGS "${header}" lines REGEX "^#define SIMDJSON_VERSION ")
    if(lines MATCHES "SIMDJSON_VERSION \"?([0-9]+\\.[0-9]+\\.[0-9]+)")
      set(version "${CMAKE_MATCH_1}")
    endif()
  elseif(library STREQUAL "utf8proc")
    # The pkg-config file is no witness: Debian's says 2.6.0 for utf8proc 2.8.0.
    file(STRINGS "${header}" lines REGEX "^#define UTF8PROC_VERSION_(MAJOR|MINOR|PATCH) ")
    set(parts "")
    foreach(part MAJOR MINOR PATCH)
      if(lines MATCHES "UTF8PROC_VERSION_${part} ([0-9]+)")
        list(APPEND parts "${CMAKE_MATCH_1}")
      endif()
    endforeach()
    list(LENGTH parts count)
    if(count EQUAL 3)
      list(JOIN parts "." version)
    endif()
  else()
    message(FATAL_ERROR "library_header_version: no pinned library named ${library}")
  endif()
  set(${out} "${version}" PARENT_SCOPE)
endfunction()

# Stops with a message naming both releases unless `header` declares the pinned one.
function(require_pinned_library library header)
  set(pinned "${pinned_${library}_version}")
  if(NOT EXISTS "${header}")
    message(FATAL_ERROR "${library}: ${header} is missing; the build is pinned to ${library} "
                        "${pinned}")
  endif()
  library_header_version(found ${library} "${header}")
  if(NOT found STREQUAL pinned)
    if(found STREQUAL "")
      set(found "of an unknown release")
    endif()
    message(FATAL_ERROR
      "${library} ${found} (${header}) is not the pinned ${library} ${pinned}. The product links "
      "${library} ${pinned} on every platform and its tests are run against that release: "
      "build with ${library} ${pinned} (Debian 12's package; on macOS the commit that "
      "cmake/MacOS.cmake names), or move the pin here and in cmake/MacOS.cmake once the tests "
      "pass with ${found}.")
  endif()
endfunction()

# The headers each library declares its release in, relative to its include folder.
set(pinned_asio_header asio/version.hpp)
set(pinned_simdjson_header simdjson.h)
set(pinned_utf8proc_header utf8proc.h)

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT PINNED_INCLUDE_DIR)
    message(FATAL_ERROR "usage: cmake -DPINNED_INCLUDE_DIR=<folder> -P ${CMAKE_CURRENT_LIST_FILE}")
  endif()
  foreach(library asio simdjson utf8proc)
    require_pinned_library(${library} "${PINNED_INCLUDE_DIR}/${pinned_${library}_header}")
  endforeach()
endif()
