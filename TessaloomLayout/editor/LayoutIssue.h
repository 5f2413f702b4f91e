// What the layout validator reports, and the arguments by which each caller says what
// it checks: the stage a layout is at and the operation that produced it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomLayout/model/LayoutElements.h"

namespace tessaloom::editor {

enum class ValidationStage {
  editing,           // the App Bank may hold items
  completeProposal,  // offered as finished: the App Bank must be empty
};

enum class OrganizationMode { totalEfficiency, preserveMyOrganization };

const char* rawValue(OrganizationMode mode);
std::optional<OrganizationMode> organizationModeFromRaw(std::string_view raw);

// What produced a candidate layout: the optimiser in a mode, or hand edits.
struct LayoutOperation {
  enum class Kind { manual, automatic };
  Kind kind = Kind::manual;
  OrganizationMode mode = OrganizationMode::totalEfficiency;  // meaningful for automatic only

  static LayoutOperation manual() { return {Kind::manual, OrganizationMode::totalEfficiency}; }
  static LayoutOperation automatic(OrganizationMode mode) { return {Kind::automatic, mode}; }
  bool isAutomatic() const { return kind == Kind::automatic; }
  bool operator==(const LayoutOperation& o) const { return kind == o.kind && (kind == Kind::manual || mode == o.mode); }
};

// One finding of the validator. The case is `code`; the payload sits in the fields
// named for its labels, the others stay empty:
//   invalidIdentifier, duplicateIdentifier        kind, id
//   missingDefinition, preservedPlacementChanged,
//   invalidDraftOrigin                            item
//   occurrenceCount                               item, count
//   invalidGeometry, invalidWidgetAnchor,
//   nonUnitGeometry                               page, item
//   folderPageLimitExceeded                       folderID, maximum
//   overlap                                       page, item (first), second
//   unsupportedContainer                          item, container
//   preservedPageStateChanged, preservedPageRemoved, newHiddenPage,
//   hiddenPageContentsChanged, unresolvedPageChanged   page
//   invalidBankedWidgetState                      id (the widget id)
//   the rest                                      nothing
struct LayoutIssue {
  enum class Code {
    invalidIdentifier,
    duplicateIdentifier,
    missingDefinition,
    occurrenceCount,
    invalidGeometry,
    invalidWidgetAnchor,
    folderPageLimitExceeded,
    nonUnitGeometry,
    overlap,
    unsupportedContainer,
    preservedPageStateChanged,
    preservedPageRemoved,
    newHiddenPage,
    preservedPlacementChanged,
    hiddenPageContentsChanged,
    unresolvedPageChanged,
    invalidBankedWidgetState,
    invalidDraftOrigin,
    invalidGrid,
    invalidDockCapacity,
    dockOverflow,
    bankNotEmpty,
    invalidBaseline,
    appDefinitionsChanged,
    folderDefinitionsChanged,
    widgetDefinitionsChanged,
    unknownDefinitionsChanged,
    dockChanged,
    preservedLayoutStateChanged,
    pageGroupsChanged,
    acquisitionChanged,
    acquisitionInsufficientForAutomaticLayout,
  };

  Code code = Code::invalidGrid;
  std::string kind;
  std::string id;
  std::string page;
  std::string folderID;
  std::string container;
  std::optional<model::Item> item;
  std::optional<model::Item> second;
  int64_t count = 0;
  int64_t maximum = 0;

  // The `kind` texts of the identifier issues and the `container` texts.
  static constexpr const char* kKindApp = "app";
  static constexpr const char* kKindFolder = "folder";
  static constexpr const char* kKindWidget = "widget";
  static constexpr const char* kKindUnknown = "unknown";
  static constexpr const char* kKindPage = "page";
  static constexpr const char* kContainerUnresolved = "unresolved";
  static constexpr const char* kContainerDock = "dock";

  static LayoutIssue invalidIdentifier(std::string kind, std::string id);
  static LayoutIssue duplicateIdentifier(std::string kind, std::string id);
  static LayoutIssue missingDefinition(model::Item item);
  static LayoutIssue occurrenceCount(model::Item item, int64_t count);
  static LayoutIssue invalidGeometry(std::string page, model::Item item);
  static LayoutIssue invalidWidgetAnchor(std::string page, model::Item item);
  static LayoutIssue folderPageLimitExceeded(std::string folderID, int64_t maximum);
  static LayoutIssue nonUnitGeometry(std::string page, model::Item item);
  static LayoutIssue overlap(std::string page, model::Item first, model::Item second);
  static LayoutIssue unsupportedContainer(model::Item item, std::string container);
  static LayoutIssue preservedPageStateChanged(std::string page);
  static LayoutIssue preservedPageRemoved(std::string page);
  static LayoutIssue newHiddenPage(std::string page);
  static LayoutIssue preservedPlacementChanged(model::Item item);
  static LayoutIssue hiddenPageContentsChanged(std::string page);
  static LayoutIssue unresolvedPageChanged(std::string page);
  static LayoutIssue invalidBankedWidgetState(std::string widgetID);
  static LayoutIssue invalidDraftOrigin(model::Item item);
  // A case without payload.
  static LayoutIssue of(Code code);

  bool operator==(const LayoutIssue&) const = default;
};

// The case name, as agent replies report it ("invalidIdentifier", ...).
const char* caseName(LayoutIssue::Code code);

using LayoutIssues = std::vector<LayoutIssue>;

}  // namespace tessaloom::editor
