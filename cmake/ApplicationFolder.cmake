# The application folder every build assembles, laid out like the application's bundle:
#   Tessaloom.app/Contents/Info.plist      name, identifier and version
#   Tessaloom.app/Contents/MacOS/          the programs (tessaloom-mcp, ...)
#   Tessaloom.app/Contents/Resources/      resources shipped with them (Tessaloom.svg, the icon)
# Programs find their version and resources relative to their own path.
#
# The packaged runtime the device workers run under lies in it too
# (tessaloom_application_runtime below):
#   Contents/Resources/Python/             a copy of the system's python3.11 and its standard library, with
#                                          the byte code of the modules it imports at every start
#   Contents/Resources/DeviceBridge/       the six worker modules and their source record
#   Contents/Resources/CustomerRuntime.json, CustomerReadToolchain.json
#   Contents/Frameworks/DeviceLibraries/   the three device libraries, under their sonames
set(TESSALOOM_APP_CONTENTS ${CMAKE_BINARY_DIR}/Tessaloom.app/Contents)
set(TESSALOOM_APP_PROGRAMS ${TESSALOOM_APP_CONTENTS}/MacOS)
set(TESSALOOM_APP_RESOURCES ${TESSALOOM_APP_CONTENTS}/Resources CACHE INTERNAL "")
set(TESSALOOM_BUILD_NUMBER 1 CACHE STRING "The application's build number (CFBundleVersion)")
# Usage analytics is configured ("TessaloomAnalytics" in the Info.plist) only in a build given
# both the capture host and the project key; any other build sends nothing. The host must be
# one of the capture endpoints the analytics library was given (TESSALOOM_ANALYTICS_ENDPOINT_US
# and _EU) without its path, or the application treats analytics as off.
set(TESSALOOM_ANALYTICS_HOST "" CACHE STRING "Scheme and host of the analytics capture endpoint")
set(TESSALOOM_ANALYTICS_PROJECT_KEY "" CACHE STRING "The analytics project key")
set(TESSALOOM_ANALYTICS_INFO_PLIST_ENTRY "")
if(TESSALOOM_ANALYTICS_HOST AND TESSALOOM_ANALYTICS_PROJECT_KEY)
  function(tessaloom_xml_text out value)
    string(REPLACE "&" "&amp;" value "${value}")
    string(REPLACE "<" "&lt;" value "${value}")
    string(REPLACE ">" "&gt;" value "${value}")
    set(${out} "${value}" PARENT_SCOPE)
  endfunction()
  tessaloom_xml_text(_analytics_host "${TESSALOOM_ANALYTICS_HOST}")
  tessaloom_xml_text(_analytics_key "${TESSALOOM_ANALYTICS_PROJECT_KEY}")
  string(CONCAT TESSALOOM_ANALYTICS_INFO_PLIST_ENTRY
    "\t<key>TessaloomAnalytics</key>\n\t<dict>\n"
    "\t\t<key>Host</key>\n\t\t<string>${_analytics_host}</string>\n"
    "\t\t<key>ProjectKey</key>\n\t\t<string>${_analytics_key}</string>\n\t</dict>\n")
endif()
file(MAKE_DIRECTORY ${TESSALOOM_APP_PROGRAMS} ${TESSALOOM_APP_RESOURCES})
configure_file(${CMAKE_CURRENT_LIST_DIR}/Info.plist.in ${TESSALOOM_APP_CONTENTS}/Info.plist @ONLY)
# The application's icon, drawn in TessaloomApp/resources, as Contents/Resources/Tessaloom.svg
# (ui/app/qt/ApplicationIcon.h).
set(TESSALOOM_DESKTOP_RESOURCES ${PROJECT_SOURCE_DIR}/TessaloomApp/resources)
configure_file(${TESSALOOM_DESKTOP_RESOURCES}/com.tessaloom.Tessaloom.svg ${TESSALOOM_APP_RESOURCES}/Tessaloom.svg COPYONLY)

# The worker folder, the packaged interpreter and the device library folder.
set(TESSALOOM_WORKER_DIR ${TESSALOOM_APP_RESOURCES}/DeviceBridge CACHE INTERNAL "")
set(TESSALOOM_RUNTIME_PYTHON ${TESSALOOM_APP_RESOURCES}/Python/bin/python3.11 CACHE INTERNAL "")
set(TESSALOOM_DEVICE_LIBRARY_DIR ${TESSALOOM_APP_CONTENTS}/Frameworks/DeviceLibraries CACHE INTERNAL "")
file(MAKE_DIRECTORY ${TESSALOOM_WORKER_DIR} ${TESSALOOM_DEVICE_LIBRARY_DIR})

