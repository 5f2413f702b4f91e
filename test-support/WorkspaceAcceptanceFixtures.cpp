/*
 * Starts a Read completion on the harness executor and lets a test watch for its end, and gates
 * icon decoding behind a flag guarded by a mutex. A test can hold the decoder, start a completion,
 * look at the state before artwork is ready, then release it and run the harness on.
 */
#include "test-support/WorkspaceAcceptanceFixtures.h"

#include <utility>

#include "TessaloomApp/workspace/WorkspaceArtwork.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "TessaloomLayout/editor/LayoutEditor.h"

namespace tessaloom::testing {

StartedReadAcceptance startReadAcceptance(WorkspaceHarness& harness, workspace::WorkspaceModel& model,
                                          model::ImportedCustomization capture,
                                          std::optional<crypto::Uuid> analyticsOperation,
                                          std::optional<workspace::OperationConsent> consent) {
  StartedReadAcceptance started;
  // The editor takes the layout before the capture is moved into acceptRead below.
  editor::LayoutEditor opened(capture.layout);
  started.generation = crypto::Uuid::random();
  // Set before the spawn, so the generation handed to acceptRead is already the session's own when
  // its first step runs.
  model.readSession().setArtworkGeneration(started.generation);
  model.readSession().preparingArtwork.set(true);
  // The callback holds its own share of `end`, so the result has a place to go even after the
  // caller drops the returned struct.
  exec::spawn(harness.executor,
              workspace::WorkspaceReadSession::acceptRead(model.weak_from_this(), std::move(capture), std::move(opened),
                                                          started.generation, analyticsOperation, consent),
              {}, [end = started.end](exec::Result<void> result) { end->emplace(std::move(result)); });
  return started;
}

void GatedIconImageDecoding::hold() {
  std::lock_guard lock(mutex_);
  held_ = true;
}

void GatedIconImageDecoding::release() {
  {
    std::lock_guard lock(mutex_);
    held_ = false;
  }
  released_.notify_all();
}

std::shared_ptr<const workspace::IconImage> GatedIconImageDecoding::decode(const std::vector<uint8_t>& png) const {
  {
    std::unique_lock lock(mutex_);
    // The lock covers just the wait, so released decodes can run side by side on the pool threads.
    released_.wait(lock, [this] { return !held_; });
  }
  return workspace::headlessIconImageDecoding()->decode(png);
}

bool runReadAcceptance(WorkspaceHarness& harness, workspace::WorkspaceModel& model,
                       model::ImportedCustomization capture) {
  // A completion that ends in failure also counts as ended; the result itself is not examined.
  const StartedReadAcceptance started = startReadAcceptance(harness, model, std::move(capture));
  return harness.runUntil([&] { return started.ended(); });
}

}  // namespace tessaloom::testing
