# Cross build for 64-bit ARM Linux (a Raspberry Pi 3, 4 or 5 with a 64-bit
# system) with Debian's g++-aarch64-linux-gnu. The programs and tests it builds
# run on the PC under qemu-user: ctest starts each through the emulator below,
# with the cross toolchain's own C library as the root of the guest's files.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CULLWARD_AARCH64_SYSROOT /usr/aarch64-linux-gnu CACHE PATH
  "The aarch64 C library and dynamic loader the emulated programs use")

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Libraries and headers come from the cross toolchain's tree only; programs
# (cmake, ctest, the build tools) from the host.
set(CMAKE_FIND_ROOT_PATH ${CULLWARD_AARCH64_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(CULLWARD_QEMU_AARCH64 qemu-aarch64-static)
if(CULLWARD_QEMU_AARCH64)
  # The toolchain's dynamic loader is started as the program, told where
  # libstdc++ and the C library are. Not -L: with it the emulator looks every
  # absolute path up in the sysroot first, "/" included, so a walk of a path
  # one directory at a time from "/" (as the file layer makes where a link
  # lies on the way) would start in the sysroot and find nothing of the host.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CULLWARD_QEMU_AARCH64}
    ${CULLWARD_AARCH64_SYSROOT}/lib/ld-linux-aarch64.so.1
    --library-path ${CULLWARD_AARCH64_SYSROOT}/lib)
endif()
