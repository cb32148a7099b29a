# The portable Linux executable (MAC_ADAPTER_PORTABLE): one that runs on any current Linux with
# nothing installed beyond the C library and libgcc_s, as the Node package ships it. simdjson and
# libplist are compiled in from the sources of the pinned releases (scripts/pinned-sources
# unpacks Debian's), libstdc++ is linked in, and the rest is as in every Linux build: libpng,
# zlib, utf8proc and xcb from their archives, the desktop libraries (GLib, librsvg, gdk-pixbuf)
# loaded when first used. Included by the top-level CMakeLists.txt on Linux; sets json_library
# and plist_library.

set(MAC_ADAPTER_PINNED_SOURCES "" CACHE PATH
    "Folder with the sources of the pinned simdjson and libplist (scripts/pinned-sources)")
if(NOT IS_DIRECTORY "${MAC_ADAPTER_PINNED_SOURCES}/simdjson"
   OR NOT IS_DIRECTORY "${MAC_ADAPTER_PINNED_SOURCES}/libplist")
  message(FATAL_ERROR
    "MAC_ADAPTER_PORTABLE needs the sources of simdjson and libplist in "
    "MAC_ADAPTER_PINNED_SOURCES ('${MAC_ADAPTER_PINNED_SOURCES}'): run "
    "scripts/pinned-sources <dir> simdjson libplist and pass that folder")
endif()
set(pinned_sources ${MAC_ADAPTER_PINNED_SOURCES})

# --- simdjson: its single-file release, as the macOS build compiles it ----------------------
require_pinned_library(simdjson ${pinned_sources}/simdjson/singleheader/${pinned_simdjson_header})
add_library(simdjson_static STATIC ${pinned_sources}/simdjson/singleheader/simdjson.cpp)
target_include_directories(simdjson_static SYSTEM PUBLIC ${pinned_sources}/simdjson/singleheader)
set(json_library simdjson_static)

# --- libplist: the C library of the pinned release (not its C++ wrapper) -------------------
# The release is the one AC_INIT names; the development build links Debian's package of it.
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
set_target_properties(simdjson_static plist_static PROPERTIES POSITION_INDEPENDENT_CODE ON)
set(plist_library plist_static)

# --- The C++ runtime -------------------------------------------------------------------------
# libstdc++ is linked into the executables: a distribution older or newer than the build
# machine's has another libstdc++ (GLIBCXX_3.4.30 is Debian 12's), or none installed. libgcc_s
# stays shared: every glibc system has it (glibc itself loads it to unwind a cancelled thread),
# and the archive's unwinder would ask for glibc 2.35 (_dl_find_object).
add_link_options(-static-libstdc++)
# Linked into mac-adapter by the top-level CMakeLists.txt (see there why).
add_library(portable_runtime OBJECT
            ${CMAKE_SOURCE_DIR}/mac_adapter/platform/linux/portable/arc4random.c)
