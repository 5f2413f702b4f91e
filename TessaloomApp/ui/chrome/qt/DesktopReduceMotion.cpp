/*
 * Finds the desktop's animation switch, caches its negation and reports each flip. The constructor
 * resolves the schema source, the schema and the key before it creates a GSettings object, and
 * leaves motion on when one of them is missing. From then on the change signal drives the updates:
 * the handler reads the key again and calls the listener only if the cached value differs. That
 * value sits in a heap object with a fixed address, because the signal handler and the installed
 * provider both hold a plain pointer to it.
 */
#include "TessaloomApp/ui/chrome/qt/DesktopReduceMotion.h"

#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>

#include <utility>

#include "TessaloomApp/ui/chrome/qt/WorkspaceReduceMotion.h"

namespace tessaloom::ui::chrome {
namespace {

constexpr const char* kInterfaceSchema = "org.gnome.desktop.interface";
constexpr const char* kAnimationsKey = "enable-animations";

// The schema source to look in: the given folder's compiled schemas, or the system's. Null
// when there is none.
GSettingsSchemaSource* schemaSource(const std::string& directory) {
  // GLib lends its default source, so a reference is added here; the caller can then release the
  // result the same way in both cases.
  if (directory.empty()) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    return source != nullptr ? g_settings_schema_source_ref(source) : nullptr;
  }
  GError* error = nullptr;
  // The null parent limits the lookup to this folder, so a schema missing there is not taken from
  // the system. On failure the source is null and only the error needs freeing.
  GSettingsSchemaSource* source =
      g_settings_schema_source_new_from_directory(directory.c_str(), nullptr, FALSE, &error);
  if (error != nullptr) g_error_free(error);
  return source;
}

// The interface schema when it holds a Boolean animations key; null otherwise.
GSettingsSchema* animationsSchema(GSettingsSchemaSource* source) {
  if (source == nullptr) return nullptr;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, kInterfaceSchema, TRUE);
  if (schema == nullptr) return nullptr;
  bool usable = false;
  // GSettings treats a missing key or a read of the wrong type as a programming error, so both are
  // checked before the key is ever read.
  if (g_settings_schema_has_key(schema, kAnimationsKey)) {
    GSettingsSchemaKey* key = g_settings_schema_get_key(schema, kAnimationsKey);
    usable = g_variant_type_equal(g_settings_schema_key_get_value_type(key), G_VARIANT_TYPE_BOOLEAN);
    g_settings_schema_key_unref(key);
  }
  if (!usable) {
    g_settings_schema_unref(schema);
    return nullptr;
  }
  return schema;
}

}  // namespace

struct DesktopReduceMotion::Settings {
  GSettings* settings = nullptr;
  gulong handler = 0;
  bool reduce = false;
  std::function<void()> changed;

  void read() { reduce = g_settings_get_boolean(settings, kAnimationsKey) == FALSE; }

  static void onChanged(GSettings* /*settings*/, const char* /*key*/, gpointer data) {
    auto* self = static_cast<Settings*>(data);
    const bool before = self->reduce;
    self->read();
    if (self->reduce != before && self->changed) {
      // Copied: the closure may replace itself.
      const std::function<void()> changed = self->changed;
      changed();
    }
  }

  // The handler is disconnected before the reference is dropped: others may keep the GSettings
  // object alive, and it would then call back with a pointer to freed memory.
  ~Settings() {
    if (settings == nullptr) return;
    if (handler != 0) g_signal_handler_disconnect(settings, handler);
    g_object_unref(settings);
  }
};

DesktopReduceMotion::DesktopReduceMotion() : DesktopReduceMotion(Source{}) {}

DesktopReduceMotion::DesktopReduceMotion(const Source& source) : settings_(std::make_unique<Settings>()) {
  GSettingsSchemaSource* schemas = schemaSource(source.schemaDirectory);
  GSettingsSchema* schema = animationsSchema(schemas);
  if (schemas != nullptr) g_settings_schema_source_unref(schemas);
  if (schema == nullptr) return;
  GSettingsBackend* backend = nullptr;
  if (!source.keyFile.empty()) backend = g_keyfile_settings_backend_new(source.keyFile.c_str(), "/", nullptr);
  // A null backend selects the default store, and the null path means the path comes from the
  // schema. The new object holds its own references, so the local ones are released below.
  settings_->settings = g_settings_new_full(schema, backend, nullptr);
  g_settings_schema_unref(schema);
  if (backend != nullptr) g_object_unref(backend);
  // Only the key's own change notice, on this thread's main context. GSettings reports a
  // change only of a key read after a handler was connected, so the first read comes after.
  const std::string signal = std::string("changed::") + kAnimationsKey;
  settings_->handler =
      g_signal_connect(settings_->settings, signal.c_str(), G_CALLBACK(&Settings::onChanged), settings_.get());
  settings_->read();
}

DesktopReduceMotion::~DesktopReduceMotion() {
  // This runs before the members are destroyed, so the provider's raw pointer is withdrawn while
  // it is still valid.
  if (installed_) setWorkspaceReduceMotionProvider(nullptr);
}

bool DesktopReduceMotion::followsDesktop() const { return settings_->settings != nullptr; }

bool DesktopReduceMotion::reduceMotion() const { return settings_->reduce; }

void DesktopReduceMotion::setChanged(std::function<void()> changed) { settings_->changed = std::move(changed); }

void DesktopReduceMotion::install() {
  installed_ = true;
  setWorkspaceReduceMotionProvider([settings = settings_.get()] { return settings->reduce; });
}

}  // namespace tessaloom::ui::chrome
