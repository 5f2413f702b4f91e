// The interpreter's UUID parsing against `uuid.UUID` itself on a table of written forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DeviceBridge/common/python_uuid.h"
#include "PythonOracle.h"

namespace tessaloom::common {
namespace {

using testing::ask_python;
using testing::hex;

constexpr const char* kLower = "e621e1f8-c36c-495a-93fc-0c247a3e6e5f";
constexpr const char* kDigits = "e621e1f8c36c495a93fc0c247a3e6e5f";

std::vector<std::string> written_forms() {
  const std::string digits = kDigits;
  return {
      kLower,
      "E621E1F8-C36C-495A-93FC-0C247A3E6E5F",
      "e621e1f8-c36c-495a-93fc-0c247a3e6e5F",
      digits,
      "{" + std::string(kLower) + "}",
      "{{{" + digits + "}",
      "}" + digits + "{",
      "urn:uuid:" + std::string(kLower),
      "uuid:" + digits,
      "urn:" + digits,
      "uurn:uid:" + digits,           // "urn:" goes first, leaving "uuid:"
      "urn:uuid:urn:uuid:" + digits,  // every occurrence goes
      "URN:UUID:" + digits,           // case matters
      "{urn:uuid:" + digits + "}",
      "e-6-2-1" + digits.substr(4) + "---",  // hyphens anywhere
      "-{" + digits + "}",                   // braces are stripped before hyphens go
      "00000000-0000-0000-0000-000000000000",
      "ffffffff-ffff-ffff-ffff-ffffffffffff",
      "e621e1f8-c36c-495a-93fc-0c247a3e6e5",    // 35 characters
      "e621e1f8-c36c-495a-93fc-0c247a3e6e5f0",  // 37
      "g621e1f8-c36c-495a-93fc-0c247a3e6e5f",
      "",
      "{}",
      // What int(text, 16) lets through once 32 characters are left.
      "+" + digits.substr(1),
      "0x" + digits.substr(2),
      "0X" + digits.substr(2),
      "+0x" + digits.substr(3),
      "0x_" + digits.substr(3),
      "0x__" + digits.substr(4),
      "_" + digits.substr(1),
      digits.substr(1) + "_",
      "e_" + digits.substr(2),
      "e__" + digits.substr(3),
      " " + digits.substr(1),
      digits.substr(1) + "\n",
      "\t\v\f\r" + digits.substr(4),
      "\x1C" + digits.substr(1),  // white space to str.isspace, not to int()
      "e6 " + digits.substr(3),
      "\xC2\xA0" + digits.substr(1),  // NO-BREAK SPACE
      "\xE3\x80\x80" + digits.substr(2) + "\xE3\x80\x80",
      "\xD9\xA1" + digits.substr(1),          // ARABIC-INDIC DIGIT ONE
      "\xEF\xBC\x91" + digits.substr(1),      // FULLWIDTH DIGIT ONE
      "\xEF\xBC\xA1" + digits.substr(1),      // FULLWIDTH LATIN CAPITAL A: no digit
      "\xF0\x9D\x9F\x8F" + digits.substr(1),  // MATHEMATICAL BOLD DIGIT ONE
      "\xC2\xB9" + digits.substr(1),          // SUPERSCRIPT ONE: a digit, not a decimal
      "\xE2\x85\xA0" + digits.substr(1),      // ROMAN NUMERAL ONE
      "\x7F" + digits.substr(1),
      std::string(1, '\0') + digits.substr(1),
      digits.substr(1) + std::string(1, '\0'),
      "0x" + std::string(30, '_'),
      "+" + std::string(31, '0'),
      "++" + digits.substr(2),
      "0xx" + digits.substr(3),
      "\xC3\xA9" + digits.substr(1),
  };
}

TEST(PythonUuid, AgreesWithTheInterpreterOnWrittenForms) {
  const std::vector<std::string> forms = written_forms();
  std::vector<std::string> requests;
  for (const std::string& form : forms) requests.push_back("uuid " + hex(form));
  const std::vector<std::string> expected = ask_python(requests);
  for (size_t n = 0; n < forms.size(); ++n) {
    EXPECT_EQ(python_uuid_text(forms[n]).value_or("ERR"), expected[n]) << hex(forms[n]);
  }
}

TEST(PythonUuid, DecimalDigitsAreTheInterpretersOverAllCodePoints) {
  std::string ours;
  for (char32_t c = 0; c < 0x110000; ++c) {
    const int digit = python_decimal_digit(c);
    if (digit < 0) continue;
    if (!ours.empty()) ours += ",";
    ours += std::to_string(static_cast<uint32_t>(c)) + ":" + std::to_string(digit);
  }
  EXPECT_EQ(ours, ask_python({"decimals"})[0]);
}

TEST(PythonUuid, TextThatIsNotUtf8IsNeverAUuid) {
  const std::string digits = kDigits;
  for (const std::string& text : {"\xED\xA0\x80" + digits.substr(1), "\xFF" + digits.substr(1)}) {
    EXPECT_EQ(python_uuid_text(text), std::nullopt) << hex(text);
  }
}

}  // namespace
}  // namespace tessaloom::common
