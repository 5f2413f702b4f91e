/*
 * Pins the texts and the equality of the encoder's error type. Cases without extra data are built
 * through the constructor and show a fixed sentence, while the folder page limit carries a folder
 * and a maximum and comes from its own factory. The sentences are compared character by character,
 * so changing a word in the error type means changing it here too.
 */
#include "TessaloomLayout/reading/ReturnedOrderDraftEncoderError.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using tessaloom::reading::ReturnedOrderDraftEncoderError;
using Case = ReturnedOrderDraftEncoderError::Case;

TEST(ReturnedOrderDraftEncoderErrorTest, EachCaseShowsItsSentence) {
  // folderPageLimitExceeded is absent because its sentence depends on a maximum, which the
  // constructor does not take.
  const struct {
    Case errorCase;
    const char* description;
  } cases[] = {
      {Case::staleSource, "The draft no longer matches its acquired Home Screen state."},
      {Case::invalidDraft, "The draft cannot be represented by a returned-order Home Screen payload."},
      {Case::bankNotEmpty, "Place every Bank item before preparing this Home Screen change."},
      {Case::inventoryRequiresValidation,
       "Adding installed apps to the Home Screen has not been validated for this iPhone Apply."},
      {Case::unresolvedPageChanged, "This page contains an unreadable item. Keep it unchanged before Apply."},
      {Case::unknownPageChanged, "This page contains an unrecognized item. Keep it unchanged before Apply."},
      {Case::unsupportedDefinition, "An app or folder definition contains unsupported changes."},
      {Case::newFolderOpaqueState, "A new folder cannot include copied or inferred device-only settings."},
      {Case::sparsePlacement, "The proposed item order cannot be packed into a supported Home Screen page."},
      {Case::noDeviceChanges, "The draft contains no returned-order Home Screen change."},
  };
  for (const auto& c : cases) {
    // Adds the sentence to the failure output, since the checks below look the same for each row.
    SCOPED_TRACE(c.description);
    const ReturnedOrderDraftEncoderError error(c.errorCase);
    EXPECT_EQ(error.errorCase(), c.errorCase);
    EXPECT_STREQ(error.what(), c.description);
  }
  // Without a folder and a maximum this case would have nothing to report, so the constructor
  // refuses it.
  EXPECT_THROW(ReturnedOrderDraftEncoderError{Case::folderPageLimitExceeded}, std::invalid_argument);
}

TEST(ReturnedOrderDraftEncoderErrorTest, FolderPageLimitNamesTheLimitAndComparesByFolderToo) {
  const auto error = ReturnedOrderDraftEncoderError::folderPageLimitExceeded("folder-7", 15);
  EXPECT_EQ(error.errorCase(), Case::folderPageLimitExceeded);
  EXPECT_STREQ(error.what(), "iPhone folders can have at most 15 pages.");
  EXPECT_EQ(error.folderID(), "folder-7");
  EXPECT_EQ(error.maximum(), 15);

  const auto otherFolder = ReturnedOrderDraftEncoderError::folderPageLimitExceeded("folder-8", 15);
  // The sentence leaves out the folder, so two errors can read the same and still be unequal;
  // comparing texts would not tell them apart.
  EXPECT_STREQ(otherFolder.what(), error.what());
  EXPECT_NE(otherFolder, error);
  // Same folder, other maximum: both parts of the payload count in the comparison.
  EXPECT_NE(ReturnedOrderDraftEncoderError::folderPageLimitExceeded("folder-7", 3), error);
  EXPECT_EQ(ReturnedOrderDraftEncoderError::folderPageLimitExceeded("folder-7", 15), error);
  // A second maximum shows that the number is put into the sentence rather than being a fixed 15.
  EXPECT_STREQ(ReturnedOrderDraftEncoderError::folderPageLimitExceeded("f", 120).what(),
               "iPhone folders can have at most 120 pages.");

  try {
    // Throwing copies the error, and the handler sees it through its base class; the text must
    // survive both.
    throw error;
  } catch (const std::exception& thrown) {
    EXPECT_STREQ(thrown.what(), "iPhone folders can have at most 15 pages.");
  }
}

}  // namespace
