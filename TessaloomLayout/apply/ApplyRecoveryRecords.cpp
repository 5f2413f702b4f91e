/*
 * Extracts from a write scope the widget ids and folder bindings that makeVerifiedDraftBaseline
 * stores.
 */
#include "TessaloomLayout/apply/ApplyRecoveryRecords.h"

#include "TessaloomLayout/model/ApplyRecoveryError.h"

namespace tessaloom::apply {

std::set<std::string> WriteScope::fixedWidgetIDs() const {
  std::set<std::string> ids;
  if (const auto* p = proposal()) {
    for (const auto& location : p->fixedWidgetLocations) ids.insert(location.widgetID);
  }
  return ids;
}

std::optional<std::map<std::string, std::string>> WriteScope::folderUUIDBindings() const {
  const auto* p = proposal();
  // A returned map thus has at least one entry; nullopt stands for no bindings.
  if (!p || p->fixedFolderLocations.empty()) return std::nullopt;
  std::map<std::string, std::string> bindings;
  for (const auto& location : p->fixedFolderLocations) {
    // emplace keeps the first entry: f1 to A twice passes, while f1 to A and then to B throws.
    const auto [it, inserted] = bindings.emplace(location.localFolderID, location.uniqueIdentifier);
    // One local folder bound to two identities cannot say which one the phone keeps.
    if (!inserted && it->second != location.uniqueIdentifier) throw model::ApplyRecoveryError::invalidState();
  }
  return bindings;
}

}  // namespace tessaloom::apply
