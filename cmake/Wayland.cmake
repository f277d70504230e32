# Wayland protocols as client code: wayland-scanner turns each XML into a header and the
# interfaces' tables (C), built into an object library of their own.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VORNELL_WAYLAND REQUIRED IMPORTED_TARGET GLOBAL wayland-client)
pkg_get_variable(VORNELL_WAYLAND_SCANNER wayland-scanner wayland_scanner)
pkg_get_variable(VORNELL_WAYLAND_PROTOCOLS wayland-protocols pkgdatadir)
if(NOT VORNELL_WAYLAND_SCANNER OR NOT VORNELL_WAYLAND_PROTOCOLS)
  message(FATAL_ERROR "wayland-scanner or wayland-protocols missing (scripts/deps.sh)")
endif()
enable_language(C)

# vornell_wayland_protocols(target xml...): target gets the interfaces' code, and its users the
# headers (as system headers: the generated inline functions use C casts).
function(vornell_wayland_protocols target)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}-protocols)
  file(MAKE_DIRECTORY ${dir})
  set(sources "")
  foreach(xml ${ARGN})
    get_filename_component(name ${xml} NAME_WE)
    add_custom_command(OUTPUT ${dir}/${name}-client-protocol.h
      COMMAND ${VORNELL_WAYLAND_SCANNER} client-header ${xml} ${dir}/${name}-client-protocol.h
      DEPENDS ${xml} VERBATIM)
    add_custom_command(OUTPUT ${dir}/${name}-protocol.c
      COMMAND ${VORNELL_WAYLAND_SCANNER} private-code ${xml} ${dir}/${name}-protocol.c
      DEPENDS ${xml} VERBATIM)
    list(APPEND sources ${dir}/${name}-client-protocol.h ${dir}/${name}-protocol.c)
  endforeach()
  add_library(${target} OBJECT ${sources})
  set_target_properties(${target} PROPERTIES AUTOMOC OFF POSITION_INDEPENDENT_CODE ON)
  target_include_directories(${target} SYSTEM INTERFACE ${dir})
  target_link_libraries(${target} PUBLIC PkgConfig::VORNELL_WAYLAND)
endfunction()
