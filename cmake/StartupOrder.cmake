# Start-up locality on Linux: the functions that run from start to the first answer are placed
# side by side in the executable. The kernel maps the 16 pages around each page a process first
# touches, so start-up code spread over the whole text maps most of it (about 0.9 MiB resident
# at idle); placed together it maps a few hundred KiB.
#
# The functions are listed by link name, one per line (`#` starts a comment), in a file that
# scripts/startup-functions writes. Each must be compiled in a section of its own
# (-ffunction-sections); GNU gold places those sections in the listed order. Names the build no
# longer has are passed over, so a stale list costs memory, never correctness. Without gold the
# executable is linked unordered. Release builds only: the sanitizers' and the fuzzers' builds
# keep their usual linker.

include(CheckLinkerFlag)

# Orders the start-up functions of executable `target` as `list_file` lists them.
function(order_startup_functions target list_file)
  check_linker_flag(CXX "-fuse-ld=gold" MAC_ADAPTER_HAVE_GOLD)
  if(NOT MAC_ADAPTER_HAVE_GOLD)
    message(STATUS "GNU gold not found: ${target} is linked without start-up ordering")
    return()
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${list_file}")
  file(STRINGS "${list_file}" names REGEX "^[^#]")
  # A function's code sits in .text.<name>, or in .text.startup/.hot/.unlikely.<name> where the
  # compiler judged it so (static initialisers, cold paths split off as <name>.cold).
  set(sections "")
  foreach(name IN LISTS names)
    string(STRIP "${name}" name)
    if(name STREQUAL "")
      continue()
    endif()
    foreach(prefix .text.startup. .text.hot. .text. .text.unlikely.)
      string(APPEND sections "${prefix}${name}\n")
    endforeach()
  endforeach()
  set(sections_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_startup_sections.txt")
  # Written only when it changes, so that a configure run alone does not relink.
  file(GENERATE OUTPUT "${sections_file}" CONTENT "${sections}")
  set(release "$<CONFIG:Release>")
  # Segments aligned to 64 KiB, the kernel's fault-around window: the executable is then loaded
  # at a multiple of it, and the start-up functions fill the same windows in every run instead
  # of straddling one more or one fewer as the address is drawn.
  target_link_options(${target} PRIVATE "$<${release}:-fuse-ld=gold>"
                      "$<${release}:LINKER:--section-ordering-file=${sections_file}>"
                      "$<${release}:LINKER:-z,max-page-size=0x10000>")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${sections_file}")
endfunction()
