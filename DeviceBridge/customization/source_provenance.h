// Where the worker modules came from: the worker directory's source record, which names
// every module file with its SHA-256, checked against the files beside it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessaloom::customization {

// The record's file name in the worker directory.
inline constexpr const char* SOURCE_RECORD_NAME = "source-record.json";
// The largest source record read.
inline constexpr int64_t SOURCE_RECORD_MAXIMUM_BYTES = 65'536;
// The largest module file hashed.
inline constexpr int64_t MODULE_FILE_MAXIMUM_BYTES = 268'435'456;

inline constexpr const char* SOURCE_RECORD_UNAVAILABLE_MESSAGE = "The worker source record is unavailable.";
inline constexpr const char* SOURCE_RECORD_INVALID_MESSAGE = "The worker source record is invalid.";
inline constexpr const char* SOURCE_MODULE_MISMATCH_MESSAGE = "A worker module differs from its source record.";

// Checks the modules of `worker_directory` against its source record. With
// `require_source_record` false a missing record is accepted; a record that is present is
// always checked. The record is a JSON object with "schemaVersion" 1 and "sourceSHA256",
// an object from plain file names to 64 lower-case hexadecimal digits, naming at least
// one file; every named file must be a regular file of the directory (read without
// following a link) whose SHA-256 is the one named. `label` names what is checked in the
// failure's message. Every failure is ReadFailure in category "configuration".
void source_provenance(std::string_view label, bool require_source_record, const std::string& worker_directory);

// The directory holding the loaded file this function is linked into (the module file
// when it runs inside the interpreter).
std::string module_directory();

namespace detail {

// The record's "sourceSHA256" map, checked for form only, from the record's bytes; a
// faulty record is ReadFailure SOURCE_RECORD_INVALID_MESSAGE.
std::vector<std::pair<std::string, std::string>> parse_source_record(std::string_view bytes);

}  // namespace detail

}  // namespace tessaloom::customization
