// Feeds arbitrary bytes, read as JSON under the agent protocol's bounds, to the working
// layout parser against a fixed small baseline: once as sent, and, when it is an object,
// once laid over the baseline's own agent layout object, so that single members reach the
// deeper checks. A refusal is an answer; anything else must be a layout that validates.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "TessaloomApp/agent/projections/AgentDataProjectionError.h"
#include "TessaloomApp/agent/projections/AgentLayoutParsing.h"
#include "TessaloomApp/agent/projections/AgentLayoutView.h"
#include "TessaloomLayout/editor/LayoutValidator.h"

using namespace tessaloom;
using namespace tessaloom::agent;

namespace {

model::Placement placed(model::Item item, int64_t column, int64_t row) {
  return {std::move(item), {column, row, 1, 1}, model::PlacementOrigin::supplied};
}

// Two pages (the second hidden and named), a folder, a Dock entry and a free app in the
// App Bank.
const model::Layout& baseline() {
  static const model::Layout layout = [] {
    std::vector<model::App> apps;
    for (const char* id : {"a", "b", "c", "d", "e", "g"}) apps.push_back({id, std::nullopt, std::nullopt, {}});
    model::Folder folder{"f", "Tools", {{"d", std::nullopt}}, {}};
    std::vector<model::Page> pages = {
        model::Page("p1", model::PageVisibility::visible,
                    {placed(model::Item::app("a"), 0, 0), placed(model::Item::folder("f"), 1, 0)}, model::Bytes{}),
        model::Page("p2", model::PageVisibility::hidden, {placed(model::Item::app("c"), 0, 0)}, model::Bytes{})};
    pages[1].customName = "Work";
    return model::Layout({4, 6}, 4, std::move(apps), {folder}, {}, {}, std::move(pages), {model::Item::app("e")},
                         {model::Item::app("b"), model::Item::app("g")}, model::Bytes{}, std::nullopt);
  }();
  return layout;
}

void check(const JSONValue& value) {
  try {
    const model::Layout parsed = parseAgentWorkingLayout(value, baseline());
    if (!editor::LayoutValidator::issues(parsed, editor::ValidationStage::editing).empty()) {
      std::fprintf(stderr, "the parser returned a layout that does not validate\n");
      std::abort();
    }
  } catch (const AgentDataProjectionError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const JSONValue baselineObject = [] {
    // An invalid baseline would stop every input at the first check.
    if (!editor::LayoutValidator::issues(baseline(), editor::ValidationStage::editing).empty()) {
      std::fprintf(stderr, "the fuzz baseline does not validate\n");
      std::abort();
    }
    return layoutJSON(baseline());
  }();
  JSONValue value;
  try {
    value = JSONValue::parse(std::string_view(reinterpret_cast<const char*>(data), size),
                             AgentProtocolLimits::maxNestingDepth);
  } catch (const JSONDecodeError&) {
    return 0;
  }
  check(value);
  if (const JSONObject* members = value.objectValue()) {
    JSONObject overlaid = *baselineObject.objectValue();
    for (const auto& [key, member] : *members) overlaid.insert_or_assign(key, member);
    check(overlaid);
  }
  return 0;
}
