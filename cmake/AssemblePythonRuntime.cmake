# Copies the system interpreter and its standard library into the application folder's
# Python tree, every link dereferenced, so the tree holds only folders and regular files:
#   <destination>/bin/python3.11      the interpreter, mode 0755
#   <destination>/lib/python3.11/     the standard library with lib-dynload, without the
#                                     test suite, byte-code caches, the build configuration
#                                     (config-3.11-*), site and dist packages and
#                                     sitecustomize.py
# The tree is made afresh, so nothing of an earlier copy stays behind.
#   cmake -DINTERPRETER=<file> -DLIBRARY=<folder> -DDESTINATION=<folder> -P AssemblePythonRuntime.cmake
cmake_minimum_required(VERSION 3.25)
foreach(input INTERPRETER LIBRARY DESTINATION)
  if(NOT ${input})
    message(FATAL_ERROR "AssemblePythonRuntime: ${input} is not set")
  endif()
endforeach()
if(NOT EXISTS ${LIBRARY}/os.py OR NOT IS_DIRECTORY ${LIBRARY}/lib-dynload)
  message(FATAL_ERROR "AssemblePythonRuntime: ${LIBRARY} is not a standard library with lib-dynload")
endif()

file(REMOVE_RECURSE ${DESTINATION})
file(MAKE_DIRECTORY ${DESTINATION}/bin)
file(COPY_FILE ${INTERPRETER} ${DESTINATION}/bin/python3.11)
file(CHMOD ${DESTINATION}/bin/python3.11
  PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

get_filename_component(library_name ${LIBRARY} NAME)
file(GLOB_RECURSE library_files RELATIVE ${LIBRARY} LIST_DIRECTORIES false FOLLOW_SYMLINKS ${LIBRARY}/*)
foreach(relative IN LISTS library_files)
  string(REPLACE "/" ";" components "${relative}")
  list(GET components 0 top)
  if(top STREQUAL "test" OR top MATCHES "^config-3\\.11-" OR relative STREQUAL "sitecustomize.py")
    continue()
  endif()
  if("__pycache__" IN_LIST components OR "site-packages" IN_LIST components OR "dist-packages" IN_LIST components)
    continue()
  endif()
  set(target ${DESTINATION}/lib/${library_name}/${relative})
  get_filename_component(folder ${target} DIRECTORY)
  file(MAKE_DIRECTORY ${folder})
  file(COPY_FILE ${LIBRARY}/${relative} ${target})
endforeach()
