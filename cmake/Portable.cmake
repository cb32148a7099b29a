# The portable Linux executable (MAC_ADAPTER_PORTABLE): one that runs on any current Linux with
# nothing installed beyond the C library and libgcc_s, as the Node package ships it. simdjson and
# libplist are compiled in from the sources of the pinned releases (scripts/pinned-sources
# unpacks Debian's), libstdc++ is linked in, and the rest is as in every Linux build: libpng,
# zlib, utf8proc and xcb from their archives, the desktop libraries (GLib, librsvg, gdk-pixbuf)
# loaded when first used. Included by the top-level CMakeLists.txt on Linux; sets json_library
# and plist_library.

# simdjson and libplist: compiled in, as in the release build.
include(${CMAKE_CURRENT_LIST_DIR}/PinnedSources.cmake)

# --- The C++ runtime -------------------------------------------------------------------------
# libstdc++ is linked into the executables: a distribution older or newer than the build
# machine's has another libstdc++ (GLIBCXX_3.4.30 is Debian 12's), or none installed. libgcc_s
# stays shared: every glibc system has it (glibc itself loads it to unwind a cancelled thread),
# and the archive's unwinder would ask for glibc 2.35 (_dl_find_object).
add_link_options(-static-libstdc++)
# Linked into mac-adapter by the top-level CMakeLists.txt (see there why).
add_library(portable_runtime OBJECT
            ${CMAKE_SOURCE_DIR}/mac_adapter/platform/linux/portable/arc4random.c)
