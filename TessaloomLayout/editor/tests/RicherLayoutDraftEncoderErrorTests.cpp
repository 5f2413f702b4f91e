/*
 * Fixes the exact sentence that belongs to each listed error case, and checks that errors compare
 * and hash by their case and keep it when thrown and caught as a std::exception. The sentences are
 * compared character by character, so a change of wording has to be made here as well.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "TessaloomLayout/editor/RicherLayoutDraftEncoderError.h"

using tessaloom::editor::RicherLayoutDraftEncoderError;
using Code = RicherLayoutDraftEncoderError::Case;

TEST(RicherLayoutDraftEncoderErrorTests, EachCaseShowsItsSentence) {
  // The loop sees only what is listed here, so a new case goes unchecked until it gets a row of
  // its own.
  const struct {
    Code code;
    std::string description;
  } cases[] = {
      {Code::pageTopologyChanged, "The draft must have unique Home Screen pages within the supported page limit."},
      {Code::pageUUIDBindingMismatch, "Provide one trial page UUID binding for each acquired or draft page."},
      {Code::invalidPageUUID, "A trial page UUID binding is not a valid UUID."},
      {Code::duplicatePageUUID, "Each page must use a distinct trial UUID."},
      {Code::fixedAppUnavailable, "A fixed location requires a known app placed as a one-cell Home Screen page item."},
      {Code::unfixedAppPlacement, "Every changed Home Screen app position must have an explicit fixed location."},
      {Code::unsupportedWidgetPlacement,
       "Widget placement requires unique captured widget identities, preserved captured-size footprints, and fully "
       "pinned app/widget pages. This combination still requires device validation."},
      {Code::unsupportedLeafRecord, "A Home Screen item has no validated modern dictionary projection."},
      {Code::invalidArchive, "The richer Home Screen archive could not be represented as a property list."},
      {Code::invalidNativeGeometry,
       "Structural trials require complete capture-bound native anchors matching the source layout."},
      {Code::folderWirePlacementUnavailable,
       "Folder placement requires the explicit UUID-bound route; generic folder writes remain unvalidated."},
      {Code::invalidFolderIdentityBinding,
       "Folder position pins require explicit, collision-free UUID bindings and an authored one-cell target."},
      {Code::unsupportedSparseFolderSlots,
       "Apply supports compact folder pages. Fill each page from its first slot; sparse folder gaps are not "
       "supported."},
      {Code::unsupportedAuthoredTargetSource,
       "The source contains Home-absent installed-app records outside the reviewed authored-target profile."},
  };
  for (const auto& c : cases) {
    // Adds the sentence to any failure message in this pass, which tells the rows apart.
    SCOPED_TRACE(c.description);
    // The thrown object and the static lookup must agree on the text. Wrapping both in std::string
    // compares contents rather than addresses.
    EXPECT_EQ(std::string(RicherLayoutDraftEncoderError(c.code).what()), c.description);
    EXPECT_EQ(std::string(RicherLayoutDraftEncoderError::description(c.code)), c.description);
  }
}

TEST(RicherLayoutDraftEncoderErrorTests, ComparesAndHashesByCaseAndSurvivesAThrow) {
  const RicherLayoutDraftEncoderError binding(Code::invalidFolderIdentityBinding);
  EXPECT_EQ(binding, RicherLayoutDraftEncoderError(Code::invalidFolderIdentityBinding));
  EXPECT_NE(binding, RicherLayoutDraftEncoderError(Code::unsupportedSparseFolderSlots));
  const std::hash<RicherLayoutDraftEncoderError> hash;
  // Equal errors must have equal hashes for unordered containers to find them. Unequal errors may
  // collide, so no difference in hash is demanded.
  EXPECT_EQ(hash(binding), hash(RicherLayoutDraftEncoderError(Code::invalidFolderIdentityBinding)));

  try {
    throw RicherLayoutDraftEncoderError(Code::invalidArchive);
  } catch (const std::exception& thrown) {
    // The reference to the base class keeps the thrown object's real type, so the cast can recover
    // the case; catching by value would cut it down to std::exception.
    const auto* error = dynamic_cast<const RicherLayoutDraftEncoderError*>(&thrown);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->errorCase(), Code::invalidArchive);
    // Compares the characters; EXPECT_EQ on two C strings would compare pointers.
    EXPECT_STREQ(thrown.what(), "The richer Home Screen archive could not be represented as a property list.");
  }
}
