/*
 * Builds property list values for Home Screen states and metrics, then encodes them as bytes.
 * Records go into page arrays, which iconState sets behind the Dock in one root array, and that
 * root goes to one of the encoders. The builders don't check identifiers, counts or grid values,
 * so a test can also make states that a reader should refuse.
 */
#include "test-support/SpringBoardFixtures.h"

#include <stdexcept>

#include "platform/plist/PlistCodec.h"

namespace tessaloom::testing::springboard {

using plist::Array;
using plist::Dictionary;
using plist::Value;

Dictionary app(const std::string& displayIdentifier, const std::string& displayName) {
  return Dictionary{
      {"displayIdentifier", Value(displayIdentifier)},
      {"bundleIdentifier", Value(displayIdentifier)},
      {"displayName", Value(displayName)},
  };
}

Dictionary widget(const std::optional<std::string>& gridSize) {
  Dictionary record{{"iconType", Value("custom")}};
  // Without a size the key is absent from the record, not present with empty text.
  if (gridSize) record.set("gridSize", Value(*gridSize));
  return record;
}

Dictionary folder(const std::vector<Array>& pages, const std::optional<std::string>& displayName) {
  Array iconLists;
  for (const Array& page : pages) iconLists.push_back(Value(page));
  Dictionary record{{"listType", Value("folder")}};
  if (displayName) record.set("displayName", Value(*displayName));
  record.set("iconLists", Value(std::move(iconLists)));
  return record;
}

Value iconState(const Array& dock, const std::vector<Array>& pages) {
  Array root{Value(dock)};
  for (const Array& page : pages) root.push_back(Value(page));
  return Value(std::move(root));
}

Dictionary metrics(int64_t columns, int64_t rows, int64_t dockMax, std::optional<int64_t> folderColumns,
                   std::optional<int64_t> folderRows) {
  Dictionary record{
      {"homeScreenIconColumns", Value::integer(columns)},
      {"homeScreenIconRows", Value::integer(rows)},
      {"homeScreenIconDockMaxCount", Value::integer(dockMax)},
  };
  if (folderColumns) record.set("homeScreenIconFolderColumns", Value::integer(*folderColumns));
  if (folderRows) record.set("homeScreenIconFolderRows", Value::integer(*folderRows));
  return record;
}

std::vector<uint8_t> binary(const Value& value) { return plist::writeBinary(value); }

std::vector<uint8_t> xml(const Value& value) { return plist::writeXml(value); }

std::vector<uint8_t> xmlOfSize(const Value& value, size_t size) {
  std::vector<uint8_t> bytes = plist::writeXml(value);
  // Checked before the resize, which would otherwise cut off the end of the document. An equal
  // size passes and adds nothing.
  if (bytes.size() > size) throw std::invalid_argument("xmlOfSize: the value alone is larger");
  bytes.resize(size, ' ');
  return bytes;
}

Value nested(size_t levels) {
  Value value(false);
  // Each round wraps the value so far in a one-element array, so the value grows from the inside
  // out: levels 2 gives [false], then [[false]].
  for (size_t i = 0; i < levels; ++i) value = Value(Array{std::move(value)});
  return value;
}

}  // namespace tessaloom::testing::springboard
