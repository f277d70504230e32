# Installation rules. Every file they put down is listed in install_manifest.txt, so
# `xargs rm < install_manifest.txt` takes an install away again.
#
# The program keeps vornell.ini beside itself where it can, so it goes into a directory of its
# own, <prefix>/lib/vornell, with a relative symlink in <prefix>/bin. A user who may not write
# there (a system-wide prefix) gets the file in ~/.config/vornell instead.
set(VORNELL_PACKAGING ${PROJECT_SOURCE_DIR}/packaging)
# What the rules make before they install it.
set(VORNELL_STAGE ${PROJECT_BINARY_DIR}/install)
file(MAKE_DIRECTORY ${VORNELL_STAGE})

install(TARGETS vornell RUNTIME DESTINATION lib/vornell)
# What dh_strip also takes out of a stripped program: the compilers' identification notes.
install(CODE "set(VORNELL_OBJCOPY \"${CMAKE_OBJCOPY}\")")
install(CODE [[
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND "${VORNELL_OBJCOPY}" --remove-section=.comment
      "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/vornell/vornell" COMMAND_ERROR_IS_FATAL ANY)
  endif()
]])

# Relative, so the tree may be moved or packaged; a symlink installs as one.
file(CREATE_LINK ../lib/vornell/vornell ${VORNELL_STAGE}/vornell SYMBOLIC)
install(FILES ${VORNELL_STAGE}/vornell DESTINATION bin)

# The menu entry names the program by its full path (~/.local/bin is not on every desktop
# session's PATH), which is known only at install time: `cmake --install --prefix`.
install(CODE "set(VORNELL_DESKTOP_IN \"${VORNELL_PACKAGING}/${VORNELL_APP_ID}.desktop.in\")
  set(VORNELL_DESKTOP \"${VORNELL_STAGE}/${VORNELL_APP_ID}.desktop\")")
install(CODE [[
  set(VORNELL_BIN "${CMAKE_INSTALL_PREFIX}/bin/vornell")
  configure_file("${VORNELL_DESKTOP_IN}" "${VORNELL_DESKTOP}" @ONLY)
  file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications" TYPE FILE
       FILES "${VORNELL_DESKTOP}")
]])

install(FILES ${VORNELL_PACKAGING}/${VORNELL_APP_ID}.metainfo.xml DESTINATION share/metainfo)
install(FILES ${VORNELL_PACKAGING}/icons/vornell.svg
        DESTINATION share/icons/hicolor/scalable/apps RENAME ${VORNELL_APP_ID}.svg)
foreach(size 16 32 48 64 128 256)
  install(FILES ${VORNELL_PACKAGING}/icons/vornell-${size}.png
          DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME ${VORNELL_APP_ID}.png)
endforeach()

# The manual page and the changelog compressed as Debian has them: gzip -9, no name or time
# stamp, so a rebuild gives the same bytes.
find_program(VORNELL_GZIP gzip REQUIRED)
configure_file(${VORNELL_PACKAGING}/vornell.1.in ${VORNELL_STAGE}/vornell.1 @ONLY)
add_custom_command(OUTPUT ${VORNELL_STAGE}/vornell.1.gz
  COMMAND ${VORNELL_GZIP} -9 -n -c ${VORNELL_STAGE}/vornell.1 > ${VORNELL_STAGE}/vornell.1.gz
  DEPENDS ${VORNELL_STAGE}/vornell.1 VERBATIM)
add_custom_command(OUTPUT ${VORNELL_STAGE}/changelog.gz
  COMMAND ${VORNELL_GZIP} -9 -n -c ${VORNELL_PACKAGING}/changelog > ${VORNELL_STAGE}/changelog.gz
  DEPENDS ${VORNELL_PACKAGING}/changelog VERBATIM)
add_custom_target(vornell_docs ALL DEPENDS ${VORNELL_STAGE}/vornell.1.gz
  ${VORNELL_STAGE}/changelog.gz)
install(FILES ${VORNELL_STAGE}/vornell.1.gz DESTINATION share/man/man1)

# The licence as a Debian copyright file (machine-readable format), made from LICENSE.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE VORNELL_LICENSE)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" _ "${VORNELL_LICENSE}")
set(VORNELL_COPYRIGHT "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^.*Copyright \\(c\\) [^\n]*\n\n" "" VORNELL_TERMS "${VORNELL_LICENSE}")
string(STRIP "${VORNELL_TERMS}" VORNELL_TERMS)
string(REPLACE "\n\n" "\n.\n" VORNELL_TERMS "${VORNELL_TERMS}")
string(REPLACE "\n" "\n " VORNELL_TERMS "${VORNELL_TERMS}")
file(CONFIGURE OUTPUT ${VORNELL_STAGE}/copyright @ONLY CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Vornell

Files: *
Copyright: @VORNELL_COPYRIGHT@
License: Expat
 @VORNELL_TERMS@
")
install(FILES ${VORNELL_STAGE}/copyright ${VORNELL_STAGE}/changelog.gz DESTINATION share/doc/vornell)
