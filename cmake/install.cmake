# What `cmake --install` puts where, in the GNU directories under the prefix:
# the programs in bin/ (INSTALL in lib/tev/), the client library in lib/ with its header in
# include/tev/ and tev.pc, a man page per program, the README and the
# licence in share/doc/tev/, and the systemd user units of TEVAPI,
# tevhttpd and tevupdate (with its daily timer).

foreach(_t TEVAPI TOWNSCAN CALLDUMP mktevdb mkpackdb tev_command tevhttpd tevupdate)
  if(TARGET ${_t})
    install(TARGETS ${_t} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
# INSTALL, the floppy installer, is not a command: it runs from a
# distribution's first disk, which it takes for drive A:. It goes where
# scripts/dist (--programs PREFIX/bin) finds it for mkpackdb, off PATH.
install(TARGETS install_program RUNTIME DESTINATION lib/tev)

if(TARGET tev_shared)
  install(TARGETS tev_shared
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_SKIP)
  install(TARGETS tev_shared
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_ONLY)
endif()
if(TARGET tev_static)
  install(TARGETS tev_static ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()
if(EXISTS ${PROJECT_SOURCE_DIR}/clients/include/tev/tev.h)
  install(FILES ${PROJECT_SOURCE_DIR}/clients/include/tev/tev.h
    ${CMAKE_BINARY_DIR}/include/tev_version.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tev)
endif()

# Man pages from their scdoc sources in man/, one per program that is built.
find_program(TEV_SCDOC scdoc)
set(_man_pages)
if(TEV_SCDOC)
  file(GLOB _scd CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/man/*.1.scd)
  foreach(_src ${_scd})
    get_filename_component(_name ${_src} NAME)
    string(REGEX REPLACE "\\.scd$" "" _page ${_name})
    # Installed compressed, as Debian's policy asks of manual pages.
    set(_out ${CMAKE_BINARY_DIR}/man/${_page}.gz)
    add_custom_command(OUTPUT ${_out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND sh -c "${TEV_SCDOC} < '${_src}' | gzip -n -9 > '${_out}'"
      DEPENDS ${_src} VERBATIM)
    list(APPEND _man_pages ${_out})
  endforeach()
  add_custom_target(tev_man_pages ALL DEPENDS ${_man_pages})
  install(FILES ${_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(STATUS "scdoc not found: the man pages are not built")
endif()

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/tev)
# The pages the README links to, beside it as in the source tree (the
# incoming-*.md notes are drafts, not shipped).
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/tev/docs
  FILES_MATCHING PATTERN "*.md" PATTERN "incoming-*" EXCLUDE)

# TEVAPI and tevhttpd as systemd user services
# (systemctl --user enable --now tevapi tevhttpd).
# The unit names TEVAPI by its installed path, known only when installing
# (cpack installs under its own prefix).
set(_units tevapi)
if(TARGET tevhttpd)
  list(APPEND _units tevhttpd)
endif()
if(TARGET tevupdate)
  list(APPEND _units tevupdate)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/tevupdate.timer DESTINATION lib/systemd/user)
endif()
foreach(_unit ${_units})
  install(CODE "
    set(TEV_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    configure_file(\"${PROJECT_SOURCE_DIR}/packaging/${_unit}.service.in\"
      \"${CMAKE_BINARY_DIR}/packaging/${_unit}.service\" @ONLY)
  ")
  install(FILES ${CMAKE_BINARY_DIR}/packaging/${_unit}.service
    DESTINATION lib/systemd/user)
endforeach()
