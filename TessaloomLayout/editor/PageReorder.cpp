/*
 * Splits a page drag into a session, which holds the picked-up order and an insertion position,
 * and a row geometry, which turns x coordinates into page and gap indices. The session leaves its
 * original ids untouched while the insertion point moves; the new order is computed on demand and
 * reaches the editor only through commit. Position lookups in the geometry rest on one formula:
 * the left edge of page k is leading() + k * pitch(). The geometry is not changed by its queries,
 * and scrolling returns a new value.
 */
#include "TessaloomLayout/editor/PageReorder.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "TessaloomLayout/editor/EditError.h"
#include "TessaloomLayout/editor/LayoutEditor.h"
#include "platform/text/UnicodeText.h"

namespace tessaloom::editor {

using namespace model;

namespace {

// The four-iterator form of std::equal also compares lengths, so a shorter list that is a prefix
// of the other does not match.
bool sameIDs(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const std::string& x, const std::string& y) { return sameText(x, y); });
}

// NaN and infinity become 0 here, which lets later code test a width with a plain > 0.
double positiveOrZero(double value) { return std::isfinite(value) && value > 0 ? value : 0; }

}  // namespace

// --- Session -----------------------------------------------------------------------

std::optional<PageReorderSession> PageReorderSession::make(std::vector<std::string> pageIDs, std::string pageID) {
  // The set holds views into pageIDs, so the vector must stay unmoved until the last lookup is
  // done.
  std::unordered_set<std::string_view, text::CanonicalHash, text::CanonicalEqual> seen;
  for (const auto& id : pageIDs) {
    if (!seen.insert(id).second) return std::nullopt;
  }
  const auto found =
      std::find_if(pageIDs.begin(), pageIDs.end(), [&](const std::string& id) { return sameText(id, pageID); });
  if (found == pageIDs.end()) return std::nullopt;

  PageReorderSession session;
  // The index in the full list is also the right position among the others: for B in A, B, C it is
  // 1, and inserting B at 1 into A, C restores the original order. It must be taken before pageIDs
  // is moved, because found points into that vector.
  session.insertionIndex_ = found - pageIDs.begin();
  session.originalIDs_ = std::move(pageIDs);
  session.pageID_ = std::move(pageID);
  return session;
}

std::vector<std::string> PageReorderSession::remainingIDs() const {
  std::vector<std::string> remaining;
  remaining.reserve(originalIDs_.size());
  for (const auto& id : originalIDs_) {
    if (!sameText(id, pageID_)) remaining.push_back(id);
  }
  return remaining;
}

std::vector<std::string> PageReorderSession::reorderedIDs() const {
  std::vector<std::string> ids = remainingIDs();
  // An insertion index equal to the number of other pages is valid and appends the carried page at
  // the end.
  const auto k = std::min<size_t>(static_cast<size_t>(insertionIndex_), ids.size());
  ids.insert(ids.begin() + static_cast<std::ptrdiff_t>(k), pageID_);
  return ids;
}

void PageReorderSession::moveInsertion(int64_t index) {
  const auto others = static_cast<int64_t>(remainingIDs().size());
  insertionIndex_ = std::min(std::max<int64_t>(index, 0), others);
}

void PageReorderSession::commit(LayoutEditor& editor) const {
  std::vector<std::string> currentIDs;
  for (const auto& page : editor.current().pages) currentIDs.push_back(page.id);
  // Order matters as well as membership, since the insertion index has meaning only relative to
  // the order at pickup. Checking first means that a stale session leaves the editor's pages as
  // they are.
  if (!sameIDs(currentIDs, originalIDs_)) throw EditError(EditError::Case::invalidPageOrder);
  editor.reorderPages(reorderedIDs());
}

bool PageReorderSession::operator==(const PageReorderSession& other) const {
  return sameIDs(originalIDs_, other.originalIDs_) && sameText(pageID_, other.pageID_) &&
         insertionIndex_ == other.insertionIndex_;
}

// --- Geometry ----------------------------------------------------------------------

PageReorderGeometry::PageReorderGeometry(int64_t pageCount, int64_t visibleCount, int64_t startIndex,
                                         double viewportWidth, double pageWidth, double spacing)
    : pageCount_(std::max<int64_t>(pageCount, 0)),
      visibleCount_(pageCount <= 0 ? 0 : std::min(std::max<int64_t>(visibleCount, 1), pageCount)),
      viewportWidth_(positiveOrZero(viewportWidth)),
      pageWidth_(positiveOrZero(pageWidth)),
      spacing_(positiveOrZero(spacing)) {
  // Set in the body because it depends on the clamped counts. With 5 pages and 3 visible, a
  // requested start of 4 becomes 2.
  startIndex_ = std::min(std::max<int64_t>(startIndex, 0), std::max<int64_t>(pageCount_ - visibleCount_, 0));
}

// Centres the window, then shifts left by the pages before it. With a viewport of 400, width 100,
// spacing 20 and 3 visible, the row is 340 wide and starts at 30; with a start index of 2 the
// result is 30 - 240 = -210, which puts page 2 at 30.
double PageReorderGeometry::leading() const {
  const double visible = static_cast<double>(visibleCount_);
  const double rowWidth = pageWidth_ * visible + spacing_ * std::max(visible - 1, 0.0);
  return (viewportWidth_ - rowWidth) / 2 - pitch() * static_cast<double>(startIndex_);
}

