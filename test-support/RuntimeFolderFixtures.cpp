/*
 * Lays out a small packaged runtime on disk and keeps its records in agreement with its files, so
 * that a test can break exactly one thing. Construction writes the files first and the records
 * last. After that, changes to files are followed by a rewrite of the records, while the replace
 * methods overwrite a record and leave the files it describes alone. Reads go back to the disk
 * each time, so they show what the last change left there.
 */
#include "test-support/RuntimeFolderFixtures.h"

#include <stdexcept>

#include "TessaloomLayout/reading/BridgeHelper.h"
#include "platform/crypto/Sha256.h"

namespace tessaloom::testing {

namespace fs = std::filesystem;
using namespace reading;

namespace {

// The text comes from the file name alone, without its folder, so two files differ in content only
// if their names differ.
void writeNamedFile(const fs::path& path) {
  fs::create_directories(path.parent_path());
  writeFile(path, "contents of " + path.filename().string() + "\n");
}

// Turns a record that does not decode into an exception naming its path, so a test stops there
// instead of going on with an empty value.
template <class Record>
Record decoded(std::optional<Record> record, const fs::path& path) {
  if (!record) throw std::runtime_error("undecodable record " + path.string());
  return *record;
}

}  // namespace

RuntimeFolder::RuntimeFolder(ModuleForm form) : root_(TempDir::besideProgram()) {
  writeNamedFile(interpreter());
  // Owner 7, group 5 and others 5 give mode 0755. The call replaces the mode the file was created
  // with.
  fs::permissions(interpreter(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
  writeNamedFile(python() / "lib/python3.11/os.py");
  writeNamedFile(python() / "lib/python3.11/lib-dynload/_json.cpython-311-x86_64-linux-gnu.so");
  const char* suffix = form == ModuleForm::compiled ? ".so" : ".py";
  for (reading::WorkerModule module : reading::allWorkerModules) {
    writeNamedFile(workers() / (std::string(reading::moduleName(module)) + suffix));
  }
  for (const DeviceLibraryFile& library : kDeviceLibraryFiles) writeNamedFile(libraries() / library.fileName);
  // Must come last, since the records are made from the files present at that moment.
  writeRecords();
}

fs::path RuntimeFolder::contents() const { return root_.path() / "Tessaloom.app/Contents"; }
fs::path RuntimeFolder::resources() const { return contents() / "Resources"; }
fs::path RuntimeFolder::python() const { return resources() / kPythonFolderName; }
fs::path RuntimeFolder::interpreter() const { return python() / kPythonInterpreterPath; }
fs::path RuntimeFolder::workers() const { return resources() / kWorkerFolderName; }
fs::path RuntimeFolder::libraries() const { return contents() / kDeviceLibrariesFolderPath; }
fs::path RuntimeFolder::receiptFile() const { return resources() / kRuntimeReceiptFileName; }
fs::path RuntimeFolder::toolchainFile() const { return resources() / kReadToolchainRecordFileName; }
fs::path RuntimeFolder::sourceRecordFile() const { return workers() / kSourceRecordFileName; }

void RuntimeFolder::writeRecords() const { writeRuntimeRecords(resources()); }

// Both file changes come before the records are written. In the other order the records would
// still describe the placeholder interpreter and the removed os.py.
void RuntimeFolder::makeRunnable() const {
  fs::copy_file("/usr/bin/python3.11", interpreter(), fs::copy_options::overwrite_existing);
  fs::remove(python() / "lib/python3.11/os.py");
  writeRecords();
}

// Writes only the ".py" file. In a folder built with compiled modules, the ".so" of the same
// module stays beside it.
void RuntimeFolder::writeSourceModule(reading::WorkerModule module, const std::string& text) const {
  writeFile(workers() / (std::string(reading::moduleName(module)) + ".py"), text);
  writeRecords();
}

CustomerRuntimeReceipt RuntimeFolder::receipt() const {
  return decoded(decodeRuntimeReceipt(readFile(receiptFile())), receiptFile());
}

WorkerSourceRecord RuntimeFolder::sourceRecord() const {
  return decoded(decodeWorkerSourceRecord(readFile(sourceRecordFile())), sourceRecordFile());
}

ReadToolchainRecord RuntimeFolder::toolchainRecord() const {
  return decoded(decodeReadToolchainRecord(readFile(toolchainFile())), toolchainFile());
}

void RuntimeFolder::replaceReceipt(const CustomerRuntimeReceipt& receipt) const {
  replaceReceiptText(encodeRuntimeReceipt(receipt));
}

// The digest is taken over the exact text written, so even a receipt that does not decode is
// pinned correctly. The current toolchain record must decode, because it is read back to keep its
// other fields. If it does not, this throws with the new receipt already on disk.
void RuntimeFolder::replaceReceiptText(const std::string& text) const {
  writeFile(receiptFile(), text);
  ReadToolchainRecord toolchain = toolchainRecord();
  toolchain.runtimeReceiptSHA256 = crypto::sha256Hex(text);
  replaceToolchainRecord(toolchain);
}

void RuntimeFolder::replaceSourceRecord(const WorkerSourceRecord& record) const {
  replaceSourceRecordText(encodeWorkerSourceRecord(record));
}

// No digest held in another record is updated here, unlike when the receipt is replaced.
void RuntimeFolder::replaceSourceRecordText(const std::string& text) const { writeFile(sourceRecordFile(), text); }

void RuntimeFolder::replaceToolchainRecord(const ReadToolchainRecord& record) const {
  replaceToolchainRecordText(encodeReadToolchainRecord(record));
}

// Takes any text, including text that does not decode; toolchainRecord() and the receipt
// replacements then throw until writeRecords() or a valid replacement restores the record.
void RuntimeFolder::replaceToolchainRecordText(const std::string& text) const { writeFile(toolchainFile(), text); }

}  // namespace tessaloom::testing
