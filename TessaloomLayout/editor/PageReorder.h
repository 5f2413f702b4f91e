// Reordering Home Screen pages by dragging a page picture along the row of pictures.
//
// PageReorderSession is the carried page: the page order at pickup, the page's id and
// the position among the other pages where it would land. PageReorderGeometry is the
// row of page pictures: a window of `visibleCount` pictures starting at `startIndex`,
// centred in the viewport, with earlier pages lying to the left of it. The geometry
// never fails; impossible requests give the zero rectangle, 0 or none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomLayout/model/CanvasGeometry.h"

namespace tessaloom::editor {

class LayoutEditor;

// Indices from `lower` up to but not including `upper`.
struct IndexRange {
  int64_t lower = 0;
  int64_t upper = 0;

  int64_t count() const { return upper - lower; }
  bool contains(int64_t index) const { return index >= lower && index < upper; }
  bool operator==(const IndexRange&) const = default;
};

class PageReorderSession {
 public:
  // None when `pageIDs` is empty, repeats an id or does not hold `pageID`.
  static std::optional<PageReorderSession> make(std::vector<std::string> pageIDs, std::string pageID);

  const std::vector<std::string>& originalIDs() const { return originalIDs_; }
  const std::string& pageID() const { return pageID_; }
  // Position of the carried page among the other pages: 0 ... their count.
  int64_t insertionIndex() const { return insertionIndex_; }

  // The original ids without the carried page, in order.
  std::vector<std::string> remainingIDs() const;
  // The page order a drop would give.
  std::vector<std::string> reorderedIDs() const;

  // Moves the insertion point, limited to 0 ... the number of other pages.
  void moveInsertion(int64_t index);

  // Reorders the editor's pages; throws EditError(invalidPageOrder) when its pages are
  // no longer those picked up, in the same order, and passes on the editor's errors.
  void commit(LayoutEditor& editor) const;

  bool operator==(const PageReorderSession& other) const;

 private:
  PageReorderSession() = default;

  std::vector<std::string> originalIDs_;
  std::string pageID_;
  int64_t insertionIndex_ = 0;
};

class PageReorderGeometry {
 public:
  PageReorderGeometry() = default;
  // Clamps: a non-negative page count; 0 visible without pages, else 1 ... pageCount;
  // a start that keeps the window inside the pages; each width kept only when positive
  // and finite, else 0.
  PageReorderGeometry(int64_t pageCount, int64_t visibleCount, int64_t startIndex, double viewportWidth,
                      double pageWidth, double spacing);

  int64_t pageCount() const { return pageCount_; }
  int64_t visibleCount() const { return visibleCount_; }
  int64_t startIndex() const { return startIndex_; }
  double viewportWidth() const { return viewportWidth_; }
  double pageWidth() const { return pageWidth_; }
  double spacing() const { return spacing_; }

  // Distance between the left edges of neighbouring pictures.
  double pitch() const { return pageWidth_ + spacing_; }
  // x of page 0's picture.
  double leading() const;

  // Frame of page `index` with the given height (non-finite counts as 0, negative as 0);
  // the zero rectangle for an index outside the pages.
  model::Rect pageFrame(int64_t index, double height) const;
  // The page whose pitch holds x, limited to the pages; 0 when there is nothing to ask.
  int64_t pageIndex(double x) const;
  // The visible pages; with a clip, only those of them whose pictures overlap the clip
  // horizontally. None when nothing is visible.
  std::optional<IndexRange> visibleRange(const std::optional<model::Rect>& clip = std::nullopt) const;
  // The first (direction < 0) or last (direction > 0) page of visibleRange(clip).
  std::optional<int64_t> edgePage(int direction, const std::optional<model::Rect>& clip = std::nullopt) const;
  // The visible page nearest to x where a carried page would go; none when x is too
  // far outside the visible pictures.
  std::optional<int64_t> insertionIndex(double x, const std::optional<model::Rect>& clip = std::nullopt) const;
  // The insertion gap (before page k, or after the last when k = pageCount) whose
  // spacing band holds x; none inside a picture.
  std::optional<int64_t> gapIndex(double x) const;
  // The same row scrolled by the least amount that shows page `index`.
  PageReorderGeometry revealing(int64_t index) const;

  bool operator==(const PageReorderGeometry&) const = default;

 private:
  int64_t pageCount_ = 0;
  int64_t visibleCount_ = 0;
  int64_t startIndex_ = 0;
  double viewportWidth_ = 0;
  double pageWidth_ = 0;
  double spacing_ = 0;
};

}  // namespace tessaloom::editor
