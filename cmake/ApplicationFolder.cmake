# The application folder every build assembles, laid out like the application's bundle:
#   Tessaloom.app/Contents/Info.plist      name, identifier and version
#   Tessaloom.app/Contents/MacOS/          the programs (tessaloom-mcp, ...)
#   Tessaloom.app/Contents/Resources/      resources shipped with them
# Programs find their version and resources relative to their own path.
set(TESSALOOM_APP_CONTENTS ${CMAKE_BINARY_DIR}/Tessaloom.app/Contents)
set(TESSALOOM_APP_PROGRAMS ${TESSALOOM_APP_CONTENTS}/MacOS)
set(TESSALOOM_BUILD_NUMBER 1 CACHE STRING "The application's build number (CFBundleVersion)")
file(MAKE_DIRECTORY ${TESSALOOM_APP_PROGRAMS} ${TESSALOOM_APP_CONTENTS}/Resources)
configure_file(${CMAKE_CURRENT_LIST_DIR}/Info.plist.in ${TESSALOOM_APP_CONTENTS}/Info.plist @ONLY)
