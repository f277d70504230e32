# Installation rules.
#
# The program keeps vornell.ini beside itself where it can, so it goes into a directory of its
# own, <prefix>/lib/vornell, with a relative symlink in <prefix>/bin. A user who may not write
# there (a system-wide prefix) gets the file in ~/.config/vornell instead.
set(VORNELL_APP_ID io.github.vornell.Vornell)
set(VORNELL_PACKAGING ${CMAKE_CURRENT_LIST_DIR}/../packaging)

install(TARGETS vornell RUNTIME DESTINATION lib/vornell)

# At install time, so the links and the desktop file follow `cmake --install --prefix`.
install(CODE [[
  set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  file(MAKE_DIRECTORY "${root}/bin")
  file(REMOVE "${root}/bin/vornell")
  file(CREATE_LINK ../lib/vornell/vornell "${root}/bin/vornell" SYMBOLIC)
  message(STATUS "Installing: ${root}/bin/vornell -> ../lib/vornell/vornell")
]])

install(CODE "set(VORNELL_DESKTOP_IN \"${VORNELL_PACKAGING}/${VORNELL_APP_ID}.desktop.in\")
  set(VORNELL_DESKTOP \"${VORNELL_APP_ID}.desktop\")")
install(CODE [[
  # The full path: ~/.local/bin is not on every desktop session's PATH.
  set(VORNELL_BIN "${CMAKE_INSTALL_PREFIX}/bin/vornell")
  set(out "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications/${VORNELL_DESKTOP}")
  configure_file("${VORNELL_DESKTOP_IN}" "${out}" @ONLY)
  message(STATUS "Installing: ${out}")
]])

install(FILES ${VORNELL_PACKAGING}/${VORNELL_APP_ID}.metainfo.xml DESTINATION share/metainfo)
install(FILES ${VORNELL_PACKAGING}/icons/vornell.svg
        DESTINATION share/icons/hicolor/scalable/apps RENAME ${VORNELL_APP_ID}.svg)
foreach(size 16 32 48 64 128 256)
  install(FILES ${VORNELL_PACKAGING}/icons/vornell-${size}.png
          DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME ${VORNELL_APP_ID}.png)
endforeach()
