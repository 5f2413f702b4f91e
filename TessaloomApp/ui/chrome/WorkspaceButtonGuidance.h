// The rules over the workspace's suggested next step (the model's button guidance) that the
// window and its controls apply.
#pragma once

#include "TessaloomApp/workspace/WorkspaceModelTypes.h"
#include "platform/crypto/Uuid.h"

namespace tessaloom::ui::chrome {

// The delayed suggestion of Read after launch: suggests Read and clears the prompt token, but
// only while `token` is still the guidance's token and nothing is suggested yet; otherwise
// changes nothing. True when it suggested Read.
bool revealInitialRead(workspace::WorkspaceButtonGuidance& guidance, const crypto::Uuid& token);

}  // namespace tessaloom::ui::chrome