Rect PageReorderGeometry::pageFrame(int64_t index, double height) const {
  if (index < 0 || index >= pageCount_) return {};
  const double h = std::isfinite(height) ? std::max(height, 0.0) : 0;
  return {leading() + pitch() * static_cast<double>(index), 0, pageWidth_, h};
}

int64_t PageReorderGeometry::pageIndex(double x) const {
  const double p = pitch();
  if (pageCount_ <= 0 || !std::isfinite(x) || !(std::isfinite(p) && p > 0)) return 0;
  // The spacing to the right of a picture counts as part of that page. With leading 30 and pitch
  // 120, x = 149 gives page 0 and x = 150 gives page 1.
  const double index = std::floor((x - leading()) / p);
  if (std::isnan(index)) return 0;
  // Clamping while still a double keeps a far-off x from overflowing the integer conversion.
  return static_cast<int64_t>(std::clamp(index, 0.0, static_cast<double>(pageCount_ - 1)));
}

std::optional<IndexRange> PageReorderGeometry::visibleRange(const std::optional<Rect>& clip) const {
  const double p = pitch();
  if (visibleCount_ <= 0 || !(pageWidth_ > 0) || !(std::isfinite(p) && p > 0) || !std::isfinite(leading())) {
    return std::nullopt;
  }
  const IndexRange visible{startIndex_, startIndex_ + visibleCount_};
  if (!clip) return visible;
  if (!std::isfinite(clip->minX()) || !std::isfinite(clip->maxX()) || !(clip->width > 0)) return std::nullopt;

  std::optional<int64_t> first;
  std::optional<int64_t> last;
  for (int64_t index = visible.lower; index < visible.upper; ++index) {
    const double minX = pageFrame(index, 0).minX();
    const double maxX = minX + pageWidth_;
    // Strict comparisons leave out a picture that merely touches the edge of the clip.
    if (maxX > clip->minX() && minX < clip->maxX()) {
      if (!first) first = index;
      last = index;
    }
  }
  if (!first) return std::nullopt;
  return IndexRange{*first, *last + 1};
}

std::optional<int64_t> PageReorderGeometry::edgePage(int direction, const std::optional<Rect>& clip) const {
  if (direction == 0) return std::nullopt;
  const auto range = visibleRange(clip);
  if (!range) return std::nullopt;
  return direction < 0 ? range->lower : range->upper - 1;
}

std::optional<int64_t> PageReorderGeometry::insertionIndex(double x, const std::optional<Rect>& clip) const {
  if (!std::isfinite(x)) return std::nullopt;
  const auto range = visibleRange(clip);
  if (!range) return std::nullopt;
  double left = pageFrame(range->lower, 0).minX();
  double right = pageFrame(range->upper - 1, 0).maxX();
  if (clip) {
    left = std::max(left, clip->minX());
    right = std::min(right, clip->maxX());
  }
  // The range reaches one page width further on the left than on the right, so an x up to a full
  // picture before the first visible one still gives a position.
  if (!(left < right) || x > right || x < left - pageWidth_) return std::nullopt;
  // Rounds to the nearest left edge rather than to the picture under x. With leading 30 and pitch
  // 120, x = 80 gives 0 but x = 100 gives 1.
  const double k = std::round((x - leading()) / pitch());
  return static_cast<int64_t>(std::clamp(k, static_cast<double>(range->lower), static_cast<double>(range->upper - 1)));
}

std::optional<int64_t> PageReorderGeometry::gapIndex(double x) const {
  const double p = pitch();
  if (pageCount_ <= 0 || !std::isfinite(x) || !(pageWidth_ > 0) || !(spacing_ > 0) || !(std::isfinite(p) && p > 0)) {
    return std::nullopt;
  }
  const double lead = leading();
  // Gap k is centred half a spacing before the left edge of page k. With leading 30, width 100 and
  // spacing 20, gap 1 spans 130 to 150: x = 135 rounds to 1 and is accepted, while x = 100 also
  // rounds to 1 but fails the band check below.
  const double k = std::round((x - lead + spacing_ / 2) / p);
  // Written as a negated range test so that NaN is rejected too.
  if (!(k >= 0 && k <= static_cast<double>(pageCount_))) return std::nullopt;
  const double centre = lead + p * k - spacing_ / 2;
  if (x < centre - spacing_ / 2 || x > centre + spacing_ / 2) return std::nullopt;
  return static_cast<int64_t>(k);
}

PageReorderGeometry PageReorderGeometry::revealing(int64_t index) const {
  if (pageCount_ <= 0) return *this;
  const int64_t target = std::clamp<int64_t>(index, 0, pageCount_ - 1);
  // The inner min scrolls back for an earlier page, the outer max scrolls forward for a later one.
  // With 3 visible from 2, page 1 gives 1, page 6 gives 4, and page 3 keeps 2.
  const int64_t start = std::max(std::min(target, startIndex_), target - visibleCount_ + 1);
  return {pageCount_, visibleCount_, start, viewportWidth_, pageWidth_, spacing_};
}

}  // namespace tessaloom::editor
