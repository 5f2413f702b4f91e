// The mail composer of the desktop: the freedesktop.org tools answer whether an application
// handles a link's scheme ("xdg-mime query default x-scheme-handler/<scheme>") and open the
// link in it ("xdg-open <link>"). Each tool is found on the PATH of the environment it runs
// in and started directly, the link as one argument of its own, never through a shell.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TessaloomApp/ui/shell/WorkspaceSupportPage.h"

namespace tessaloom::ui::shell {

struct SystemMailComposerOptions {
  // The tools' whole environment, each "NAME=value"; its PATH finds them. None: this
  // process's environment, which tells the tools which desktop they serve.
  std::optional<std::vector<std::string>> environment;
  // How long the handler query may take; one that takes longer counts as no handler.
  std::chrono::milliseconds queryTimeout{3000};
  // How long opening is waited for. A tool still running then has handed the link to a mail
  // application that keeps it in the foreground: that counts as opened, and the tool is left
  // to finish on its own.
  std::chrono::milliseconds openTimeout{2000};
};

SupportMailComposer systemMailComposer(SystemMailComposerOptions options = {});

// This process's environment, each "NAME=value".
std::vector<std::string> currentProcessEnvironment();

// The first executable regular file called `program` in the folders of the PATH that
// `environment` holds (a default PATH when it holds none); none when there is none.
std::optional<std::string> findProgramOnPath(std::string_view program, const std::vector<std::string>& environment);

// The scheme of a link ("mailto" of "mailto:..."), lower-cased; none when it has no valid
// scheme.
std::optional<std::string> urlScheme(std::string_view url);

}  // namespace tessaloom::ui::shell
