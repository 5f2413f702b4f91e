// The application's icon: the SVG drawing "Tessaloom.svg" among the application folder's
// resources (the same drawing is installed for the desktop as
// share/icons/hicolor/scalable/apps/com.tessaloom.Tessaloom.svg). It is the window's icon
// and the one the About dialog shows.
#pragma once

#include <QIcon>
#include <filesystem>

namespace tessaloom::ui::shell {

// The icon's file name among the resources.
inline constexpr const char* kApplicationIconFileName = "Tessaloom.svg";

// The desktop entry the application's windows belong to, without ".desktop"; it names the
// installed icon too.
inline constexpr const char* kDesktopEntryName = "com.tessaloom.Tessaloom";

// The icon drawn from the SVG file `file` at the sizes a desktop asks for; a null icon when
// the file is missing or is not a drawing.
QIcon applicationIconFrom(const std::filesystem::path& file);

// Makes the icon of the resources folder `resources` the application's icon, when it is
// there and draws; otherwise the default stays. Names the desktop entry either way.
void installApplicationIcon(const std::filesystem::path& resources);

}  // namespace tessaloom::ui::shell
