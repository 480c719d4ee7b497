// The Linux desktop: notifications over libnotify, the GTK file chooser (the desktop portal's
// when the session offers one), and the desktop's own animation setting.
//
// libnotify and GTK (with some sixty libraries behind them) are loaded on first use, with
// dlopen: most runs never show a notification or a folder chooser, and a program resident in the
// tray shouldn't carry them. GLib and GIO are loaded at start anyway (the tray speaks D-Bus).
#include <dlfcn.h>
#include <gio/gio.h>

#include <mutex>

#include "desktop/desktop_system.hpp"
#include "shell/settings_file.hpp"
#include "base/utf8.hpp"

namespace zelvanor_launcher::desktop::system {

namespace {

constexpr const char* APP_NAME = "Zelvanor Launcher";
constexpr const char* INTERFACE_SCHEMA = "org.gnome.desktop.interface";
constexpr const char* ANIMATIONS_KEY = "enable-animations";

std::string take_error(GError* error, const char* otherwise) {
  std::string text = error != nullptr && error->message != nullptr ? error->message : otherwise;
  if (error != nullptr) g_error_free(error);
  return text;
}

// A library's functions, looked up once; none when the library or one of them is missing.
template <class Api>
const Api* load_once(const char* library, bool (*fill)(void*, Api&)) {
  static const Api* const api = [&]() -> const Api* {
    void* handle = ::dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return nullptr;
    static Api loaded{};
    if (!fill(handle, loaded)) return nullptr;  // the handle stays: nothing unloads GTK safely
    return &loaded;
  }();
  return api;
}

template <class F>
bool bind(void* handle, const char* name, F& out) {
  out = reinterpret_cast<F>(::dlsym(handle, name));
  return out != nullptr;
}

// The part of libnotify's API we call.
struct Notify {
  gboolean (*is_initted)();
  gboolean (*init)(const char*);
  void* (*notification_new)(const char*, const char*, const char*);
  void (*set_app_name)(void*, const char*);
  void (*set_hint)(void*, const char*, GVariant*);
  gboolean (*show)(void*, GError**);
};

bool fill_notify(void* h, Notify& n) {
  return bind(h, "notify_is_initted", n.is_initted) && bind(h, "notify_init", n.init) &&
         bind(h, "notify_notification_new", n.notification_new) &&
         bind(h, "notify_notification_set_app_name", n.set_app_name) &&
         bind(h, "notify_notification_set_hint", n.set_hint) && bind(h, "notify_notification_show", n.show);
}

// The part of GTK 3's API we call; the values of its enumerations are part of its ABI.
struct Gtk {
  gboolean (*init_check)(int*, char***);
  void* (*file_chooser_native_new)(const char*, void*, int, const char*, const char*);
  void (*native_dialog_set_modal)(void*, gboolean);
  gboolean (*file_chooser_set_current_folder)(void*, const char*);
  int (*native_dialog_run)(void*);
  char* (*file_chooser_get_filename)(void*);
  gboolean (*events_pending)();
  gboolean (*main_iteration)();
};
constexpr int GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER = 2;
constexpr int GTK_RESPONSE_ACCEPT = -3;

bool fill_gtk(void* h, Gtk& g) {
  return bind(h, "gtk_init_check", g.init_check) && bind(h, "gtk_file_chooser_native_new", g.file_chooser_native_new) &&
         bind(h, "gtk_native_dialog_set_modal", g.native_dialog_set_modal) &&
         bind(h, "gtk_file_chooser_set_current_folder", g.file_chooser_set_current_folder) &&
         bind(h, "gtk_native_dialog_run", g.native_dialog_run) &&
         bind(h, "gtk_file_chooser_get_filename", g.file_chooser_get_filename) &&
         bind(h, "gtk_events_pending", g.events_pending) && bind(h, "gtk_main_iteration", g.main_iteration);
}

}  // namespace

base::Status show_notification(const std::string& title, const std::string& body) {
  static std::mutex init_mutex;
  const Notify* notify = nullptr;
  {
    std::lock_guard lock(init_mutex);
    notify = load_once<Notify>("libnotify.so.4", fill_notify);
    if (notify == nullptr) return base::fail("the notification library (libnotify) isn't installed");
    if (!notify->is_initted() && !notify->init(APP_NAME)) {
      return base::fail("the notification service can't be reached");
    }
  }
  void* n = notify->notification_new(title.c_str(), body.c_str(), nullptr);
  notify->set_app_name(n, APP_NAME);
  // The application identifier, by which the desktop knows who sends it.
  const std::string id(APPLICATION_ID);
  notify->set_hint(n, "desktop-entry", g_variant_new_string(id.c_str()));
  GError* error = nullptr;
  const bool shown = notify->show(n, &error);
  g_object_unref(n);
  if (!shown) return base::fail(take_error(error, "the notification wasn't shown"));
  if (error != nullptr) g_error_free(error);
  return {};
}

bool reduce_motion() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (source == nullptr) return false;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, INTERFACE_SCHEMA, TRUE);
  if (schema == nullptr) return false;
  const bool has_key = g_settings_schema_has_key(schema, ANIMATIONS_KEY);
  g_settings_schema_unref(schema);
  if (!has_key) return false;
  GSettings* settings = g_settings_new(INTERFACE_SCHEMA);
  const bool animations = g_settings_get_boolean(settings, ANIMATIONS_KEY);
  g_object_unref(settings);
  return !animations;
}

std::optional<std::string> choose_folder(const std::optional<std::filesystem::path>& start) {
  const Gtk* gtk = load_once<Gtk>("libgtk-3.so.0", fill_gtk);
  if (gtk == nullptr) return std::nullopt;
  static const bool usable = gtk->init_check(nullptr, nullptr);
  if (!usable) return std::nullopt;
  void* chooser =
      gtk->file_chooser_native_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
  gtk->native_dialog_set_modal(chooser, TRUE);
  if (start) gtk->file_chooser_set_current_folder(chooser, start->c_str());
  std::optional<std::string> chosen;
  if (gtk->native_dialog_run(chooser) == GTK_RESPONSE_ACCEPT) {
    if (char* name = gtk->file_chooser_get_filename(chooser)) {
      std::string text(name);
      g_free(name);
      if (base::utf8::valid(text)) chosen = std::move(text);
    }
  }
  g_object_unref(chooser);
  // Let the chooser's window go before the caller's window draws again.
  while (gtk->events_pending()) gtk->main_iteration();
  return chosen;
}

}  // namespace zelvanor_launcher::desktop::system
