# Tests of the Windows build, cross-compiled with GoogleTest built from
# Debian's sources and run under Wine (CMAKE_CROSSCOMPILING_EMULATOR). The
# shared layers' tests run as on Linux; the POSIX backend's own tests, the
# terminal and tmux tests and the ones that drive processes with POSIX calls
# are left out here, by name, and the Windows backend has tests of its own.
set(CULLWARD_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
if(NOT EXISTS ${CULLWARD_GTEST_SOURCE}/CMakeLists.txt)
  message(STATUS "No GoogleTest sources in ${CULLWARD_GTEST_SOURCE}: the Windows tests are not built")
  return()
endif()
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(${CULLWARD_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
include(GoogleTest)

# setenv, unsetenv and mkdtemp for the shared tests, which use them.
set(WIN_TEST_SHIM ${CMAKE_CURRENT_SOURCE_DIR}/windows/posix_shim.h)

file(GLOB SUPPORT_SRC CONFIGURE_DEPENDS support/*.cpp)
# The console's call counters are linked into each test program itself.
list(REMOVE_ITEM SUPPORT_SRC ${CMAKE_CURRENT_SOURCE_DIR}/support/console_calls.cpp)
add_library(cw_testsupport STATIC ${SUPPORT_SRC} windows/posix_shim.cpp)
target_include_directories(cw_testsupport PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_options(cw_testsupport PUBLIC -include ${WIN_TEST_SHIM})
target_link_libraries(cw_testsupport PUBLIC cw_platform gtest)
include(${PROJECT_SOURCE_DIR}/cmake/console_calls.cmake)
cw_count_console_calls(cw_testsupport)

# What is POSIX-specific, by file.
set(WIN_EXCLUDED
  platform/dos_names_test.cpp         # case-folding lookups on a case-sensitive tree
  platform/file_meta_test.cpp         # owners, modes, ACLs and inode flags
  platform/file_ops_test.cpp          # symlinks, FIFOs, modes, owners
  platform/key_notice_test.cpp        # input notice by signal
  platform/name_watch_test.cpp        # inotify
  platform/probe_pipe_test.cpp        # the terminal probe through pipes
  platform/record_file_test.cpp       # FIFOs, symlinks, inode identity
  platform/replacing_file_test.cpp    # symlinks, hard links, owners, fork
  platform/signals_test.cpp           # POSIX signals
  platform/terminal_charset_test.cpp  # locales and terminfo
  platform/terminal_display_test.cpp  # escape sequences
  platform/terminal_keys_test.cpp     # terminal key input
  platform/terminfo_test.cpp          # terminfo files
  platform/text_stream_test.cpp       # FIFOs, symlinks, hard links, modes
  platform/tmux_terminal_test.cpp     # tmux
  platform/watch_choice_test.cpp      # inotify by file system type
  platform/rewrite_batch_test.cpp     # flushes shared by file system type
  platform/pause_test.cpp             # pauses ended by POSIX signals
  platform/process_setup_test.cpp     # fork and waitpid
  platform/record_block_tail_test.cpp # pwrite beside the scan
  platform/name_watch_moved_in_test.cpp # inotify
  platform/trusted_links_test.cpp     # symlinks given owners with lchown
  platform/file_remake_posix_test.cpp # owners, ACLs, extended attributes, symlinks
  check/rule_check_test.cpp           # runs the program with fork and waitpid
  config/area_directory_test.cpp      # symlinks and hard links at the working copy
  msgbase/block_scan_test.cpp         # pwrite beside the scan
  msgbase/dry_run_test.cpp            # runs as another user
  msgbase/purge_safety_test.cpp       # fork and waitpid
  msgbase/journal_flusher_test.cpp    # the journal's flusher process, kill and waitid
  msgbase/purge_attributes_test.cpp   # ACLs, extended attributes and modes
  run/activity_log_test.cpp           # symlinks, hard links and FIFOs at the log
  run/tree_owner_test.cpp             # owners, and a run as another user
  run/leftover_run_test.cpp           # file times in nanoseconds
  msgbase/leftover_copy_test.cpp      # symlinks, hard links, file times in nanoseconds
  run/program_test.cpp                # runs the program with poll and pipes
  run/night_lines_test.cpp            # pseudo-terminals and pipes
  run/out_of_memory_test.cpp          # fork and waitpid
  run/unwatched_run_test.cpp          # stops by SIGHUP
  run/incomplete_run_test.cpp         # stops by SIGHUP, owners, O_APPEND
  msgbase/text_file_promises_test.cpp # pwrite and file times beside the purge
)

# What is POSIX-specific, by test: a death test matches its child's output
# with regular expressions GoogleTest's Windows build does not have, and a
# file the scan holds open cannot be renamed over on Windows, so the host BBS
# cannot replace the header file under the scan there.
set(WIN_EXCLUDED_TESTS
  "*DeathTest.*"
  "ExitHandlerTest.WorkingCopyGoesBeforeTheBannerCanFail"
  "ExitHandlerTest.ExitProcessRunsTheHandler"
  "ExitHandlerTest.ABoxWithoutMemoryEndsTheRunWithItsLineWhereTheBoxBegins"
  "PurgeBatchTest.TextsStayWhenTheHeaderFileWasReplaced"
  "ScanTest.HeaderFileReplacedUnderTheScanLeavesTheArea"
)
list(JOIN WIN_EXCLUDED_TESTS ":" WIN_TEST_FILTER)

# Every test under Wine runs in the run's own Wine server, started by this
# first step (scripts/wine-run.sh says why none may be started otherwise).
add_test(NAME WineServerOfTheRun COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} --new-server)
set_tests_properties(WineServerOfTheRun PROPERTIES TIMEOUT 300 FIXTURES_SETUP cw_wine)

function(cw_add_windows_test_dir dir)
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  foreach(excluded ${WIN_EXCLUDED})
    list(REMOVE_ITEM srcs ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
  endforeach()
  if(NOT srcs)
    return()
  endif()
  add_executable(${dir}_tests ${srcs})
  target_link_libraries(${dir}_tests PRIVATE ${ARGN} cw_testsupport gtest_main)
  target_compile_definitions(${dir}_tests PRIVATE
    CULLWARD_BINARY="$<TARGET_FILE:cullward>"
    CULLWARD_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${dir}_tests DISCOVERY_TIMEOUT 120 TEST_FILTER "-${WIN_TEST_FILTER}"
    PROPERTIES TIMEOUT 300 FIXTURES_REQUIRED cw_wine)
endfunction()

cw_add_windows_test_dir(platform cw_platform)
cw_add_windows_test_dir(platform_windows cw_platform)
cw_add_windows_test_dir(winkit cw_winkit)
cw_add_windows_test_dir(screens cw_screens)
cw_add_windows_test_dir(msgbase cw_msgbase cw_run)
cw_add_windows_test_dir(config cw_config)
cw_add_windows_test_dir(run cw_run)
cw_add_windows_test_dir(check cw_run)

# The Windows program under Wine against the Linux program of the build
# beside it (make build), headless on the sample tree: every file, the log
# with its dates aside, the final screen, stderr and the exit code.
set(CULLWARD_LINUX_BUILD ${CMAKE_SOURCE_DIR}/build CACHE PATH "The Linux build to compare with")
add_test(NAME HeadlessRunMatchesLinux
  COMMAND ${CMAKE_COMMAND} -E env DRIVE_FORM=wine
    bash ${CMAKE_CURRENT_SOURCE_DIR}/windows/compare_headless.sh
    ${CULLWARD_LINUX_BUILD}/cullward ${CULLWARD_LINUX_BUILD}/cullward-sample
    ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:cullward>)
set_tests_properties(HeadlessRunMatchesLinux PROPERTIES TIMEOUT 600 SKIP_RETURN_CODE 77
  FIXTURES_REQUIRED cw_wine)

# The Windows program in a Wine console on a pseudo-terminal (Wine's console
# cannot be written without one), read back with ReadConsoleOutputW while an
# alert is shown and at the end, against the Linux console model's cells of
# the same run.
add_executable(console_reader windows/console_reader.cpp)
target_link_options(console_reader PRIVATE -municode)
add_test(NAME ConsoleCellsMatchTheModel
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows/console_compare.sh
    ${CULLWARD_LINUX_BUILD}/tests/console_model_dump ${CULLWARD_LINUX_BUILD}/cullward-sample
    ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:console_reader> $<TARGET_FILE:cullward>)
set_tests_properties(ConsoleCellsMatchTheModel PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77
  FIXTURES_REQUIRED cw_wine)

# Ctrl-C pressed in that console while an alert shows: the native break.
add_test(NAME ConsoleCtrlCIsTheBreak
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows/console_break.sh
    ${CULLWARD_LINUX_BUILD}/cullward-sample
    ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:console_reader> $<TARGET_FILE:cullward>)
set_tests_properties(ConsoleCtrlCIsTheBreak PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77
  FIXTURES_REQUIRED cw_wine)
