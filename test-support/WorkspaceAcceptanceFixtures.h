// The start of a Read completion the way the capture handler starts it, for the Read
// completion's tests.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomLayout/model/CaptureImport.h"
#include "platform/crypto/Uuid.h"
#include "platform/exec/Task.h"
#include "test-support/ReadCaptureFixtures.h"
#include "test-support/WorkspaceFixtures.h"

namespace tessaloom::testing {

// One Read completion, started as the capture handler starts it: an editor opened on the
// capture, a new artwork generation stamped and `preparingArtwork` set.
struct StartedReadAcceptance {
  crypto::Uuid generation;
  std::shared_ptr<std::optional<exec::Result<void>>> end = std::make_shared<std::optional<exec::Result<void>>>();
  bool ended() const { return end->has_value(); }
};
StartedReadAcceptance startReadAcceptance(WorkspaceHarness& harness, workspace::WorkspaceModel& model,
                                          model::ImportedCustomization capture,
                                          std::optional<crypto::Uuid> analyticsOperation = std::nullopt,
                                          std::optional<workspace::OperationConsent> consent = std::nullopt);

// The headless icon decoder, able to hold every decode until the test releases it, so
// that a completion's artwork is known not to be ready yet. Decodes run on pool threads.
class GatedIconImageDecoding final : public workspace::IconImageDecoding {
 public:
  void hold();
  void release();
  std::shared_ptr<const workspace::IconImage> decode(const std::vector<uint8_t>& png) const override;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable released_;
  bool held_ = false;
};

// Starts the completion of `capture` and runs the harness until it ends; false when it
// never does.
bool runReadAcceptance(WorkspaceHarness& harness, workspace::WorkspaceModel& model,
                       model::ImportedCustomization capture);

}  // namespace tessaloom::testing
