// The desktop's Reduce Motion setting on Linux: GNOME's "enable-animations" key of the
// "org.gnome.desktop.interface" settings, read through GSettings. Motion is reduced while that
// key is false. Where the schema or the key is missing (no GNOME settings installed), motion
// stays on.
//
// The object follows the key while it lives: GSettings reports a change as a signal on the
// main context of the thread that made the object, which Qt's event loop runs on Linux (its
// event dispatcher is GLib's). Make, use and destroy it on the GUI thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace tessaloom::ui::chrome {

class DesktopReduceMotion final {
 public:
  // Where the setting is read. Both empty: the desktop's own schemas and settings store.
  struct Source {
    // A folder of compiled schemas (gschemas.compiled) to look the schema up in, instead of
    // the system's.
    std::string schemaDirectory;
    // A key file that holds the settings, instead of the desktop's store.
    std::string keyFile;
  };

  DesktopReduceMotion();
  explicit DesktopReduceMotion(const Source& source);
  ~DesktopReduceMotion();
  DesktopReduceMotion(const DesktopReduceMotion&) = delete;
  DesktopReduceMotion& operator=(const DesktopReduceMotion&) = delete;

  // Whether the desktop's schema and key were found; when not, reduceMotion() stays false.
  bool followsDesktop() const;
  // Whether the owner turned the desktop's animations off, as last reported.
  bool reduceMotion() const;

  // Called on the GUI thread after each change of reduceMotion().
  void setChanged(std::function<void()> changed);

  // Makes this object the answer of workspaceReduceMotion() (WorkspaceReduceMotion.h) until
  // it is destroyed.
  void install();

 private:
  struct Settings;
  std::unique_ptr<Settings> settings_;
  bool installed_ = false;
};

}  // namespace tessaloom::ui::chrome
