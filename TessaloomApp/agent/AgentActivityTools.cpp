// The agent tools that manage the app-usage activity the optimiser and the swipe estimates
// use (sync from the phone, choose the scored source, import a snapshot, clear it), and
// the all-or-nothing update of the owner's optimisation and privacy preferences.
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/agent/AgentEditRunner.h"
#include "TessaloomApp/agent/AgentPreferences.h"
#include "TessaloomApp/agent/WorkspaceAgentToolDispatcher.h"
#include "TessaloomApp/agent/projections/AgentActivityProjections.h"
#include "TessaloomApp/workspace/WorkspaceAgentBridge.h"
#include "TessaloomApp/workspace/WorkspaceAnalysis.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "agent-protocol/AgentErrorCodes.h"
#include "agent-protocol/AgentIPCError.h"

namespace tessaloom::agent {

namespace {

constexpr std::string_view kPreferencesNotSaved =
    "Tessaloom couldn\u2019t save a preference to its settings file, so that preference keeps its earlier value.";

using workspace::AgentActionError;

// A missing text becomes JSON null, so the member stays in the reply and the client can tell
// "none" from an empty string.
JSONValue optionalText(const std::optional<std::string>& text) { return text ? JSONValue(*text) : JSONValue(); }

// Starts the sync without waiting for its result. The reply describes only the moment after the
// start, so the activity itself has to be read later.
JSONValue syncActivity(WorkspaceAgentToolDispatcher& tools, const JSONValue&) {
  workspace::WorkspaceModel& model = tools.model();
  if (!model.analysis().canSyncPhoneData()) throw AgentActionError(AgentActionError::Case::unsupported);
  model.analysis().syncPhoneData();
  // The flag is read back from the model after the call, so a sync that did not get going is
  // answered with started false instead of an assumed true.
  return JSONValue(JSONObject{{"started", JSONValue(model.analysis().isPhoneSyncActive())}});
}

// Whether a loaded source, or without a snapshot a source the phone sync listed, has `id`.
bool isCandidateSource(const workspace::WorkspaceModel& model, const std::string& id) {
  // A loaded snapshot takes precedence: while there is one, the sources listed by the sync are not
  // consulted. With neither, the list searched is whatever the sync last published, and an empty
  // one makes the id unknown.
  const auto& snapshot = model.analysis().phoneActivitySnapshot.get();
  const auto& sources = snapshot ? snapshot->sources : model.analysis().phoneSyncSources.get();
  for (const auto& source : sources) {
    if (source.id == id) return true;
  }
  return false;
}

// A null sourceID drops the selection. Otherwise the id must name a candidate source, and the
// phase of the phone sync decides which model call receives it.
JSONValue selectActivitySource(WorkspaceAgentToolDispatcher& tools, const JSONValue& arguments) {
  workspace::WorkspaceModel& model = tools.model();
  const JSONValue& sourceID = arguments.member("sourceID");
  if (sourceID.isNull()) {
    model.analysis().selectActivitySource(std::nullopt);
  } else {
    const std::string& id = requiredString(arguments, "sourceID");
    if (!isCandidateSource(model, id)) throw AgentActionError(AgentActionError::Case::invalid);
    // While a sync is waiting for a source, the id is the answer to that question and goes to the
    // sync. In the other phases it only changes which source is selected. The id was checked
    // above, so neither call sees an unknown one.
    if (model.analysis().phoneSyncPhase.get() == workspace::PhoneSyncPhase::choosingSource) {
      model.analysis().choosePhoneSyncSource(id);
    } else {
      model.analysis().selectActivitySource(id);
    }
  }
  // The members are read back from the model after the change, so the reply shows the selection
  // actually in force and not the id that was asked for. The loading member is true while a phone
  // sync is active, for example after the choice above let it carry on.
  return JSONValue(JSONObject{
      {"selectedSourceID", optionalText(model.analysis().selectedActivitySourceID.get())},
      {"loading", JSONValue(model.analysis().isPhoneSyncActive())},
      {"message", optionalText(model.analysis().activityImportMessage.get())},
  });
}

// A snapshot that does not decode or validate throws an error the dispatcher answers as
// ACTION_REFUSED; the loaded activity stays.
JSONValue importActivity(WorkspaceAgentToolDispatcher& tools, const JSONValue& arguments) {
  workspace::WorkspaceModel& model = tools.model();
  // The decoder reads JSON text, so the already parsed member is written out again first. Decoding
  // finishes before importActivitySnapshot is entered, which is why a decoding error cannot leave
  // a half-imported snapshot.
  const std::string text = arguments.member("snapshot").encode(JSONWriteOptions{});
  model.analysis().importActivitySnapshot(activity::PhoneActivitySnapshot::decode(std::string_view(text)));
  const auto& snapshot = model.analysis().phoneActivitySnapshot.get();
  // The sources come from the snapshot the model now holds, not from the argument. The null
  // pointer stands for no loaded snapshot.
  return activitySourcesJSON(snapshot ? &*snapshot : nullptr);
}

JSONValue clearActivity(WorkspaceAgentToolDispatcher& tools, const JSONValue&) {
  workspace::WorkspaceModel& model = tools.model();
  model.analysis().clearPhoneActivity();
  // The answer is checked against the model: cleared is true only when no snapshot is left after
  // the call.
  return JSONValue(JSONObject{{"cleared", JSONValue(!model.analysis().phoneActivitySnapshot.get().has_value())}});
}

// Checks every member first and applies only when all pass, so a refusal changes nothing.
JSONValue updatePreferences(WorkspaceAgentToolDispatcher& tools, const JSONValue& arguments) {
  workspace::WorkspaceModel& model = tools.model();
  const JSONObject* preferences = arguments.member("preferences").objectValue();
  // Only an object is accepted. An empty one passes, changes no setting, and is answered with the
  // current preferences.
  if (preferences == nullptr) throw AgentActionError(AgentActionError::Case::invalid);

  // Accepted values are parked here until the loop has seen the whole object. For example, a valid
  // placement together with an unknown key throws in the loop, and the placement has not been
  // applied yet. Empty optionals mean that the request did not mention the preference.
  std::optional<editor::OrganizationMode> mode;
  std::optional<optimizer::PlacementPreference> placement;
  std::vector<std::pair<std::string, bool>> switches;
  // Without an analytics object this is false, so a request to turn sharing on is then refused as
  // well.
  const bool consent = model.productAnalytics() && model.productAnalytics()->hasConsent();
  for (const auto& [key, value] : *preferences) {
    if (key == "organizationMode") {
      mode = parseOrganizationMode(value.stringValue());
      if (!mode) throw AgentActionError(AgentActionError::Case::invalid);
      continue;
    }
    if (key == "placement") {
      placement = parsePlacement(value.stringValue());
      if (!placement) throw AgentActionError(AgentActionError::Case::invalid);
      continue;
    }
    // The two word-valued preferences have been handled above, so whatever remains must be a
    // boolean, whether or not its name is known.
    const std::optional<bool> flag = value.boolValue();
    if (!flag) throw AgentActionError(AgentActionError::Case::invalid);
    // Turning sharing off is accepted, and so is turning it on when consent already exists, as
    // that only repeats the present state. This refusal is returned with its own wording instead
    // of thrown, and its claim that nothing changed holds because no setter has run yet.
    if (key == "shareAnonymousUsageAnalytics" && *flag && !consent) {
      return makeAgentError(AgentErrorCode::kInvalidArguments,
                            "Agents can turn anonymous usage analytics off but cannot turn them on; the owner enables "
                            "sharing in Tessaloom Settings. No preference changed.",
                            false, "Call get_workspace and use its current identifiers and revision.");
    }
    // This list and the chain in the applying loop belong together: the last branch there takes
    // any key it does not name to be the analytics switch. A new switch needs an entry here and a
    // branch of its own there.
    if (key != "keepDockAppsUnchanged" && key != "pageOrderMinimizesSwipes" && key != "showOptimizationPanel" &&
        key != "shareAnonymousUsageAnalytics") {
      throw AgentActionError(AgentActionError::Case::invalid);
    }
    switches.emplace_back(key, *flag);
  }

  // From here on changes are made. The mode and the placement go straight to the analysis and do
  // not pass through storeBool, so they never count towards the unsaved answer.
  if (mode) model.analysis().setOrganizationMode(*mode);
  if (placement) model.analysis().setPlacementPreference(*placement);
  workspace::WorkspacePreferenceValues* store = model.preferencesStore();
  // A switch is saved first and takes effect only when the save held: a settings file that
  // cannot be written keeps the earlier value (the owner is told in the window).
  bool unsaved = false;
  const auto storeBool = [&](std::string_view key, bool flag) {
    // With no settings store the switch counts as held, so it still takes effect in the running
    // model and no error is reported.
    if (store == nullptr) return true;
    store->setBool(std::string(key), flag);
    // Reading the value back is how a failed save is noticed. With false stored and true
    // requested, a store that could not write still answers false, so the caller skips the setter.
    const bool saved = store->boolValue(std::string(key)) == flag;
    // The flag accumulates, so a later switch that saves does not hide an earlier one that did
    // not.
    unsaved = unsaved || !saved;
    return saved;
  };
  // A switch that cannot be saved does not stop the loop; the ones after it are still tried.
  for (const auto& [key, flag] : switches) {
    if (key == "keepDockAppsUnchanged") {
      if (storeBool(AgentPreferenceKeys::keepDockAppsUnchanged, flag)) model.analysis().setKeepDockAppsUnchanged(flag);
    } else if (key == "pageOrderMinimizesSwipes") {
      if (storeBool(AgentPreferenceKeys::pageOrderMinimizesSwipes, flag))
        model.analysis().setPageOrderMinimizesSwipes(flag);
    } else if (key == "showOptimizationPanel") {
      // The result is not needed here because this switch has no setter to call afterwards. A
      // failed save is still recorded in unsaved.
      storeBool(AgentPreferenceKeys::showOptimizationPanel, flag);
    } else if (model.productAnalytics()) {
      // Consent is set through the analytics object, not through storeBool. The check in the first
      // loop guarantees that a true value arrives here only if consent had already been given.
      model.productAnalytics()->setConsent(flag);
    }
  }
  // The bridge is told before the unsaved check, because other preferences of the same request may
  // have changed even when one could not be saved.
  model.agentBridge().notePreferencesUpdated();
  // This error does not undo anything: the mode, the placement and the switches that were saved
  // stay in force. Repeating the whole request is harmless, as it sets the same values again.
  if (unsaved) {
    return makeAgentError(AgentErrorCode::kPreferencesNotSaved, std::string(kPreferencesNotSaved), true,
                          "Ask the owner to free disk space or make Tessaloom's settings folder writable, then call "
                          "update_preferences again.");
  }
  return preferencesJSON(model);
}

}  // namespace

// The bodies are ordinary functions that finish in one go; immediateTool wraps them in the
// coroutine form the table expects.
void addActivityTools(AgentToolTable& table) {
  table.add("sync_activity", immediateTool<syncActivity>);
  table.add("select_activity_source", immediateTool<selectActivitySource>);
  table.add("import_activity", immediateTool<importActivity>);
  table.add("clear_activity", immediateTool<clearActivity>);
  table.add("update_preferences", immediateTool<updatePreferences>);
}

}  // namespace tessaloom::agent
