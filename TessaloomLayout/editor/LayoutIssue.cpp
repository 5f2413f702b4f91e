/*
 * Builds the validator's findings and turns issue codes and organization modes into text. Each
 * factory starts from a blank issue made by `of` and fills in only the payload fields its case
 * uses, mostly through the four helpers in the unnamed namespace. Strings and items are taken by
 * value and moved into the issue, which then owns its payload. The text functions stand apart from
 * this and share no state with it.
 */
#include "TessaloomLayout/editor/LayoutIssue.h"

#include <utility>

namespace tessaloom::editor {

using namespace model;

// Any mode other than totalEfficiency yields "preserveMyOrganization", so a new mode needs its own
// branch here and in organizationModeFromRaw to survive a round trip.
const char* rawValue(OrganizationMode mode) {
  return mode == OrganizationMode::totalEfficiency ? "totalEfficiency" : "preserveMyOrganization";
}

// The match is exact and case-sensitive: "TotalEfficiency" or an empty text gives nullopt, leaving
// the caller to choose a fallback.
std::optional<OrganizationMode> organizationModeFromRaw(std::string_view raw) {
  if (raw == "totalEfficiency") return OrganizationMode::totalEfficiency;
  if (raw == "preserveMyOrganization") return OrganizationMode::preserveMyOrganization;
  return std::nullopt;
}

namespace {

using Code = LayoutIssue::Code;

LayoutIssue withKindID(Code code, std::string kind, std::string id) {
  LayoutIssue i = LayoutIssue::of(code);
  i.kind = std::move(kind);
  i.id = std::move(id);
  return i;
}

LayoutIssue withItem(Code code, Item item) {
  LayoutIssue i = LayoutIssue::of(code);
  i.item = std::move(item);
  return i;
}

LayoutIssue withPage(Code code, std::string page) {
  LayoutIssue i = LayoutIssue::of(code);
  i.page = std::move(page);
  return i;
}

// Builds on withItem, so `item` is the first or only item; overlap adds its other one afterwards.
LayoutIssue withPageItem(Code code, std::string page, Item item) {
  LayoutIssue i = withItem(code, std::move(item));
  i.page = std::move(page);
  return i;
}

}  // namespace

// Fields left alone keep their empty or zero defaults. Equality compares every field, so a stray
// value in an unused one would make two equal findings differ.
LayoutIssue LayoutIssue::of(Code code) {
  LayoutIssue i;
  i.code = code;
  return i;
}

// The id may itself be empty, since the validator reports blank ids through this case.
LayoutIssue LayoutIssue::invalidIdentifier(std::string kind, std::string id) {
  return withKindID(Code::invalidIdentifier, std::move(kind), std::move(id));
}
LayoutIssue LayoutIssue::duplicateIdentifier(std::string kind, std::string id) {
  return withKindID(Code::duplicateIdentifier, std::move(kind), std::move(id));
}
LayoutIssue LayoutIssue::missingDefinition(Item item) { return withItem(Code::missingDefinition, std::move(item)); }
// The validator reports any count but 1: 0 for a defined item placed nowhere, 2 for one placed
// twice.
LayoutIssue LayoutIssue::occurrenceCount(Item item, int64_t count) {
  LayoutIssue i = withItem(Code::occurrenceCount, std::move(item));
  i.count = count;
  return i;
}
LayoutIssue LayoutIssue::invalidGeometry(std::string page, Item item) {
  return withPageItem(Code::invalidGeometry, std::move(page), std::move(item));
}
LayoutIssue LayoutIssue::invalidWidgetAnchor(std::string page, Item item) {
  return withPageItem(Code::invalidWidgetAnchor, std::move(page), std::move(item));
}
// `maximum` is the limit that was exceeded, not the number of pages the folder has.
LayoutIssue LayoutIssue::folderPageLimitExceeded(std::string folderID, int64_t maximum) {
  LayoutIssue i = of(Code::folderPageLimitExceeded);
  i.folderID = std::move(folderID);
  i.maximum = maximum;
  return i;
}
LayoutIssue LayoutIssue::nonUnitGeometry(std::string page, Item item) {
  return withPageItem(Code::nonUnitGeometry, std::move(page), std::move(item));
}
// The order of the items counts in comparisons: overlap of A and B is not equal to overlap of B
// and A. The validator passes the earlier placement first.
LayoutIssue LayoutIssue::overlap(std::string page, Item first, Item second) {
  LayoutIssue i = withPageItem(Code::overlap, std::move(page), std::move(first));
  i.second = std::move(second);
  return i;
}
LayoutIssue LayoutIssue::unsupportedContainer(Item item, std::string container) {
  LayoutIssue i = withItem(Code::unsupportedContainer, std::move(item));
  i.container = std::move(container);
  return i;
}
LayoutIssue LayoutIssue::preservedPageStateChanged(std::string page) {
  return withPage(Code::preservedPageStateChanged, std::move(page));
}
LayoutIssue LayoutIssue::preservedPageRemoved(std::string page) {
  return withPage(Code::preservedPageRemoved, std::move(page));
}
LayoutIssue LayoutIssue::newHiddenPage(std::string page) { return withPage(Code::newHiddenPage, std::move(page)); }
LayoutIssue LayoutIssue::preservedPlacementChanged(Item item) {
  return withItem(Code::preservedPlacementChanged, std::move(item));
}
LayoutIssue LayoutIssue::hiddenPageContentsChanged(std::string page) {
  return withPage(Code::hiddenPageContentsChanged, std::move(page));
}
LayoutIssue LayoutIssue::unresolvedPageChanged(std::string page) {
  return withPage(Code::unresolvedPageChanged, std::move(page));
}
// `kind` stays empty here, unlike in the identifier issues that also use `id`.
LayoutIssue LayoutIssue::invalidBankedWidgetState(std::string widgetID) {
  LayoutIssue i = of(Code::invalidBankedWidgetState);
  i.id = std::move(widgetID);
  return i;
}
LayoutIssue LayoutIssue::invalidDraftOrigin(Item item) { return withItem(Code::invalidDraftOrigin, std::move(item)); }

// The table is indexed by the enumerator's value, so its order must match LayoutIssue::Code:
// overlap is 8 and picks the ninth name. A code inserted in the enum needs its name at the same
// position, or every later code reports its neighbour's name; the array takes its size from the
// list, so a missing entry still compiles.
const char* caseName(LayoutIssue::Code code) {
  static const char* const kNames[] = {
      "invalidIdentifier",
      "duplicateIdentifier",
      "missingDefinition",
      "occurrenceCount",
      "invalidGeometry",
      "invalidWidgetAnchor",
      "folderPageLimitExceeded",
      "nonUnitGeometry",
      "overlap",
      "unsupportedContainer",
      "preservedPageStateChanged",
      "preservedPageRemoved",
      "newHiddenPage",
      "preservedPlacementChanged",
      "hiddenPageContentsChanged",
      "unresolvedPageChanged",
      "invalidBankedWidgetState",
      "invalidDraftOrigin",
      "invalidGrid",
      "invalidDockCapacity",
      "dockOverflow",
      "bankNotEmpty",
      "invalidBaseline",
      "appDefinitionsChanged",
      "folderDefinitionsChanged",
      "widgetDefinitionsChanged",
      "unknownDefinitionsChanged",
      "dockChanged",
      "preservedLayoutStateChanged",
      "pageGroupsChanged",
      "acquisitionChanged",
      "acquisitionInsufficientForAutomaticLayout",
  };
  // The index is not range-checked, so `code` must be a declared enumerator. The returned literal
  // lives as long as the program and is not to be freed.
  return kNames[static_cast<size_t>(code)];
}

}  // namespace tessaloom::editor
