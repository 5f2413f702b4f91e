# Tests that the build refuses an include pointing up the order of the libraries
# (ARCHITECTURE.md's table): for each pair below, a one-line source that includes a header
# of the upper library is compiled against the lower library alone, and must fail because
# the header is not on its path. The pairs are each step of the core and of the
# application, and the includes that once compiled because two libraries shared a folder.
# A qt/ folder lies inside the folder of its Qt-free view logic; the include root of the
# view logic leaves it out (tessaloom_link_exposed_folders), which the pairs from each view
# logic to its own widgets check.
set(_include_order_pairs
  # The core, step by step.
  layout_model:layout_editor
  layout_editor:layout_activity
  layout_activity:layout_optimizer
  layout_optimizer:layout_reading
  layout_reading:layout_encoders
  layout_encoders:layout_stores
  layout_stores:layout_apply
  layout_apply:layout_apply_worker_digests
  # The application, step by step.
  analytics:workspace
  workspace:agent_projections
  agent_projections:agent
  workspace:agent
  agent:ui_qtbridge
  ui_qtbridge:ui_canvas
  ui_canvas:agent
  ui_canvas:ui_walkthrough_anchors
  ui_walkthrough_anchors:ui_canvas_qt
  ui_canvas_qt:ui_chrome
  ui_chrome:ui_analysis
  ui_chrome_qt:ui_analysis
  ui_analysis:ui_walkthrough
  ui_analysis_qt:ui_walkthrough
  ui_walkthrough:ui_window
  ui_walkthrough_qt:ui_window
  ui_window:ui_shell
  ui_shell:ui_pages_qt
  ui_window_qt:ui_app_qt
  # Libraries that shared a folder.
  ui_canvas_qt:ui_walkthrough
  ui_walkthrough_qt:ui_app_qt
  ui_pages_qt:ui_app_qt
  # The view logic cannot reach the widgets over it.
  ui_canvas:ui_canvas_qt
  ui_chrome:ui_chrome_qt
  ui_analysis:ui_analysis_qt
  ui_walkthrough:ui_walkthrough_qt
  ui_window:ui_window_qt
  ui_pages_qt:ui_window_qt)
foreach(pair IN LISTS _include_order_pairs)
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 lower)
  list(GET pair 1 upper)
  get_target_property(folders ${upper} TESSALOOM_FOLDERS)
  list(GET folders 0 folder)
  file(GLOB _headers RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/${folder}/*.h)
  list(GET _headers 0 header)
  # The core's tests are named by subsystem: model_cannot_include_editor.
  string(REGEX REPLACE "^layout_" "" lower_name ${lower})
  string(REGEX REPLACE "^layout_" "" upper_name ${upper})
  set(name ${lower_name}_cannot_include_${upper_name})
  set(probe ${CMAKE_CURRENT_BINARY_DIR}/include-order/${lower_name}_includes_${upper_name}.cpp)
  file(WRITE ${probe} "#include \"${header}\"\n")
  add_library(include_order_${lower_name}_${upper_name} OBJECT EXCLUDE_FROM_ALL ${probe})
  target_link_libraries(include_order_${lower_name}_${upper_name} PRIVATE ${lower})
  add_test(NAME include_order.${name}
    COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target include_order_${lower_name}_${upper_name})
  get_filename_component(header_name ${header} NAME)
  set_tests_properties(include_order.${name} PROPERTIES
    PASS_REGULAR_EXPRESSION "${header_name}'? file not found|${header_name}: No such file"
    RESOURCE_LOCK build_tree)
endforeach()
