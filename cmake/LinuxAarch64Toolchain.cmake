# Cross-builds the Linux executable for arm64 (aarch64) on an x86-64 Debian machine with Debian's
# cross toolchain (g++-aarch64-linux-gnu) and the arm64 development packages installed beside the
# machine's own (multiarch: /usr/lib/aarch64-linux-gnu); `scripts/install-deps portable` installs
# both. Used by the portable-arm64 preset.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# Libraries and pkg-config files of the target only; headers of /usr/include are shared by both.
set(PKG_CONFIG_EXECUTABLE aarch64-linux-gnu-pkg-config CACHE FILEPATH "pkg-config for arm64")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
# The compiler searches the arm64 multiarch headers itself, after its own C library's: named
# again with -I by a pkg-config file (freetype's), they would come first and mix the two.
set(ENV{PKG_CONFIG_SYSTEM_INCLUDE_PATH} "/usr/include:/usr/include/aarch64-linux-gnu")
