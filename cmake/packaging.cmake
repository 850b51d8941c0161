# Installation and the Debian package (`make package`): the program, its
# manual page compressed in section 1, the systemd service and timer of a
# nightly run (installed, neither enabled nor started) with the commented
# environment file the service reads (a conffile in the package), and under
# the documentation directory the README, the changelog, the copyright notice
# and the examples (a rule file, a logrotate file for the activity log).

find_program(GZIP_EXECUTABLE gzip REQUIRED)

# gzip -n: no name or time stamp inside, so the same sources give the same
# package bytes.
function(cw_gzip_copy source output)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${output}.tmp
    COMMAND ${GZIP_EXECUTABLE} -9nf ${output}.tmp
    COMMAND ${CMAKE_COMMAND} -E rename ${output}.tmp.gz ${output}
    DEPENDS ${source}
    VERBATIM)
endfunction()

set(CW_MAN_GZ ${CMAKE_BINARY_DIR}/cullward.1.gz)
set(CW_CHANGELOG_GZ ${CMAKE_BINARY_DIR}/changelog.gz)
cw_gzip_copy(${CMAKE_SOURCE_DIR}/cullward.1 ${CW_MAN_GZ})
cw_gzip_copy(${CMAKE_SOURCE_DIR}/packaging/changelog ${CW_CHANGELOG_GZ})
add_custom_target(cullward-docs ALL DEPENDS ${CW_MAN_GZ} ${CW_CHANGELOG_GZ})

# Installing and packaging need only the program and its documents, which the
# Makefile builds first, not every test program.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

# Directories a package creates are 0755 whatever the umask of the build.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS cullward RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CW_MAN_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md packaging/copyright ${CW_CHANGELOG_GZ}
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES packaging/CULLWARD.CNF packaging/cullward.logrotate
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(CODE "set(CW_SOURCE_DIR \"${CMAKE_SOURCE_DIR}\")
set(CW_BINARY_DIR \"${CMAKE_BINARY_DIR}\")
set(CW_INSTALL_BINDIR \"${CMAKE_INSTALL_BINDIR}\")")
install(SCRIPT cmake/install-units.cmake)

set(CULLWARD_MAINTAINER "CULLWARD maintainers <maintainers@users.noreply.c-seed-f5398849.example>"
    CACHE STRING "The Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME cullward)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "message-base maintenance for a DOS bulletin-board system")
set(CPACK_PACKAGE_DESCRIPTION
    "CULLWARD reads a rule file and, rule by rule, scans the message areas of a\n"
    "DOS BBS whose files live on a Linux disk (often shared with a DOS\n"
    "emulator). Every message a rule picks is deleted, marked bagged, or has\n"
    "its subject, sender or receiver rewritten, on an 80x25 colour text screen\n"
    "with a progress meter, or headless from cron or a systemd timer, with an\n"
    "activity log.")
string(CONCAT CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CULLWARD_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The Depends field from the libraries the program links, by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# /etc/default/cullward is the admin's: dpkg keeps their changes on upgrade
# and removes it only on purge. No maintainer scripts: the units are shipped,
# and enabling the timer is the admin's step once the drop-in is written.
file(WRITE ${CMAKE_BINARY_DIR}/debian/conffiles "/etc/default/cullward\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
