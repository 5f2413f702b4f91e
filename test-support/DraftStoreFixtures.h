// Reads of a phone and saved drafts for the tests of the draft store, the recent-reads
// store and the restore of an older Read.
#pragma once

#include <optional>
#include <string>

#include "TessaloomLayout/model/DeviceLayoutState.h"
#include "TessaloomLayout/model/Layout.h"
#include "TessaloomLayout/stores/DraftSnapshotStore.h"
#include "platform/plist/PlistValue.h"
#include "test-support/CapturedLayoutFixtures.h"

namespace tessaloom::testing {

inline constexpr const char* kReadCaptureID = "0123456789abcdef0123456789abcdef";

// `layout` as a Read of the phone `facts` describe: makeCapturedLayout's provenance and
// icon state, under `captureID`; `metadata` replaces the capture metadata dictionary.
model::Layout asRead(model::Layout layout, const CapturedDeviceFacts& facts = {},
                     const std::string& captureID = kReadCaptureID,
                     const std::optional<plist::Value>& metadata = std::nullopt);

// A small valid Read: apps a to d, folder "f" holding c and d, page "p1" with a at
// (0, 0) and the folder at (1, 0), b in the Dock.
model::Layout sampleRead(const CapturedDeviceFacts& facts = {}, const std::string& captureID = kReadCaptureID);

model::DeviceLayoutIdentity identityOf(const CapturedDeviceFacts& facts = {});

// A snapshot of `read` whose draft moves app "a" to (3, 5) by hand, with two icons.
stores::LocalDraftSnapshot makeDraftSnapshot(const model::Layout& read, double savedAt = 740000000.5);

// Binary property lists of the records a folder and a widget carry as opaque state.
model::Bytes folderRecord(const std::string& uniqueIdentifier);
model::Bytes widgetRecord(const std::string& displayIdentifier);

}  // namespace tessaloom::testing
