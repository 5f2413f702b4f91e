# Small helpers shared by every folder's CMakeLists.

# tessaloom_expose(<target> <folder>)
# Puts <folder> (a path from the project root, such as "TessaloomLayout/editor") on the
# target's public include path, and nothing else: a private include root under the build
# folder holds links to that folder at its place in the tree. Includes keep their full
# form ("TessaloomLayout/editor/LayoutEditor.h") but resolve only for targets that link
# the library, so an include that points up the order fails to compile. A header-only
# (INTERFACE) library passes its folder to what links it. The target's TESSALOOM_FOLDERS
# property lists the folders it exposes (cmake/IncludeOrderTests.cmake). The links are
# made once every folder is known (tessaloom_link_exposed_folders).
function(tessaloom_expose target folder)
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
  set_property(TARGET ${target} APPEND PROPERTY TESSALOOM_FOLDERS ${folder})
  set_property(GLOBAL APPEND PROPERTY TESSALOOM_EXPOSED_FOLDERS "${target}|${folder}")
endfunction()

# Links <folder> under <root>: the whole folder in one link, unless a folder inside it
# belongs to another library (a qt/ folder inside its Qt-free view logic, anchors/ inside
# the walkthrough); then a real folder whose entries are linked one by one, leaving out
# those other libraries' folders, so that linking the outer library does not reach them.
function(_tessaloom_link_folder root folder exposed)
  set(nested "")
  foreach(other IN LISTS exposed)
    string(FIND "${other}" "${folder}/" at)
    if(at EQUAL 0)
      list(APPEND nested ${other})
    endif()
  endforeach()
  if(NOT nested)
    get_filename_component(parent ${root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
    return()
  endif()
  file(MAKE_DIRECTORY ${root}/${folder})
  file(GLOB entries LIST_DIRECTORIES true CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
       ${PROJECT_SOURCE_DIR}/${folder}/*)
  foreach(entry IN LISTS entries)
    if(entry IN_LIST nested)
      continue()
    endif()
    set(holds_nested FALSE)
    foreach(other IN LISTS nested)
      string(FIND "${other}" "${entry}/" at)
      if(at EQUAL 0)
        set(holds_nested TRUE)
      endif()
    endforeach()
    if(holds_nested)
      _tessaloom_link_folder(${root} ${entry} "${nested}")
    else()
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${entry} ${root}/${entry} SYMBOLIC)
    endif()
  endforeach()
endfunction()

# Makes the include roots of every tessaloom_expose call, afresh at each configure (a folder
# that moved leaves no stale link behind). Called once, after every folder's CMakeLists.
function(tessaloom_link_exposed_folders)
  file(REMOVE_RECURSE ${PROJECT_BINARY_DIR}/include)
  get_property(pairs GLOBAL PROPERTY TESSALOOM_EXPOSED_FOLDERS)
  set(folders "")
  foreach(pair IN LISTS pairs)
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 1 folder)
    list(APPEND folders ${folder})
  endforeach()
  list(REMOVE_DUPLICATES folders)
  foreach(pair IN LISTS pairs)
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 target)
    list(GET pair 1 folder)
    _tessaloom_link_folder(${PROJECT_BINARY_DIR}/include/${target} ${folder} "${folders}")
  endforeach()
endfunction()

# tessaloom_precompile(<target> <header>...)
# Parses the heavy headers most of a target's sources include once for the whole target
# instead of once per source (project headers written [["TessaloomApp/..."]], so they resolve
# through the target's include path like any include). Clang only: GCC's precompiled
# headers are hundreds of megabytes each, and the optimised GCC build compiles few targets.
option(TESSALOOM_PRECOMPILE "Precompile each target's heavy headers (clang)" ON)
function(tessaloom_precompile target)
  if(TESSALOOM_PRECOMPILE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND ARGN)
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
endfunction()

# tessaloom_unity(<target>)
# Compiles the target's sources in batches of eight, each batch one translation unit
# (CMake's unity build): the headers, inline functions and template instances its sources
# share are then parsed and compiled once a batch instead of once a source, which takes
# close to half off a large target with heavy headers. All of a target's sources may meet
# in one batch, so names local to a source (anonymous namespaces, static functions) must
# be unique within the target: TESSALOOM_UNITY_BATCH_SIZE=0 compiles each such target as
# one unit, which shows every clash at once. TESSALOOM_UNITY=OFF compiles every source on
# its own.
option(TESSALOOM_UNITY "Compile the targets marked UNITY in batches (unity build)" ON)
set(TESSALOOM_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per batch of a unity build (0: the whole target)")
# gcc warns of a coroutine frame holding a type of an anonymous namespace whenever the
# source that declares the type is included rather than compiled, as every source of a
# batch is; the check is about headers shared between translation units, so it is off
# for batched targets.
function(tessaloom_unity target)
  if(TESSALOOM_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TESSALOOM_UNITY_BATCH_SIZE})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
endfunction()

# tessaloom_library(NAME <target> FOLDER <folder> SOURCES ... [LINKS ...] [PRIVATE_LINKS ...]
#                   [PRECOMPILE <header>...] [UNITY])
# One static library of one folder, listing its own sources; LINKS are the libraries its
# public headers stand on, PRIVATE_LINKS those only its sources use, PRECOMPILE the headers
# most of its sources include (tessaloom_precompile); UNITY compiles its sources in batches
# (tessaloom_unity).
function(tessaloom_library)
  cmake_parse_arguments(L "UNITY" "NAME;FOLDER" "SOURCES;LINKS;PRIVATE_LINKS;PRECOMPILE" ${ARGN})
  add_library(${L_NAME} STATIC ${L_SOURCES})
  tessaloom_expose(${L_NAME} ${L_FOLDER})
  target_link_libraries(${L_NAME} PUBLIC ${L_LINKS} PRIVATE ${L_PRIVATE_LINKS})
  tessaloom_precompile(${L_NAME} ${L_PRECOMPILE})
  if(L_UNITY)
    tessaloom_unity(${L_NAME})
  endif()
endfunction()

# tessaloom_test_code(<target> ...)
# Test code (test executables, fixture libraries, the device emulator) is most of what the
# sanitized build compiles, and its run time is spent in the libraries under test. So in
# that build it is compiled without optimisation and with AddressSanitizer alone: the
# libraries keep their optimisation and both sanitizers, and test code never gets the
# fuzzer's coverage (tessaloom_fuzz_coverage). In an optimised build without benchmarks
# only the end-to-end runs use it, whose time goes to the workers, so it is compiled
# without optimisation there too; with benchmarks it keeps the build's optimisation, since
# benchmarks run fixtures and the emulator.
function(tessaloom_test_code)
  foreach(target IN LISTS ARGN)
    set_property(TARGET ${target} PROPERTY TESSALOOM_TEST_CODE ON)
    if(TESSALOOM_SANITIZE)
      target_compile_options(${target} PRIVATE -O0 -fno-sanitize=undefined)
    elseif(NOT TESSALOOM_BENCH)
      target_compile_options(${target} PRIVATE -O0)
    endif()
  endforeach()
endfunction()

# tessaloom_test(NAME <target> SOURCES ... LIBS ... [PRECOMPILE <header>...] [UNITY])
# One GoogleTest executable; each test case becomes its own CTest test, named
# "<target without _tests>.<Suite>.<Test>" so that `ctest -R '^<library>\.'` runs one
# library's tests. GoogleTest, GoogleMock and nlohmann's JSON are precompiled once per
# executable, with the PRECOMPILE headers (tessaloom_precompile). Its sources are test
# code (tessaloom_test_code); UNITY compiles them in batches (tessaloom_unity).
function(tessaloom_test)
  cmake_parse_arguments(T "UNITY" "NAME" "SOURCES;LIBS;PRECOMPILE" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock
    nlohmann_json::nlohmann_json)
  target_precompile_headers(${T_NAME} PRIVATE <gtest/gtest.h> <gmock/gmock.h> <nlohmann/json.hpp>)
  tessaloom_precompile(${T_NAME} ${T_PRECOMPILE})
  tessaloom_test_code(${T_NAME})
  if(T_UNITY)
    tessaloom_unity(${T_NAME})
  endif()
  string(REGEX REPLACE "_tests$" "" prefix ${T_NAME})
  include(GoogleTest)
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 TEST_PREFIX "${prefix}."
    PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1;UBSAN_OPTIONS=print_stacktrace=1")
endfunction()

# tessaloom_fuzzer(NAME <target> SOURCES ... LIBS ...)
# A libFuzzer target; only these executables link the fuzzer's own main.
function(tessaloom_fuzzer)
  cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY TESSALOOM_FUZZERS ${F_NAME})
endfunction()

# tessaloom_fuzz_coverage()
# Gives libFuzzer's coverage instrumentation (-fsanitize=fuzzer-no-link) to the fuzz
# targets and to every library in their link closure, except test code: the coverage is
# what guides the fuzzer through the code under test, and it costs about an eighth of each
# source's compile time, so the libraries no fuzz target links (the workspace, the agent,
# the user interface) are compiled without it. Called once, after every target exists.
function(tessaloom_fuzz_coverage)
  get_property(pending GLOBAL PROPERTY TESSALOOM_FUZZERS)
  set(closure)
  while(pending)
    list(POP_FRONT pending target)
    get_target_property(aliased ${target} ALIASED_TARGET)
    if(aliased)
      set(target ${aliased})
    endif()
    get_target_property(imported ${target} IMPORTED)
    if(imported OR target IN_LIST closure)
      continue()
    endif()
    list(APPEND closure ${target})
    get_target_property(type ${target} TYPE)
    set(links)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${target} LINK_LIBRARIES)
    endif()
    get_target_property(interface_links ${target} INTERFACE_LINK_LIBRARIES)
    foreach(link IN LISTS links interface_links)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.+)>$" "\\1" link "${link}")
      if(TARGET ${link})
        list(APPEND pending ${link})
      endif()
    endforeach()
  endwhile()
  foreach(target IN LISTS closure)
    get_target_property(type ${target} TYPE)
    get_target_property(test_code ${target} TESSALOOM_TEST_CODE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY" AND NOT test_code)
      target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
    endif()
  endforeach()
endfunction()
