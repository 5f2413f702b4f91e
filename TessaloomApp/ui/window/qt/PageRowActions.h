// What the page row's own controls do: the rename field's draft and its Return and Escape,
// the "+" marker's insertion and the title's "Rename page" action. The closures read and
// change the workspace live; the row keeps none of their state.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tessaloom::ui::window {

struct PageRowActions {
  std::function<std::string()> renameDraft;                   // the draft the rename field shows
  std::function<void(const std::string&)> writeRenameDraft;   // every edit of the field
  std::function<void()> commitRename;                         // Return
  std::function<void()> cancelRename;                         // Escape
  std::function<void(int64_t)> insertPage;                    // a blank page at a gap
  std::function<void(const std::string&)> beginRenamingPage;  // the title's "Rename page" action
};

}  // namespace tessaloom::ui::window
