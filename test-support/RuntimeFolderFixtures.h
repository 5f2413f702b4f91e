// Small packaged runtimes in a temporary folder beside the test program (the runtime's
// check trusts nothing below a folder every user may write, as /tmp), laid out like the
// application's, with their three records written by the same code the build uses:
//
//   <contents>/Resources/CustomerRuntime.json, CustomerReadToolchain.json
//   <contents>/Resources/Python/bin/python3.11                  (mode 0755)
//   <contents>/Resources/Python/lib/python3.11/os.py
//   <contents>/Resources/Python/lib/python3.11/lib-dynload/_json.cpython-311-x86_64-linux-gnu.so
//   <contents>/Resources/DeviceBridge/<the six modules>, source-record.json
//   <contents>/Frameworks/DeviceLibraries/<the three libraries>
//
// Every file holds a few bytes of text naming it, so each digest differs. A test makes
// one change and loads.
#pragma once

#include <filesystem>
#include <string>

#include "TessaloomLayout/reading/BridgeHelper.h"
#include "TessaloomLayout/reading/CustomerRuntimeRecords.h"
#include "test-support/TempDir.h"

namespace tessaloom::testing {

class RuntimeFolder {
 public:
  // The modules as "<name>.so", or as "<name>.py".
  enum class ModuleForm { compiled, source };

  explicit RuntimeFolder(ModuleForm form = ModuleForm::compiled);

  std::filesystem::path contents() const;
  std::filesystem::path resources() const;
  std::filesystem::path python() const;       // resources()/Python
  std::filesystem::path interpreter() const;  // python()/bin/python3.11
  std::filesystem::path workers() const;      // resources()/DeviceBridge
  std::filesystem::path libraries() const;    // contents()/Frameworks/DeviceLibraries
  std::filesystem::path receiptFile() const;
  std::filesystem::path toolchainFile() const;
  std::filesystem::path sourceRecordFile() const;

  // Writes the three records again from the files now present.
  void writeRecords() const;

  // Makes the interpreter a real copy of the system's /usr/bin/python3.11 and removes the
  // placeholder standard library's landmark (lib/python3.11/os.py), so the interpreter
  // starts with the system's standard library and runs ".py" worker modules; then writes
  // the records again.
  void makeRunnable() const;

  // Replaces the source form of `module` (workers()/<name>.py) with `text` and writes the
  // records again.
  void writeSourceModule(reading::WorkerModule module, const std::string& text) const;

  // The records as they stand.
  reading::CustomerRuntimeReceipt receipt() const;
  reading::WorkerSourceRecord sourceRecord() const;
  reading::ReadToolchainRecord toolchainRecord() const;

  // Replaces the receipt (encoded, or the exact text) and pins the new receipt's digest in
  // the toolchain record, so the receipt's content is the only change.
  void replaceReceipt(const reading::CustomerRuntimeReceipt& receipt) const;
  void replaceReceiptText(const std::string& text) const;
  // Replaces one record; nothing else changes.
  void replaceSourceRecord(const reading::WorkerSourceRecord& record) const;
  void replaceSourceRecordText(const std::string& text) const;
  void replaceToolchainRecord(const reading::ReadToolchainRecord& record) const;
  void replaceToolchainRecordText(const std::string& text) const;

 private:
  TempDir root_;
};

}  // namespace tessaloom::testing
