// The device identifier on standard input: what the application writes is read back,
// and what no identifier can be is refused.
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "DeviceBridge/customization/identifier_input.h"
#include "DeviceBridge/customization/read_failure.h"
#include "test-support/ThrownError.h"

namespace tessaloom::customization {
namespace {

using testing::thrownError;

// The read end of a pipe that holds `bytes` and then ends.
int pipeHolding(const std::string& bytes) {
  int ends[2];
  if (::pipe(ends) != 0) throw std::runtime_error("pipe");
  EXPECT_EQ(::write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(ends[1]);
  return ends[0];
}

std::string readFrom(const std::string& bytes) {
  int fd = pipeHolding(bytes);
  try {
    std::string identifier = read_device_identifier(fd);
    ::close(fd);
    return identifier;
  } catch (...) {
    ::close(fd);
    throw;
  }
}

TEST(ReadDeviceIdentifier, ReadsTheTextTrimmedOfAsciiWhiteSpace) {
  const std::pair<std::string, std::string> cases[] = {
      {"00008110-000A1B2C3D4E5F60", "00008110-000A1B2C3D4E5F60"},
      {" \t00008110-000A1B2C3D4E5F60\r\n", "00008110-000A1B2C3D4E5F60"},
      {"", ""},
      {" \n", ""},
      // Only ASCII white space goes: a no-break space stays for the form check to refuse.
      {"\xc2\xa0id", "\xc2\xa0id"},
      {std::string(IDENTIFIER_INPUT_MAXIMUM_BYTES, 'a'), std::string(IDENTIFIER_INPUT_MAXIMUM_BYTES, 'a')},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(readFrom(input), expected) << input;
  }
}

TEST(ReadDeviceIdentifier, RefusesWhatNoIdentifierCanBe) {
  const std::pair<const char*, std::string> cases[] = {
      {"over the bound", std::string(IDENTIFIER_INPUT_MAXIMUM_BYTES + 1, 'a')},
      {"not UTF-8", "00008110-000A1B2C3D4E5F6\xff"},
      {"truncated UTF-8", "id\xc3"},
  };
  for (const auto& c : cases) {
    std::optional<ProbeError> error = thrownError<ProbeError>([&] { readFrom(c.second); });
    ASSERT_TRUE(error) << c.first;
    EXPECT_STREQ(error->what(), "explicit device required") << c.first;
  }
  EXPECT_TRUE(thrownError<ProbeError>([] { read_device_identifier(-1); }));
}

}  // namespace
}  // namespace tessaloom::customization
