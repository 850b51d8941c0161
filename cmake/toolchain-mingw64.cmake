# Cross build for 64-bit Windows with Debian's mingw-w64 (the posix thread
# model, which std::thread and friends in the tests need). Used by
# `make windows`; the program is linked statically so that it needs no
# MinGW DLL beside it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CULLWARD_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${CULLWARD_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CULLWARD_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${CULLWARD_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${CULLWARD_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# The tests run under Wine, with a prefix of its own and its chatter off.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)

# GCC 12 warns of an overlapping memcpy inside std::string's append where the
# two strings cannot overlap (GCC bug 105651, "-Wrestrict false positive with
# string operator+"); only that one warning stays a warning here.
set(CMAKE_CXX_FLAGS_INIT "-Wno-error=restrict")
