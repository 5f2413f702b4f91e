// Importing the installed-app inventory: bounds, envelope, per-record classification
// against the layout, and the report.

#include "TessaloomLayout/model/InstalledAppInventory.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "platform/plist/PlistCodec.h"

namespace tessaloom::model {

namespace {

using Disposition = InstalledAppInventoryDisposition;
using ImportError = InstalledAppInventoryImportError;

// Checks an installed-app property list, compares its records with a layout and reports what
// became of each one. makeReport drives the import: it bounds and parses the input, checks the
// tree, finds the record array, builds a LayoutIndex and then takes the records in order. A record
// already known to the layout is settled by that index; the others go through classifyByType, and
// those judged candidates also yield a new App. Problems with one record end up in its review,
// while broken limits, an unusable structure or contradicting duplicates throw and give no report.
// The order of the checks matters, because the recursive encoding of records relies on the depth
// checkTree has already bounded.
struct DispositionName {
  Disposition disposition;
  const char* name;
};

// Read in both directions, by rawValue and installedAppInventoryDispositionFromRaw. A disposition
// without a row here would turn into an empty name and could not be read back.
constexpr DispositionName kDispositionNames[] = {
    {Disposition::homePresent, "homePresent"},
    {Disposition::alreadyBanked, "alreadyBanked"},
    {Disposition::candidate, "candidate"},
    {Disposition::candidateRequiresVerification, "candidateRequiresVerification"},
    {Disposition::explicitlyHidden, "explicitlyHidden"},
    {Disposition::appClip, "appClip"},
    {Disposition::placeholder, "placeholder"},
    {Disposition::systemOrInternal, "systemOrInternal"},
    {Disposition::unknownSystem, "unknownSystem"},
    {Disposition::unknownUser, "unknownUser"},
    {Disposition::unclassified, "unclassified"},
    {Disposition::malformedIdentifier, "malformedIdentifier"},
    {Disposition::existingDefinition, "existingDefinition"},
    {Disposition::identicalDuplicate, "identicalDuplicate"},
};

}  // namespace

const char* rawValue(InstalledAppInventoryDisposition disposition) {
  for (const DispositionName& entry : kDispositionNames) {
    if (entry.disposition == disposition) return entry.name;
  }
  return "";
}

// The match is exact, including case: "Candidate" gives nullopt.
std::optional<InstalledAppInventoryDisposition> installedAppInventoryDispositionFromRaw(std::string_view raw) {
  for (const DispositionName& entry : kDispositionNames) {
    if (raw == entry.name) return entry.disposition;
  }
  return std::nullopt;
}

// Copies the reviews in record order. Candidates that still need verification are not among them;
// the report lists those in requiresPlacementVerificationIDs.
std::vector<InstalledAppInventoryRecordReview> InstalledAppInventoryReport::unresolvedRecords() const {
  std::vector<InstalledAppInventoryRecordReview> unresolved;
  for (const InstalledAppInventoryRecordReview& review : records) {
    switch (review.disposition) {
      case Disposition::unknownSystem:
      case Disposition::unknownUser:
      case Disposition::unclassified:
      case Disposition::malformedIdentifier: unresolved.push_back(review); break;
      default: break;
    }
  }
  return unresolved;
}

const char* InstalledAppInventoryImportError::description(Case errorCase) noexcept {
  // Without a default label, a compiler can warn when a new case lacks its text; the return after
  // the switch serves a value outside the enumeration.
  switch (errorCase) {
    case Case::dataTooLarge: return "The installed-app inventory exceeds safe import limits.";
    case Case::malformedPropertyList: return "The installed-app inventory is malformed.";
    case Case::unsupportedEnvelope: return "The installed-app inventory has an unsupported structure.";
    case Case::excessiveTree: return "The installed-app inventory exceeds safe structure limits.";
    case Case::tooManyRecords: return "The installed-app inventory contains too many records.";
    case Case::conflictingDuplicateBundleIdentifier:
      return "The installed-app inventory contains conflicting records for one bundle identifier.";
    case Case::augmentationConflict: return "The installed-app inventory conflicts with an existing app definition.";
    case Case::foreignLayout: return "The installed-app inventory report belongs to a different captured layout.";
  }
  return "";
}

std::string_view caseName(InstalledAppInventoryImportError::Case errorCase) noexcept {
  using Case = InstalledAppInventoryImportError::Case;
  switch (errorCase) {
    case Case::dataTooLarge: return "dataTooLarge";
    case Case::malformedPropertyList: return "malformedPropertyList";
    case Case::unsupportedEnvelope: return "unsupportedEnvelope";
    case Case::excessiveTree: return "excessiveTree";
    case Case::tooManyRecords: return "tooManyRecords";
    case Case::conflictingDuplicateBundleIdentifier: return "conflictingDuplicateBundleIdentifier";
    case Case::augmentationConflict: return "augmentationConflict";
    case Case::foreignLayout: return "foreignLayout";
  }
  return "";
}

namespace InstalledAppInventory {

namespace {

// Parsing is bounded by the same limits the tree check enforces, so a hostile file is
// refused while it is read instead of after it has been built. Strings have no limit of
// their own beyond the input size.
plist::Value parseInventory(const Bytes& inventory) {
  auto limits = plist::ReadLimits::forInput(kMaxInventoryBytes, kMaxTreeValues, kMaxTreeDepth);
  limits.maxKeyBytes = kMaxKeyBytes;
  try {
    return plist::read(inventory.span(), limits);
  } catch (const plist::PlistError& error) {
    // Broken limits become excessiveTree, the same error checkTree throws, so a caller sees one
    // answer whichever of the two notices first. Other reader errors count as malformed input.
    switch (error.errorCase()) {
      case plist::PlistError::Case::TooManyValues:
      case plist::PlistError::Case::TooDeep:
      case plist::PlistError::Case::KeyTooLong: throw ImportError(ImportError::Case::excessiveTree);
      default: throw ImportError(ImportError::Case::malformedPropertyList);
    }
  }
}

// The length in front keeps neighbouring texts apart: the strings "ab", "c" encode as "s2:abs1:c"
// and "a", "bc" as "s1:as2:bc", though the joined letters are equal.
void appendLength(std::string& out, size_t length) {
  out += std::to_string(length);
  out += ':';
}

// Comparing bits avoids the rules of floating-point equality: 0.0 and -0.0 count as different (0
// and 9223372036854775808), and a NaN equals another with the same bits.
void appendBits(std::string& out, double value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  out += std::to_string(bits);
  out += ';';
}

// A byte string that two values share exactly when they hold the same content:
// dictionary entries sorted by key, every value tagged with its kind, reals and dates by
// their bits. The tree was checked beforehand, so the recursion is at most 32 deep.
void appendCanonical(std::string& out, const plist::Value& value) {
  // The kind tags keep integer 1, real 1 and true apart. A dictionary with "b" true and "a" "x"
  // encodes as "d2:1:as1:x1:bt", whichever key came first in the file.
  switch (value.kind()) {
    case plist::Kind::Dictionary: {
      const plist::Dictionary& dictionary = *value.asDictionary();
      std::vector<const plist::Dictionary::Entry*> entries;
      entries.reserve(dictionary.size());
      // Pointers are sorted instead of entries, so the possibly large values are not copied and
      // the dictionary keeps its own order.
      for (const plist::Dictionary::Entry& entry : dictionary) entries.push_back(&entry);
      std::sort(entries.begin(), entries.end(),
                [](const auto* a, const auto* b) { return text::codePointLess(a->first, b->first); });
      out += 'd';
      appendLength(out, entries.size());
      for (const plist::Dictionary::Entry* entry : entries) {
        appendLength(out, entry->first.size());
        out += entry->first;
        appendCanonical(out, entry->second);
      }
      return;
    }
    case plist::Kind::Array:
      out += 'a';
      appendLength(out, value.asArray()->size());
      for (const plist::Value& element : *value.asArray()) appendCanonical(out, element);
      return;
    case plist::Kind::Boolean: out += *value.asBoolean() ? 't' : 'f'; return;
    // The closing semicolon separates numbers in a row: 1 and 2 give "i1;i2;", which can't be read
    // as 12.
    case plist::Kind::Integer:
      out += 'i';
      out += value.asInteger()->decimal();
      out += ';';
      return;
    case plist::Kind::Real:
      out += 'r';
      appendBits(out, value.asReal()->value);
      return;
    case plist::Kind::Date:
      out += 'D';
      appendBits(out, value.asDate()->secondsSince2001);
      return;
    case plist::Kind::String:
      out += 's';
      appendLength(out, value.asString()->size());
      out += *value.asString();
      return;
    case plist::Kind::Data:
      out += 'x';
      appendLength(out, value.asData()->size());
      out.append(value.asData()->begin(), value.asData()->end());
      return;
    // Leaves the switch for the throw below; checkTree refuses this kind beforehand.
    case plist::Kind::Uid: break;
  }
  throw ImportError(ImportError::Case::malformedPropertyList);
}

// The full encoding is kept, not a hash of it, so equal strings prove equal records and no
// collision can hide a conflict.
std::string canonicalEncoding(const plist::Value& record) {
  std::string out;
  appendCanonical(out, record);
  return out;
}

// Holds a list per id because nothing here requires ids to be unique. The pointers lead into the
// Layout's own vectors, so the layout has to outlive the map and stay unchanged meanwhile. Ids
// match by text::CanonicalEqual, not by std::string equality.
template <class T>
using ByID = std::unordered_map<std::string, std::vector<const T*>, text::CanonicalHash, text::CanonicalEqual>;

ByID<Folder> foldersByID(const Layout& layout) {
  ByID<Folder> folders;
  for (const Folder& folder : layout.folders) folders[folder.id].push_back(&folder);
  return folders;
}

// An unknown folder id adds nothing, and all folders sharing the id contribute. Child ids are
// added as they stand, without looking whether one names another folder.
void addFolderChildren(const ByID<Folder>& folders, const std::string& folderID, AppIDSet& ids) {
  const auto found = folders.find(folderID);
  if (found == folders.end()) return;
  for (const Folder* folder : found->second) {
    for (const auto& page : folder->pages) {
      for (const std::optional<std::string>& child : page) {
        if (child) ids.insert(*child);
      }
    }
  }
}

AppIDSet bankFolderIDs(const Layout& layout) {
  AppIDSet ids;
  for (const Item& item : layout.bank) {
    if (item.kind == Item::Kind::folder) ids.insert(item.id);
  }
  return ids;
}

// Covers apps lying in the bank directly and the children of banked folders. The caller passes the
// folder map so that it can be shared or built once.
AppIDSet bankedAppIDs(const Layout& layout, const ByID<Folder>& folders) {
  AppIDSet ids;
  for (const Item& item : layout.bank) {
    if (item.kind == Item::Kind::app) {
      ids.insert(item.id);
    } else if (item.kind == Item::Kind::folder) {
      addFolderChildren(folders, item.id, ids);
    }
  }
  return ids;
}

// The valid bundle identifiers of the apps whose id is in `ids`.
std::unordered_set<std::string> bundleIdentifiersOf(const ByID<App>& appsByID, const AppIDSet& ids) {
  // Ids that match no app are skipped, as are apps without a valid identifier. The set can
  // therefore be smaller than `ids`, or larger when several apps share an id.
  std::unordered_set<std::string> bundles;
  for (const std::string& id : ids) {
    const auto found = appsByID.find(id);
    if (found == appsByID.end()) continue;
    for (const App* app : found->second) {
      if (app->bundleIdentifier && isValidBundleIdentifier(*app->bundleIdentifier)) {
        bundles.insert(*app->bundleIdentifier);
      }
    }
  }
  return bundles;
}

// What the classification needs of the layout, built once per import.
struct LayoutIndex {
  // Points into the layout given to the constructor, so an index must not outlive it. The three
  // sets below hold bundle identifiers by value and compare them byte for byte.
  ByID<App> appsByID;
  std::unordered_set<std::string> layoutBundles;
  std::unordered_set<std::string> bankedBundles;
  std::unordered_set<std::string> homeBundles;

