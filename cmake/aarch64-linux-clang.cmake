# Cross-build for 64-bit ARM Linux with clang, on the GNU cross toolchain's headers, libraries
# and linker: clang warns where GCC does not, as macOS's Apple clang does on its arm64 hosts.
include(${CMAKE_CURRENT_LIST_DIR}/aarch64-linux.cmake)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET aarch64-linux-gnu)
set(CMAKE_CXX_COMPILER_TARGET aarch64-linux-gnu)
