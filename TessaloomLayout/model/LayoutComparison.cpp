/*
 * Answers what differs between the two layouts, from the whole model down to single pages.
 * isUnchanged covers everything in Layout's equality, so it can be false while the Dock, the bank
 * and the pages all match, for instance when only an app's name changed.
 */
#include "TessaloomLayout/model/LayoutComparison.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "platform/text/UnicodeText.h"

namespace tessaloom::model {

namespace {

// The pages bearing each id, in page order, keyed by the id's canonical form.
std::unordered_map<std::string, std::vector<const Page*>> pagesByID(const std::vector<Page>& pages) {
  std::unordered_map<std::string, std::vector<const Page*>> byID;
  // The nfc key lets a byte-wise map agree with sameText. Pages sharing an id collect in one
  // entry, and the pointers last only as long as the page list stays untouched.
  for (const Page& page : pages) byID[text::nfc(page.id)].push_back(&page);
  return byID;
}

bool samePages(const std::vector<const Page*>& a, const std::vector<const Page*>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Page* x, const Page* y) { return *x == *y; });
}

}  // namespace

bool LayoutComparison::isUnchanged() const { return original == proposed; }

bool LayoutComparison::pageOrderDiffers() const {
  return !std::equal(original.pages.begin(), original.pages.end(), proposed.pages.begin(), proposed.pages.end(),
                     [](const Page& a, const Page& b) { return sameText(a.id, b.id); });
}

bool LayoutComparison::dockDiffers() const { return !(original.dock == proposed.dock); }

bool LayoutComparison::bankDiffers() const { return !(original.bank == proposed.bank); }

std::vector<std::string> LayoutComparison::changedPageIDs() const {
  const auto before = pagesByID(original.pages);
  const auto after = pagesByID(proposed.pages);
  // Stands in for the side that lacks an id, so an added or removed page compares one page against
  // none and is reported.
  static const std::vector<const Page*> kNone;

  std::vector<std::string> changed;
  std::unordered_set<std::string> visited;
  auto visit = [&](const Page& page) {
    std::string key = text::nfc(page.id);
    if (!visited.insert(key).second) return;
    const auto b = before.find(key);
    const auto a = after.find(key);
    if (!samePages(b == before.end() ? kNone : b->second, a == after.end() ? kNone : a->second))
      changed.push_back(page.id);
  };
  for (const Page& page : original.pages) visit(page);
  for (const Page& page : proposed.pages) visit(page);
  return changed;
}

}  // namespace tessaloom::model
