# Tests that the build refuses an include pointing up the core's order: for each subsystem,
# a one-line source that includes a header of the subsystem just above it is compiled
# against the lower library alone, and must fail because the header is not on its path.
set(_order model editor activity optimizer reading encoders stores apply)
list(LENGTH _order _count)
math(EXPR _last "${_count} - 2")
foreach(i RANGE 0 ${_last})
  math(EXPR j "${i} + 1")
  list(GET _order ${i} lower)
  list(GET _order ${j} upper)
  file(GLOB _headers RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/TessaloomLayout/${upper}/*.h)
  list(GET _headers 0 header)
  set(probe ${CMAKE_CURRENT_BINARY_DIR}/include-order/${lower}_includes_${upper}.cpp)
  file(WRITE ${probe} "#include \"${header}\"\n")
  add_library(include_order_${lower}_${upper} OBJECT EXCLUDE_FROM_ALL ${probe})
  target_link_libraries(include_order_${lower}_${upper} PRIVATE layout_${lower})
  add_test(NAME include_order.${lower}_cannot_include_${upper}
    COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target include_order_${lower}_${upper})
  get_filename_component(header_name ${header} NAME)
  set_tests_properties(include_order.${lower}_cannot_include_${upper} PROPERTIES
    PASS_REGULAR_EXPRESSION "${header_name}'? file not found|${header_name}: No such file"
    RESOURCE_LOCK build_tree)
endforeach()
