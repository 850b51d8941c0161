# The tests of a cross build (included from tests/CMakeLists.txt when
# CMAKE_CROSSCOMPILING; GoogleTest comes from cmake/cross-googletest.cmake).
# The test programs and the programs they start run through
# CMAKE_CROSSCOMPILING_EMULATOR (qemu-user for arm64).
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  message(WARNING "No CMAKE_CROSSCOMPILING_EMULATOR: the cross-built tests cannot be run here")
endif()

# The tests start the program (and the probe) by path, with execve, popen or
# from tmux: on the host that path must be something the host can run. A
# launcher script beside each program runs it through the emulator; `exec`
# keeps the process id, so a signal a test sends reaches the emulated program.
# cw_test_program(<var> <target>) sets <var> to the path the tests start.
function(cw_test_program var target)
  if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    set(${var} "$<TARGET_FILE:${target}>" PARENT_SCOPE)
    return()
  endif()
  set(words "")
  foreach(word IN LISTS CMAKE_CROSSCOMPILING_EMULATOR)
    string(APPEND words "'${word}' ")
  endforeach()
  set(launcher ${CMAKE_BINARY_DIR}/emulated/${target})
  file(GENERATE OUTPUT ${launcher}
    CONTENT "#!/bin/sh\nexec ${words}'$<TARGET_FILE:${target}>' \"$@\"\n"
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                     WORLD_READ WORLD_EXECUTE)
  set(${var} ${launcher} PARENT_SCOPE)
endfunction()

# Tests that need what the emulator does not give skip, saying why, when
# CULLWARD_EMULATED names the emulator.
if(CMAKE_CROSSCOMPILING_EMULATOR)
  list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 emulator)
  get_filename_component(emulator ${emulator} NAME)
  set(CW_TEST_PROPERTIES ENVIRONMENT "CULLWARD_EMULATED=${emulator}")
endif()
