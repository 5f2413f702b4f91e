// The App Bank panel of the pages column and its folder editor. The column owns it and
// forwards `appBankPanel` to it; it keeps no state of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TessaloomApp/ui/window/LeftWorkspaceColumn.h"

namespace tessaloom::ui::window {

class LeftWorkspaceColumnAppBank {
 public:
  explicit LeftWorkspaceColumnAppBank(LeftWorkspaceColumn& column);
  LeftWorkspaceColumnAppBank(const LeftWorkspaceColumnAppBank&) = delete;
  LeftWorkspaceColumnAppBank& operator=(const LeftWorkspaceColumnAppBank&) = delete;

  AppBankPanelComposition appBankPanel() const;

 private:
  using WorkingLayout = detail::WorkingLayout;

  LeftWorkspaceColumn& column_;
  const std::shared_ptr<workspace::WorkspaceModel>& model_;
  const LeftWorkspaceColumnInputs& inputs_;
};

}  // namespace tessaloom::ui::window
