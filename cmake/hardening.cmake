# The hardening the Debian package is built with, the same for every build of
# the program, whatever tools the machine has: `make demo`, `make test` and
# `make package` build one program, and the tests run the program the
# package ships. The set is Debian's own (dpkg-buildflags with
# hardening=+all): the stack protector, fortified C library calls where the
# code is optimised, control-flow protection where the target has it, a
# position-independent executable bound at load with its relocations
# read-only, and format strings checked. Each flag is taken only where the
# compiler and linker take it (only x86 has -fcf-protection, only arm64
# -mbranch-protection). The Windows cross build takes the format checks
# alone: its stack protector needs MinGW's libssp linked in beside the
# system's own DLLs, and the rest is ELF's.
option(CULLWARD_HARDENING "Build with the package's hardening flags" ON)
if(NOT CULLWARD_HARDENING)
  return()
endif()

add_compile_options(-Wformat -Werror=format-security)
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  return()
endif()

include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)

# As errors: clang takes another target's flag with a warning only.
set(CMAKE_REQUIRED_FLAGS "-Werror")
foreach(flag -fstack-protector-strong -fcf-protection -mbranch-protection=standard)
  string(MAKE_C_IDENTIFIER "CULLWARD_TAKES${flag}" known)
  check_cxx_compiler_flag(${flag} ${known})
  if(${known})
    add_compile_options(${flag})
  endif()
endforeach()
unset(CMAKE_REQUIRED_FLAGS)

# Fortification needs the optimiser (glibc warns without it, and the warning
# is an error here), and is left to the sanitizers where they run: they check
# the same calls themselves. Flags given on the command line keep their own.
if(NOT CULLWARD_SANITIZE AND NOT CULLWARD_FUZZ AND NOT CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE")
  add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
endif()

include(CheckPIESupported)
check_pie_supported(OUTPUT_VARIABLE pie_output LANGUAGES CXX)
if(CMAKE_CXX_LINK_PIE_SUPPORTED)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
else()
  message(STATUS "No position-independent executables here: ${pie_output}")
endif()
check_linker_flag(CXX "-Wl,-z,relro,-z,now" CULLWARD_HAS_RELRO_NOW)
if(CULLWARD_HAS_RELRO_NOW)
  add_link_options(-Wl,-z,relro,-z,now)
endif()
