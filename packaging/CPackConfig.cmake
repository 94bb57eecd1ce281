# Debian packages, one per install component (scripts/package.sh builds them):
#   libdvk0 the shared library · libdvk-dev its link, header and pkg-config file ·
#   vlq the command-line client · velquora-server vlqserver and its service · dvkdemo the desktop program.
set(_deb ${CMAKE_CURRENT_LIST_DIR}/debian)

install(FILES ${CMAKE_CURRENT_LIST_DIR}/velquora-server.default
  DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/default RENAME velquora-server COMPONENT velquora-server)
# Each package's documentation folder: the licence as its copyright file and the changelog
# compressed, as Debian's native packages carry them.
set(_changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${_changelog}
  COMMAND sh -c "gzip -9n < \"$0\" > \"$1\"" ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${_changelog}
  DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md VERBATIM)
add_custom_target(dvk_changelog ALL DEPENDS ${_changelog})
foreach(component libdvk0 libdvk-dev vlq velquora-server dvkdemo)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${component} RENAME copyright COMPONENT ${component})
  install(FILES ${_changelog} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${component} COMPONENT ${component})
endforeach()
# What each package's user reads: the README everywhere; the protocol and the security notes
# for the server's operator and for the programs that talk to it; the architecture for
# whoever builds against the library.
set(_docs_velquora-server README.md docs/PROTOCOL.md docs/SECURITY.md)
set(_docs_libdvk-dev README.md docs/PROTOCOL.md docs/ARCHITECTURE.md)
set(_docs_vlq README.md docs/PROTOCOL.md)
set(_docs_dvkdemo README.md)
foreach(component velquora-server libdvk-dev vlq dvkdemo)
  foreach(doc IN LISTS _docs_${component})
    list(APPEND _doc_files ${PROJECT_SOURCE_DIR}/${doc})
  endforeach()
  install(FILES ${_doc_files} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${component} COMPONENT ${component})
  unset(_doc_files)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dvkdemo)
set(CPACK_PACKAGE_VENDOR "DVKDemo developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Each package's summary is the first line of its own description below. CPack puts this
# summary before each of them unless it is CPack's own default, so it is that.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
set(CPACK_PACKAGE_CONTACT "DVKDemo developers <dvkdemo@velquora.org>")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL libdvk0 libdvk-dev vlq velquora-server dvkdemo)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# dpkg-shlibdeps finds libdvk in the packages being built, not on the system.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/src/dvk)

set(CPACK_DEBIAN_LIBDVK0_PACKAGE_NAME libdvk0)
set(CPACK_DEBIAN_LIBDVK0_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBDVK0_DESCRIPTION "Velquora client library
libdvk connects programs to a Velquora business server over HTTP(S), or to an
embedded engine on a local SQLite database, through a small C interface.")
set(CPACK_DEBIAN_LIBDVK0_PACKAGE_CONTROL_EXTRA ${_deb}/libdvk0/triggers)
# libcurl is loaded when a server is first reached, so dpkg-shlibdeps cannot see it.
set(CPACK_DEBIAN_LIBDVK0_PACKAGE_DEPENDS "libcurl4 (>= 7.84)")

set(CPACK_DEBIAN_LIBDVK-DEV_PACKAGE_NAME libdvk-dev)
set(CPACK_DEBIAN_LIBDVK-DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_LIBDVK-DEV_PACKAGE_DEPENDS "libdvk0 (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_LIBDVK-DEV_DESCRIPTION "Velquora client library (development files)
The header DVK.h, the link for -ldvk and the pkg-config file dvk.pc for
building programs against libdvk.")

set(CPACK_DEBIAN_VLQ_PACKAGE_NAME vlq)
# libdvk is built here, so dpkg-shlibdeps has no dependency information for it: named here.
set(CPACK_DEBIAN_VLQ_PACKAGE_DEPENDS "libdvk0 (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_VLQ_PACKAGE_CONTROL_EXTRA ${_deb}/vlq/conffiles)
set(CPACK_DEBIAN_VLQ_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_VLQ_DESCRIPTION "Velquora command-line client
vlq sends commands and queries to a Velquora server (or the embedded engine)
from scripts: XML command documents, SQL queries, logins and data packets.")

set(CPACK_DEBIAN_VELQUORA-SERVER_PACKAGE_NAME velquora-server)
set(CPACK_DEBIAN_VELQUORA-SERVER_PACKAGE_SECTION net)
set(CPACK_DEBIAN_VELQUORA-SERVER_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_VELQUORA-SERVER_DESCRIPTION "Velquora business server
vlqserver creates Velquora databases (SQLite or PostgreSQL), manages their
users and serves them over HTTP or HTTPS. Includes a hardened systemd unit,
velquora-server.service, running as the system user velquora, and a daily
backup timer, velquora-server-backup.timer, shipped disabled.")
set(CPACK_DEBIAN_VELQUORA-SERVER_PACKAGE_CONTROL_EXTRA
  ${_deb}/velquora-server/postinst ${_deb}/velquora-server/prerm ${_deb}/velquora-server/postrm
  ${_deb}/velquora-server/conffiles)
set(CPACK_DEBIAN_VELQUORA-SERVER_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_DVKDEMO_PACKAGE_NAME dvkdemo)
set(CPACK_DEBIAN_DVKDEMO_PACKAGE_DEPENDS "libdvk0 (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DVKDEMO_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_DVKDEMO_DESCRIPTION "Desktop client for the Velquora business server
DVKDemo logs in to a Velquora server (or an embedded demo database), picks a
document series, a customer and an item, and sends a sales document. A second
tab is a request console for any command and its reply.")

include(CPack)
