# The footprint yardstick: a bare Qt Widgets window. Defined once here and included from both
# bench/ (release figures) and tests/bench/ (the quick check in the debug build).
if(NOT TARGET vornell_reference)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Widgets)
  add_executable(vornell_reference ${CMAKE_CURRENT_LIST_DIR}/reference/main.cpp)
  target_link_libraries(vornell_reference PRIVATE Qt6::Widgets vornell_warnings)
endif()
