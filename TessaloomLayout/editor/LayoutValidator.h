// The one gate every layout passes before the system trusts it. It never changes a
// layout and never throws: it returns everything that is wrong, in a fixed order, and
// an empty list means the layout is acceptable.
#pragma once

#include <set>
#include <string>

#include "TessaloomLayout/editor/LayoutIssue.h"
#include "TessaloomLayout/model/Layout.h"

namespace tessaloom::editor::LayoutValidator {

// The structural validation of one layout by itself.
LayoutIssues validateStructure(const model::Layout& layout, ValidationStage stage);
// The same, under the name the agent tools use.
inline LayoutIssues issues(const model::Layout& layout, ValidationStage stage) {
  return validateStructure(layout, stage);
}

// The structural validation of `candidate` at `stage`, for a caller that knows
// `validBaseline` has no structural issue at `editing` and derived the candidate from
// it: the same list as validateStructure, found by looking only at what differs (the
// parts the two layouts share cannot hold an issue).
LayoutIssues validateStructureOfChange(const model::Layout& candidate, ValidationStage stage,
                                       const model::Layout& validBaseline);

// `validate` of a manual edit at `editing` against a baseline the caller knows has no
// structural issue at `editing`; the same list, with the structural part found by
// validateStructureOfChange.
LayoutIssues validateEdit(const model::Layout& candidate, const model::Layout& validBaseline,
                          bool allowsFolderDefinitionChanges);

// Whether `candidate` is an acceptable successor of `baseline`: both structurally valid
// at their stages, and nothing changed that the operation may not change.
LayoutIssues validate(const model::Layout& candidate, const model::Layout& baseline, const LayoutOperation& operation,
                      ValidationStage candidateStage, ValidationStage baselineStage, bool allowsFolderDefinitionChanges,
                      const std::set<std::string>& removablePageIDs);

// The rules of `validate` that compare the two layouts, for a caller that already knows
// both pass their structural validation.
LayoutIssues validateAgainstBaseline(const model::Layout& candidate, const model::Layout& baseline,
                                     const LayoutOperation& operation, bool allowsFolderDefinitionChanges,
                                     const std::set<std::string>& removablePageIDs);

// `validate` against a finished baseline with folder definitions fixed and no page
// removable; what the agent tools check a proposal with.
LayoutIssues validateProposal(const model::Layout& candidate, const model::Layout& baseline,
                              const LayoutOperation& operation, ValidationStage candidateStage);

}  // namespace tessaloom::editor::LayoutValidator
