# GoogleTest for a cross build (included from the top CMakeLists.txt when
# CMAKE_CROSSCOMPILING): the host's library is built for the host, so it is
# built here from Debian's sources with the cross compiler. Sets GTest_FOUND
# as find_package would; without the sources the tests are left out.
set(CULLWARD_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH
  "GoogleTest's sources (Debian package googletest), built with the cross compiler")
if(NOT EXISTS ${CULLWARD_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(STATUS "GoogleTest's sources are not in ${CULLWARD_GOOGLETEST_SOURCE}: the tests are "
    "not built (apt-get install googletest, or set CULLWARD_GOOGLETEST_SOURCE)")
  set(GTest_FOUND FALSE)
  return()
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${CULLWARD_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# GoogleTest's own code is not held to the project's warnings: GCC 12 warns
# falsely in it at -O3 (-Wrestrict, GCC bug 105329), and it is not ours to mend.
target_compile_options(gtest PRIVATE -Wno-error)
target_compile_options(gtest_main PRIVATE -Wno-error)
set(GTest_FOUND TRUE)
