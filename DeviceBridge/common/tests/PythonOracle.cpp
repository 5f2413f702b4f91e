/*
 * Turns values into a compact one-line text and exchanges such lines with a Python script. Both
 * describe and encode go through one recursive writer and differ only in how a date is written.
 * Text, data and keys are written in hex, so no line break or separator inside them can split a
 * request. ask_python passes requests and answers through files in a temporary directory and pairs
 * them by line number.
 */
#include "PythonOracle.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "DeviceBridge/common/python_datetime.h"
#include "test-support/TempDir.h"

namespace tessaloom::common::testing {

std::string hex(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const uint8_t b : bytes) {
    // The high half of the byte goes first: 0xc3 becomes "c3".
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
  }
  return out;
}

std::string hex(std::string_view bytes) {
  return hex(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

namespace {

std::string bits_hex(double v) {
  // Sixteen digits and the terminating NUL.
  char buffer[17];
  // The bits are written, not a decimal form, so -0.0 and the exact bits of a NaN survive: 1.5
  // gives 3ff8000000000000.
  std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(std::bit_cast<uint64_t>(v)));
  return buffer;
}

// A leading letter or bracket marks the kind, so 1 and true stay apart. A dictionary holding "a"
// with the array of 1 and true is written {k61:[i1,T]}, with entries in the order the dictionary
// yields them.
std::string write(const plist::Value& v, bool describing) {
  switch (v.kind()) {
    case plist::Kind::Boolean: return *v.asBoolean() ? "T" : "F";
    case plist::Kind::Integer: return "i" + v.asInteger()->decimal();
    case plist::Kind::Real: return "r" + bits_hex(v.asReal()->value);
    case plist::Kind::String: return "s" + hex(*v.asString());
    case plist::Kind::Data: return "d" + hex(*v.asData());
    case plist::Kind::Date: {
      const double seconds = v.asDate()->secondsSince2001;
      if (!describing) return "D" + bits_hex(seconds);
      const auto micros = python_datetime::microseconds_from_seconds(seconds);
      return micros ? "t" + std::to_string(*micros) : "t?";
    }
    case plist::Kind::Uid: return "u" + std::to_string(v.asUid()->value);
    case plist::Kind::Array: {
      std::string out = "[";
      for (const plist::Value& e : *v.asArray()) {
        // A length above 1 means that something already follows the opening bracket, so a comma is
        // due.
        if (out.size() > 1) out += ",";
        out += write(e, describing);
      }
      return out + "]";
    }
    case plist::Kind::Dictionary: {
      std::string out = "{";
      for (const auto& [key, value] : *v.asDictionary()) {
        if (out.size() > 1) out += ",";
        out += "k" + hex(key) + ":" + write(value, describing);
      }
      return out + "}";
    }
  }
  return "?";
}

}  // namespace

std::string describe(const plist::Value& value) { return write(value, true); }
std::string encode(const plist::Value& value) { return write(value, false); }

std::vector<std::string> ask_python(const std::vector<std::string>& requests) {
  tessaloom::testing::TempDir dir;
  {
    // The inner scope closes the file, and so flushes it, before the command reads it.
    std::ofstream input(dir / "requests");
    for (const std::string& r : requests) input << r << '\n';
  }
  // With -I and -S the interpreter ignores Python environment variables and does not load the site
  // module, so local set-up cannot alter the answers.
  const std::string command = "/usr/bin/python3.11 -I -S " BRIDGE_COMMON_TEST_SOURCE_DIR "/python/plist_oracle.py < " +
                              (dir / "requests").string() + " > " + (dir / "answers").string();
  const int status = std::system(command.c_str());
  EXPECT_EQ(status, 0) << command;
  std::ifstream output(dir / "answers");
  std::vector<std::string> answers;
  for (std::string line; std::getline(output, line);) answers.push_back(line);
  EXPECT_EQ(answers.size(), requests.size());
  // The checks above do not stop the function. Callers index answers by request, so a short reply
  // is filled up with empty strings, and surplus lines are dropped.
  answers.resize(requests.size());
  return answers;
}

}  // namespace tessaloom::common::testing
