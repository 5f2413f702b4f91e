// Writes the packaged runtime's three records from the files its folders hold; the build
// runs it once the interpreter tree, the device libraries and the worker modules are in
// place.
//   write_runtime_records <resources folder>
#include <exception>
#include <iostream>

#include "TessaloomLayout/reading/CustomerRuntimeRecords.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: write_runtime_records <resources folder>\n";
    return 2;
  }
  try {
    tessaloom::reading::writeRuntimeRecords(argv[1]);
  } catch (const std::exception& error) {
    std::cerr << "write_runtime_records: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