  // The loop has to finish first: bundleIdentifiersOf looks ids up in appsByID, and a half-filled
  // map would leave identifiers out of the banked and home sets.
  explicit LayoutIndex(const Layout& layout) {
    for (const App& app : layout.apps) {
      appsByID[app.id].push_back(&app);
      if (app.bundleIdentifier && isValidBundleIdentifier(*app.bundleIdentifier)) {
        layoutBundles.insert(*app.bundleIdentifier);
      }
    }
    bankedBundles = bundleIdentifiersOf(appsByID, bankedAppIDs(layout, foldersByID(layout)));
    homeBundles = bundleIdentifiersOf(appsByID, homeAppIDs(layout));
  }
};

struct Classification {
  Disposition disposition;
  // Points to a string literal, so a Classification can be copied freely and nobody owns the text.
  const char* reason;  // nullptr for none
};

// Rows 9 to 11 of the classification, shared by every application type.
std::optional<Classification> explicitExclusion(const Evidence& evidence) {
  // The order decides the disposition when several apply: a record marked both hidden and app clip
  // is reported as explicitlyHidden. Just an explicit true excludes; a missing or unreadable flag
  // falls through to the caller's stricter tests.
  if (evidence.isHidden.holds(true) || evidence.appTags.containsHidden()) {
    return Classification{Disposition::explicitlyHidden, "explicit-hidden-evidence"};
  }
  if (evidence.isPlaceholder.holds(true)) {
    return Classification{Disposition::placeholder, "explicit-placeholder-evidence"};
  }
  if (evidence.isAppClip.holds(true)) {
    return Classification{Disposition::appClip, "explicit-app-clip-evidence"};
  }
  return std::nullopt;
}

// The rules that follow the layout comparison: by application type and evidence.
Classification classifyByType(const Evidence& evidence) {
  const InstalledAppStringEvidence& type = evidence.applicationType;
  // A missing type, one that is not text and one over the length limit end here alike.
  if (type.which != InstalledAppStringEvidence::Case::value) {
    return {Disposition::unclassified, "application-type-unknown"};
  }
  if (type.text == "User") {
    // Exclusions come before the metadata test, so a hidden app with no name is reported as hidden
    // and not as unknownUser.
    if (auto exclusion = explicitExclusion(evidence)) return *exclusion;
    if (evidence.isAppClip.holds(false) && evidence.packageType.holds("APPL") && evidence.executable.holdsNonBlank() &&
        evidence.displayName.holdsNonBlank()) {
      // An explicit true has been dealt with above, so a flag that fails here is missing or
      // unreadable. A complete record without "IsHidden" becomes candidateRequiresVerification;
      // with both flags false it becomes candidate. Absent tags do not stand in the way,
      // unreadable ones do.
      const bool verified = evidence.isHidden.holds(false) && evidence.isPlaceholder.holds(false) &&
                            evidence.appTags.which != InstalledAppTagsEvidence::Case::invalidType;
      if (verified) return {Disposition::candidate, nullptr};
      return {Disposition::candidateRequiresVerification, "visibility-or-placeholder-status-unverified"};
    }
    return {Disposition::unknownUser, "required-user-app-metadata-unavailable"};
  }
  // However complete its metadata, a system app does not become a candidate here.
  if (type.text == "System") {
    if (auto exclusion = explicitExclusion(evidence)) return *exclusion;
    return {Disposition::unknownSystem, "system-app-launchability-unverified"};
  }
  if (type.text == "Internal") {
    if (auto exclusion = explicitExclusion(evidence)) return *exclusion;
    return {Disposition::systemOrInternal, "internal-application-type-excluded"};
  }
  // Reached by any other text; the comparison is case-sensitive, so "user" ends here too.
  return {Disposition::unclassified, "unsupported-application-type"};
}

// Takes the evidence by value and empties it into the review. Callers that move theirs in must
// have read what they need from it before.
InstalledAppInventoryRecordReview makeReview(int64_t index, Evidence evidence, Classification classification) {
  InstalledAppInventoryRecordReview review;
  review.index = index;
  review.bundleIdentifier = std::move(evidence.bundleIdentifier);
  review.applicationType = std::move(evidence.applicationType);
  review.isAppClip = evidence.isAppClip;
  review.isHidden = evidence.isHidden;
  review.isPlaceholder = evidence.isPlaceholder;
  review.appTags = std::move(evidence.appTags);
  review.packageType = std::move(evidence.packageType);
  review.executable = std::move(evidence.executable);
  review.bundleName = std::move(evidence.bundleName);
  review.displayName = std::move(evidence.displayName);
  review.disposition = classification.disposition;
  if (classification.reason != nullptr) review.reason = classification.reason;
  return review;
}

}  // namespace

// Builds the folder map for a caller that has none; LayoutIndex uses the overload taking the map.
AppIDSet bankedAppIDs(const Layout& layout) { return bankedAppIDs(layout, foldersByID(layout)); }

// A folder that is also in the bank adds no children here, so its apps count as banked even while
// the folder still sits on a page. An app can still be in both sets, for instance banked itself
// and placed on a page; makeReport then lets home win.
AppIDSet homeAppIDs(const Layout& layout) {
  const ByID<Folder> folders = foldersByID(layout);
  const AppIDSet bankFolders = bankFolderIDs(layout);
  AppIDSet ids;
  const auto addItem = [&](const Item& item) {
    if (item.kind == Item::Kind::app) {
      ids.insert(item.id);
    } else if (item.kind == Item::Kind::folder && !bankFolders.contains(item.id)) {
      addFolderChildren(folders, item.id, ids);
    }
  };
  for (const Page& page : layout.pages) {
    for (const Placement& placement : page.placements) addItem(placement.item);
    // Items without a placement still belong to the page; leaving them out would make their apps
    // look absent from home.
    for (const Item& item : page.unresolvedItems) addItem(item);
  }
  for (const Item& item : layout.dock) addItem(item);
  return ids;
}

// Walks with its own stack instead of recursion, so nesting depth can't exhaust the call stack.
// The root has depth 0, and a value at exactly kMaxTreeDepth still passes.
void checkTree(const plist::Value& root) {
  std::vector<std::pair<const plist::Value*, size_t>> stack{{&root, 0}};
  size_t taken = 0;
  while (!stack.empty()) {
    // A copy, not a reference: the pop on the next line would leave a reference dangling.
    const auto [value, depth] = stack.back();
    stack.pop_back();
    // Containers count as well as leaves, keys do not: an array of three strings takes 4.
    ++taken;
    if (depth > kMaxTreeDepth || taken > kMaxTreeValues) throw ImportError(ImportError::Case::excessiveTree);
    switch (value->kind()) {
      case plist::Kind::Dictionary:
        for (const auto& [key, child] : *value->asDictionary()) {
          if (key.size() > kMaxKeyBytes) throw ImportError(ImportError::Case::excessiveTree);
          stack.emplace_back(&child, depth + 1);
        }
        break;
      case plist::Kind::Array:
        for (const plist::Value& child : *value->asArray()) stack.emplace_back(&child, depth + 1);
        break;
      case plist::Kind::String:
      case plist::Kind::Data:
      case plist::Kind::Date:
      case plist::Kind::Integer:
      case plist::Kind::Real:
      case plist::Kind::Boolean: break;
      // No record may hold this kind, and appendCanonical has no encoding for it.
      case plist::Kind::Uid: throw ImportError(ImportError::Case::malformedPropertyList);
    }
  }
}

// Accepts a bare array, or a dictionary whose "CurrentList" is one. The answer refers into `root`,
// which must stay alive while it is used. Elements are not looked at; makeReport deals with those
// that are not dictionaries.
const plist::Array& recordArray(const plist::Value& root) {
  if (const plist::Array* array = root.asArray()) return *array;
  if (const plist::Dictionary* dictionary = root.asDictionary()) {
    if (const plist::Value* list = dictionary->find("CurrentList")) {
      if (const plist::Array* array = list->asArray()) return *array;
    }
  }
  throw ImportError(ImportError::Case::unsupportedEnvelope);
}

InstalledAppInventoryReport makeReport(const Bytes& inventory, const Layout& layout) {
  // Empty input is refused with the same error as oversized input.
  if (inventory.empty() || inventory.size() > kMaxInventoryBytes) throw ImportError(ImportError::Case::dataTooLarge);
  const plist::Value root = parseInventory(inventory);
  // Has to come before canonicalEncoding, whose recursion is bounded by this check.
  checkTree(root);
  const plist::Array& records = recordArray(root);
  if (records.size() > kMaxRecords) throw ImportError(ImportError::Case::tooManyRecords);

  const LayoutIndex index(layout);
  // Maps each valid bundle identifier to the encoding of the first record that carried it.
  std::unordered_map<std::string, std::string> firstEncodings;  // also the inventory set
  std::unordered_set<std::string> candidateIDs;

  InstalledAppInventoryReport report;
  report.records.reserve(records.size());
  for (size_t position = 0; position < records.size(); ++position) {
    const plist::Value& element = records[position];
    const auto recordIndex = static_cast<int64_t>(position);
    const plist::Dictionary* record = element.asDictionary();
    // Each pass through the loop that does not throw adds exactly one review, so report.records
    // lines up with the inventory by position.
    if (record == nullptr) {
      report.records.push_back(
          makeReview(recordIndex, Evidence{}, {Disposition::unclassified, "record-not-dictionary"}));
      continue;
    }
    Evidence evidence = readEvidence(*record);
    // Taken now because the evidence is moved into the review before the last use of this flag may
    // be over.
    const bool userType = evidence.applicationType.holds("User");
    // Such a record has no usable key, so it skips the duplicate check and the layout comparison.
    // A "User" app among them still counts as unknown.
    if (!evidence.bundleIdentifier || !isValidBundleIdentifier(*evidence.bundleIdentifier)) {
      if (userType) ++report.unknownUserAppCount;
      report.records.push_back(makeReview(recordIndex, std::move(evidence),
                                          {Disposition::malformedIdentifier, "invalid-bundle-identifier"}));
      continue;
    }
    const std::string bundleIdentifier = *evidence.bundleIdentifier;

    // Encodes the whole record, including keys readEvidence ignores: two records differing just in
    // an unread key are a conflict, not a duplicate.
    std::string encoding = canonicalEncoding(element);
    // Done before classification, so a repeated candidate yields one App and is counted once. One
    // contradicting pair rejects the entire import, since neither record can be preferred.
    if (const auto earlier = firstEncodings.find(bundleIdentifier); earlier != firstEncodings.end()) {
      if (earlier->second != encoding) throw ImportError(ImportError::Case::conflictingDuplicateBundleIdentifier);
      report.records.push_back(
          makeReview(recordIndex, std::move(evidence), {Disposition::identicalDuplicate, "identical-duplicate"}));
      continue;
    }
    firstEncodings.emplace(bundleIdentifier, std::move(encoding));

    Classification classification{Disposition::unclassified, nullptr};
    // The first match wins: home, then bank, then defined elsewhere in the layout. Evidence is
    // consulted when none of these fits, so an app already on a page stays homePresent even if its
    // record says hidden.
    if (index.homeBundles.contains(bundleIdentifier)) {
      classification = {Disposition::homePresent, nullptr};
    } else if (index.bankedBundles.contains(bundleIdentifier)) {
      classification = {Disposition::alreadyBanked, nullptr};
    } else if (index.layoutBundles.contains(bundleIdentifier)) {
      classification = {Disposition::existingDefinition, "existing-app-definition-not-in-home-or-bank"};
    } else if (index.appsByID.contains(bundleIdentifier)) {
      // No valid bundle identifier in the layout matches, but an app's id does. A new App would
      // take this identifier as its id and clash with that one.
      classification = {Disposition::existingDefinition, "identifier-collides-with-existing-app-id"};
      if (userType) ++report.unknownUserAppCount;
    } else {
      classification = classifyByType(evidence);
    }

    switch (classification.disposition) {
      // This counter also grows for "User" records with a malformed or colliding identifier, so it
      // can exceed the number of unknownUser dispositions.
      case Disposition::unknownUser: ++report.unknownUserAppCount; break;
      case Disposition::unknownSystem: ++report.unknownSystemAppCount; break;
      case Disposition::candidate:
      case Disposition::candidateRequiresVerification: {
        App app;
        app.id = bundleIdentifier;
        app.bundleIdentifier = bundleIdentifier;
        // Non-blank here, because classifyByType makes no candidate without a usable display name.
        app.displayName = evidence.displayName.text;
        // Written from the record itself and not from the evidence, so keys that readEvidence
        // skips are kept.
        app.opaqueState = Bytes(plist::writeBinary(element));
        // This list and candidateApps grow together, so equal positions refer to the same app.
        report.homeAbsentCandidateIDs.push_back(bundleIdentifier);
        report.candidateApps.push_back(std::move(app));
        candidateIDs.insert(bundleIdentifier);
        break;
      }
      default: break;
    }
    // Moves the evidence away, so it has to follow the switch above, which still reads the display
    // name.
    report.records.push_back(makeReview(recordIndex, std::move(evidence), classification));
  }

  // Home apps for which the inventory held no record. The set has no fixed order, so the sort
  // below makes the list the same from run to run.
  for (const std::string& bundleIdentifier : index.homeBundles) {
    if (!firstEncodings.contains(bundleIdentifier)) report.missingHomeInventoryIDs.push_back(bundleIdentifier);
  }
  std::sort(report.missingHomeInventoryIDs.begin(), report.missingHomeInventoryIDs.end(),
            [](const std::string& a, const std::string& b) { return text::codePointLess(a, b); });
  report.rawInventory = inventory;
  // Counting from the finished reviews includes the records that left the loop early. An identical
  // duplicate has its own disposition, so it does not put an identifier into the verification list
  // twice.
  for (const InstalledAppInventoryRecordReview& review : report.records) {
    ++report.dispositionCounts[review.disposition];
    if (review.disposition == Disposition::candidateRequiresVerification && review.bundleIdentifier &&
        candidateIDs.contains(*review.bundleIdentifier)) {
      report.requiresPlacementVerificationIDs.push_back(*review.bundleIdentifier);
    }
  }
  // Keeps the layout the report was made against, so the dispositions can be matched to it later.
  report.matchingLayout = layout;
  return report;
}

}  // namespace InstalledAppInventory

}  // namespace tessaloom::model
