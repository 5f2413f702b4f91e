# The two builds, shared by scripts/run and scripts/test (sourced, not run).
#
# build/release is the build users get: gcc, optimised, warnings as errors. scripts/run
# builds only the application's targets in it; scripts/test builds the same configuration
# with some of its tests, so what CI tests is what ships.

# The application: the window program, tessaloom-mcp, the worker modules and the packaged
# runtime they run under, all in build/release/Tessaloom.app.
application_targets=(application)

# Without the benchmarks, the tests' own code (fixtures, test programs) is compiled without
# optimisation, which halves their build; the product's code is optimised either way. The
# benchmarks, which need optimised fixtures, are built in a folder of their own:
#   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release && cmake --build build/bench --target bench_...
configure_release() {
  local root=$1
  CC=gcc CXX=g++ cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DTESSALOOM_WERROR=ON -DTESSALOOM_BENCH=OFF >/dev/null
}

# build/test is the sanitized build of the tests and fuzz targets. Its debug information is
# line tables only (-g1, in place of the Debug type's -g): enough for the sanitizers' and
# the tests' stack traces; full debug information made each object nearly twice as large
# and its compile some 15 % slower.
configure_sanitized() {
  local root=$1
  CC=clang CXX=clang++ cmake -S "$root" -B "$root/build/test" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS="-O1" -DCMAKE_C_FLAGS="-O1" -DCMAKE_CXX_FLAGS_DEBUG="-g1" -DCMAKE_C_FLAGS_DEBUG="-g1" \
    -DTESSALOOM_SANITIZE=ON -DTESSALOOM_FUZZ=ON -DTESSALOOM_WERROR=ON -DTESSALOOM_BENCH=OFF \
    -DTESSALOOM_WORKER_APPLICATION="$root/build/release/Tessaloom.app" >/dev/null
}
