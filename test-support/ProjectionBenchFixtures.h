// Generated Home Screens and encoded drafts for the Apply projections' benchmarks: a
// captured 4 x 6 Home Screen of any size whose app records all carry a version, read with
// an installed-app inventory of a chosen size, and one accepted draft for each projection.
#pragma once

#include "TessaloomLayout/encoders/RicherLayoutDraftProposal.h"
#include "TessaloomLayout/model/Layout.h"
#include "platform/plist/PlistValue.h"
#include "test-support/EncoderFixtures.h"

namespace tessaloom::testing {

// generatedIdentifiedIconState(pages, apps, folders) with "bundleVersion" "1.0" on every
// app record, and the first folder of page 1 holding two apps instead of three. Needs at
// least 4 pages and 4 folders.
plist::Value projectionBenchIconState(int pages, int apps, int folders);

// One draft of the Read and its richer encoding, every app on a Home page of the draft
// pinned.
struct EncodedBenchDraft {
  model::Layout draft;
  encoders::RicherLayoutDraftProposal proposal;
};

struct ProjectionBenchScenario {
  // projectionBenchIconState captured as a Read whose inventory names every app of the
  // Home Screen and of its folders at "CFBundleVersion" "1.0", then as many installed apps
  // the Home Screen lacks (in the App Bank) as make `inventoryRecords` records.
  CapturedHomeScreen home;
  // The last app of page 1 moved into the last folder of that page, in the folder intake
  // mode with its Bank rule.
  EncodedBenchDraft intake;
  // The first folder of page 2 and that of page 3 removed, their apps set by hand on free
  // cells of their page. The richer encoder's ordinary mode takes no Read with App Library
  // apps in its Bank, so both removals are encoded on the same capture read with an
  // inventory of the Home Screen's apps alone; the drafts are of `home`.
  EncodedBenchDraft generalRemoval;
  // The two-app folder of page 1 removed, its apps set by hand on free cells of page 1.
  EncodedBenchDraft singleRemoval;
  // The first folder of page 2 renamed, in the folder name mode.
  EncodedBenchDraft rename;
};

ProjectionBenchScenario projectionBenchScenario(int pages, int apps, int folders, int inventoryRecords);

}  // namespace tessaloom::testing
