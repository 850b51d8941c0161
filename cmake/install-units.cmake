# Run when installing (install(SCRIPT) from packaging.cmake), not when
# configuring: only then is the prefix known (`make install PREFIX=`,
# `cmake --install --prefix`, /usr inside the Debian package), and the units
# must name the program where this install puts it.
#
# Under /usr the units go where Debian keeps a package's units
# (/lib/systemd/system) and the environment file to /etc/default; under any
# other prefix (/usr/local), below the prefix, where systemd looks too.
# Set before: CW_SOURCE_DIR, CW_BINARY_DIR, CW_INSTALL_BINDIR.

string(REGEX REPLACE "(.)/+$" "\\1" prefix "${CMAKE_INSTALL_PREFIX}")
if(prefix STREQUAL "/usr")
  set(unit_dir /lib/systemd/system)
  set(etc_dir /etc)
else()
  set(unit_dir ${prefix}/lib/systemd/system)
  set(etc_dir ${prefix}/etc)
endif()
if(IS_ABSOLUTE "${CW_INSTALL_BINDIR}")
  set(CW_BINDIR ${CW_INSTALL_BINDIR})
else()
  set(CW_BINDIR ${prefix}/${CW_INSTALL_BINDIR})
endif()
set(CW_DEFAULT_FILE ${etc_dir}/default/cullward)

# One directory per prefix, so that a package built while another prefix is
# installed never picks up the other's unit.
string(MD5 prefix_hash "${prefix}")
set(staged ${CW_BINARY_DIR}/units/${prefix_hash})
configure_file(${CW_SOURCE_DIR}/packaging/cullward.service.in ${staged}/cullward.service @ONLY)
configure_file(${CW_SOURCE_DIR}/packaging/cullward.timer ${staged}/cullward.timer COPYONLY)

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(INSTALL ${staged}/cullward.service ${staged}/cullward.timer
     DESTINATION ${unit_dir}
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# The environment file is the admin's once written: an install over an
# existing one leaves it alone (the package's dpkg asks, as for any conffile).
if(EXISTS "$ENV{DESTDIR}${CW_DEFAULT_FILE}")
  message(STATUS "Kept: $ENV{DESTDIR}${CW_DEFAULT_FILE}")
else()
  file(INSTALL ${CW_SOURCE_DIR}/packaging/cullward.default
       DESTINATION ${etc_dir}/default
       RENAME cullward
       PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()