# What the runtime copies: this interpreter (that path, never one found on PATH), its
# standard library, and the device libraries the workers open by path.
set(TESSALOOM_SYSTEM_PYTHON /usr/bin/python3.11)
set(TESSALOOM_SYSTEM_PYTHON_LIBRARY /usr/lib/python3.11)
set(TESSALOOM_SYSTEM_LIBRARY_DIR /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE})
set(TESSALOOM_DEVICE_LIBRARY_FILES libimobiledevice-1.0.so.6 libusbmuxd-2.0.so.6 libplist-2.0.so.3)
set(TESSALOOM_WORKER_MODULE_NAMES customization provisioning evidence transport gridcommit gridscribe)
set(TESSALOOM_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

# Assembles the packaged runtime; called once every worker module target is defined. The
# target application_runtime puts the interpreter tree, the device libraries and the
# worker modules in place and then writes the three records from the files actually
# there (write_runtime_records, the same code the tests' runtime folders use).
#
# The optimised build's worker folder holds the modules as "<name>.so". The sanitized
# build makes no modules an interpreter could load, so its worker folder holds a
# "<name>.py" for each that only reports this and fails; its folder is otherwise the same
# and loads like the optimised one.
function(tessaloom_application_runtime)
  set(stamps ${CMAKE_BINARY_DIR}/application-runtime)
  set(python_stamp ${stamps}/python.stamp)
  # The tree is copied without byte-code caches, and the workers' interpreter writes none
  # ("-B"), so every worker start would compile the modules the interpreter imports
  # whenever it starts (the text encodings) from their source again. The copied
  # interpreter, started as a worker is, names those modules and their byte code is
  # compiled into the tree: hash-checked against the source at every import, so a cache
  # that does not match its source is never run (it is compiled afresh in memory). The
  # caches are files of the tree like any other, recorded and checked with it.
  set(startup_compiler ${stamps}/compile_startup_modules.py)
  file(WRITE ${startup_compiler} [=[
import sys

startup = [module for module in list(sys.modules.values())
           if type(getattr(getattr(module, "__spec__", None), "loader", None)).__name__ == "SourceFileLoader"]

import py_compile

for module in startup:
    py_compile.compile(module.__spec__.origin, cfile=module.__cached__, doraise=True,
                       invalidation_mode=py_compile.PycInvalidationMode.CHECKED_HASH)
]=])
  add_custom_command(OUTPUT ${python_stamp}
    COMMAND ${CMAKE_COMMAND} -DINTERPRETER=${TESSALOOM_SYSTEM_PYTHON}
            -DLIBRARY=${TESSALOOM_SYSTEM_PYTHON_LIBRARY} -DDESTINATION=${TESSALOOM_APP_RESOURCES}/Python
            -P ${TESSALOOM_CMAKE_DIR}/AssemblePythonRuntime.cmake
    COMMAND ${CMAKE_COMMAND} -E env --unset=LC_ALL --unset=LC_CTYPE LANG=C.UTF-8
            ${TESSALOOM_RUNTIME_PYTHON} -E -S -B ${startup_compiler}
    COMMAND ${CMAKE_COMMAND} -E touch ${python_stamp}
    DEPENDS ${TESSALOOM_SYSTEM_PYTHON} ${TESSALOOM_SYSTEM_PYTHON_LIBRARY}/os.py
            ${TESSALOOM_CMAKE_DIR}/AssemblePythonRuntime.cmake ${TESSALOOM_CMAKE_DIR}/ApplicationFolder.cmake
    COMMENT "Copying the interpreter tree into the application folder"
    VERBATIM)

  # `cmake -E copy` copies what a link points to, so each soname is a regular file.
  set(libraries)
  foreach(library IN LISTS TESSALOOM_DEVICE_LIBRARY_FILES)
    set(copy ${TESSALOOM_DEVICE_LIBRARY_DIR}/${library})
    add_custom_command(OUTPUT ${copy}
      COMMAND ${CMAKE_COMMAND} -E copy ${TESSALOOM_SYSTEM_LIBRARY_DIR}/${library} ${copy}
      DEPENDS ${TESSALOOM_SYSTEM_LIBRARY_DIR}/${library}
      COMMENT "Copying ${library} into the application folder"
      VERBATIM)
    list(APPEND libraries ${copy})
  endforeach()

  set(workers)
  if(TESSALOOM_SANITIZE)
    foreach(module IN LISTS TESSALOOM_WORKER_MODULE_NAMES)
      set(MODULE ${module})
      configure_file(${TESSALOOM_CMAKE_DIR}/UnbuiltWorkerModule.py.in ${TESSALOOM_WORKER_DIR}/${module}.py @ONLY)
      list(APPEND workers ${TESSALOOM_WORKER_DIR}/${module}.py)
    endforeach()
  else()
    get_property(modules GLOBAL PROPERTY TESSALOOM_WORKER_MODULES)
    foreach(module IN LISTS modules)
      list(APPEND workers ${module}_module $<TARGET_FILE:${module}_module>)
    endforeach()
  endif()

  set(records ${TESSALOOM_APP_RESOURCES}/CustomerRuntime.json ${TESSALOOM_APP_RESOURCES}/CustomerReadToolchain.json
              ${TESSALOOM_WORKER_DIR}/source-record.json)
  add_custom_command(OUTPUT ${records}
    COMMAND write_runtime_records ${TESSALOOM_APP_RESOURCES}
    DEPENDS write_runtime_records ${python_stamp} ${libraries} ${workers}
    COMMENT "Writing the packaged runtime's records"
    VERBATIM)
  add_custom_target(application_runtime ALL DEPENDS ${records})
endfunction()
