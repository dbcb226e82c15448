# The Debian package: `cpack -G DEB` in the build directory makes
# tev_VERSION_ARCH.deb from what `cmake --install` installs, with the
# dependencies that dpkg-shlibdeps finds for the programs and the library.

set(CPACK_PACKAGE_NAME tev)
set(CPACK_PACKAGE_VENDOR "The TEV authors")
set(CPACK_PACKAGE_CONTACT "The TEV authors <tev-authors@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "amateur radio call sign data base")
set(CPACK_PACKAGE_DESCRIPTION
"TEV tells who holds an amateur radio call sign and where they live, lists
the licence holders of a town and finds licence holders by name. TEVAPI is a
resident service that keeps a compact, compressed data file set open and
answers requests over a local socket; TOWNSCAN, CALLDUMP and tev are its
command-line clients, tevhttpd serves it over HTTP, and mktevdb builds a data
set from the public FCC and ISED licence databases.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The country files (cty.csv) that tev, tevhttpd and the ADIF filler read
# for DXCC entities and zones; without them those fields stay empty.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "hamradio-files")
# The library's shlibs file and the ldconfig trigger.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
if(TARGET tev_shared)
  # dpkg runs ldconfig once after the package's files are in place.
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/triggers)
endif()
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

# Debian wants its copyright file and a compressed changelog in the
# package's documentation directory.
set(_debian_doc ${CMAKE_BINARY_DIR}/packaging/doc)
file(MAKE_DIRECTORY ${_debian_doc})
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright ${_debian_doc}/copyright COPYONLY)
add_custom_command(OUTPUT ${_debian_doc}/changelog.gz
  COMMAND gzip -n -9 -c ${PROJECT_SOURCE_DIR}/packaging/changelog > ${_debian_doc}/changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog VERBATIM)
add_custom_target(tev_debian_doc ALL DEPENDS ${_debian_doc}/changelog.gz)
install(FILES ${_debian_doc}/copyright ${_debian_doc}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/tev)

include(CPack)
