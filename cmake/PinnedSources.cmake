# simdjson and libplist compiled into the Linux build from the sources of the pinned releases,
# as the macOS build compiles simdjson: the loader then has neither library (nor the libstdc++
# that libsimdjson.so needs) to find, map and relocate at every start. The sources are Debian's
# source packages of the installed releases, unpacked by scripts/pinned-sources into
# MAC_ADAPTER_PINNED_SOURCES; a configure run that finds them missing runs the script itself.
# Included by the top-level CMakeLists.txt (release build) and cmake/Portable.cmake; sets
# json_library and plist_library.
include_guard(GLOBAL)

set(MAC_ADAPTER_PINNED_SOURCES "${CMAKE_SOURCE_DIR}/build/pinned-sources" CACHE PATH
    "Folder with the sources of the pinned simdjson and libplist (scripts/pinned-sources)")
set(pinned_sources ${MAC_ADAPTER_PINNED_SOURCES})
if(NOT IS_DIRECTORY "${pinned_sources}/simdjson" OR NOT IS_DIRECTORY "${pinned_sources}/libplist")
  message(STATUS "Unpacking the sources of simdjson and libplist into ${pinned_sources}")
  execute_process(
    COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/pinned-sources ${pinned_sources} simdjson libplist
    RESULT_VARIABLE pinned_sources_result)
  if(NOT pinned_sources_result EQUAL 0)
    message(FATAL_ERROR
      "scripts/pinned-sources could not unpack simdjson and libplist into ${pinned_sources}: "
      "it reads Debian's source packages through the machine's apt sources (see its output above)")
  endif()
endif()

# --- simdjson: its single-file release, as the macOS build compiles it ----------------------
require_pinned_library(simdjson ${pinned_sources}/simdjson/singleheader/${pinned_simdjson_header})
add_library(simdjson_static STATIC ${pinned_sources}/simdjson/singleheader/simdjson.cpp)
target_include_directories(simdjson_static SYSTEM PUBLIC ${pinned_sources}/simdjson/singleheader)
set(json_library simdjson_static)

# --- libplist: the C library of the pinned release (not its C++ wrapper) -------------------
# The release is the one AC_INIT names; the sanitizer and debug builds link Debian's package of it.
set(pinned_libplist_version 2.2.0)
file(STRINGS ${pinned_sources}/libplist/configure.ac libplist_init REGEX "^AC_INIT\\(")
if(NOT libplist_init MATCHES "AC_INIT\\(\\[libplist\\], \\[([0-9.]+)\\]")
  message(FATAL_ERROR "libplist: ${pinned_sources}/libplist/configure.ac names no release")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL pinned_libplist_version)
  message(FATAL_ERROR "libplist ${CMAKE_MATCH_1} (${pinned_sources}/libplist) is not the pinned "
                      "libplist ${pinned_libplist_version} that the tests run against")
endif()
set(libplist_dir ${pinned_sources}/libplist)
add_library(plist_static STATIC
  ${libplist_dir}/libcnary/node.c ${libplist_dir}/libcnary/node_list.c
  ${libplist_dir}/src/base64.c ${libplist_dir}/src/bytearray.c ${libplist_dir}/src/hashtable.c
  ${libplist_dir}/src/ptrarray.c ${libplist_dir}/src/time64.c ${libplist_dir}/src/xplist.c
  ${libplist_dir}/src/bplist.c ${libplist_dir}/src/plist.c)
target_include_directories(plist_static SYSTEM PUBLIC ${libplist_dir}/include)
target_include_directories(plist_static PRIVATE ${libplist_dir}/src ${libplist_dir}/libcnary/include)
# What its configure script finds on glibc, where both target architectures are little-endian.
target_compile_definitions(plist_static PRIVATE
  HAVE_STRNDUP HAVE_STRDUP HAVE_ASPRINTF HAVE_VASPRINTF HAVE_STPCPY HAVE_STRCASECMP
  HAVE_GMTIME_R HAVE_LOCALTIME_R HAVE_TIMEGM HAVE_STRPTIME HAVE_MEMMEM
  HAVE_TM_TM_GMTOFF HAVE_TM_TM_ZONE __LITTLE_ENDIAN__=1 _GNU_SOURCE)
# Third-party code: its own warnings are not this project's to fix.
target_compile_options(plist_static PRIVATE -w)
# Each function in a section of its own, as the project's code is: what the adapter never calls
# is left out of the executable, and the start-up functions among them are placed with the
# others (cmake/StartupOrder.cmake).
target_compile_options(simdjson_static PRIVATE -ffunction-sections)
target_compile_options(plist_static PRIVATE -ffunction-sections)
set_target_properties(simdjson_static plist_static PROPERTIES POSITION_INDEPENDENT_CODE ON)
set(plist_library plist_static)
