// Generated Home Screens and drafts for the richer encoder's and the native geometry
// projection's benchmarks: a captured 4 x 6 Home Screen of any size with folders, one
// identified small widget and a full Dock, a draft that moves one app, and every binding
// the encodings take.
#pragma once

#include <string>

#include "TessaloomLayout/encoders/RicherLayoutDraftEncoder.h"
#include "TessaloomLayout/model/Layout.h"
#include "platform/plist/PlistValue.h"
#include "test-support/EncoderFixtures.h"

namespace tessaloom::testing {

// generatedIconState(pages, apps, folders) with its small widget (the first entry of the
// first page) named "com.example.bench.widget", as the phone names every widget it pins.
plist::Value generatedIdentifiedIconState(int pages, int apps, int folders);

struct RicherBenchScenario {
  // The capture without an installed-app inventory (an empty App Bank), and the draft
  // that moves "app.home0" from the first page to the last cell of the last page.
  CapturedHomeScreen home;
  model::Layout draft;
  // The same capture as a Read whose inventory records every Home Screen app and
  // `installedApps` apps that only the App Library shows, and the same move on it.
  CapturedHomeScreen reviewedHome;
  model::Layout reviewedDraft;
  // One trial UUID per page (the two captures share their page ids).
  encoders::RicherLayoutDraftEncoder::UUIDBindings trialPageBindings;
  // Every folder to its own UUID, none of them a page's.
  encoders::RicherLayoutDraftEncoder::UUIDBindings folderBindings;
  // The moved app: the pins of the plain encoding.
  encoders::RicherLayoutDraftEncoder::IDSet movedAppIDs;
  // Every app on a Home page of the draft: the pins of an authored target.
  encoders::RicherLayoutDraftEncoder::IDSet homeAppIDs;
};

// The scenario over generatedIdentifiedIconState(pages, apps, folders).
RicherBenchScenario richerBenchScenario(int pages, int apps, int folders, int installedApps);

}  // namespace tessaloom::testing
