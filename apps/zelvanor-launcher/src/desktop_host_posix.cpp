// The Linux desktop: notifications over libnotify, the GTK file chooser (the desktop portal's
// when the session offers one), and the desktop's own animation setting.
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libnotify/notify.h>

#include <mutex>

#include "desktop_system.hpp"
#include "settings_file.hpp"
#include "settings_file.hpp"
#include "zelvanor_launcher_core/utf8.hpp"

namespace zelvanor_launcher::desktop {

namespace {

constexpr const char* APP_NAME = "Zelvanor Launcher";
constexpr const char* INTERFACE_SCHEMA = "org.gnome.desktop.interface";
constexpr const char* ANIMATIONS_KEY = "enable-animations";

// Takes ownership of the error: the message is copied out before the free, and a null error gives
// the fallback text.
std::string take_error(GError* error, const char* otherwise) {
  std::string text = error != nullptr && error->message != nullptr ? error->message : otherwise;
  if (error != nullptr) g_error_free(error);
  return text;
}

}  // namespace

zelvanor_launcher_core::Status show_notification(const std::string& title, const std::string& body) {
  static std::mutex init_mutex;
  {
    // Held only for the check and the initialisation, so two threads can't both initialise the
    // library. A failed attempt isn't remembered; the next notification tries again.
    std::lock_guard lock(init_mutex);
    if (!notify_is_initted() && !notify_init(APP_NAME)) {
      return zelvanor_launcher_core::fail("the notification service can't be reached");
    }
  }
  NotifyNotification* n = notify_notification_new(title.c_str(), body.c_str(), nullptr);
  notify_notification_set_app_name(n, APP_NAME);
  // The application identifier, by which the desktop knows who sends it.
  const std::string id(APPLICATION_ID);
  // The new variant is a floating reference that the hint takes over, so it isn't released here.
  notify_notification_set_hint(n, "desktop-entry", g_variant_new_string(id.c_str()));
  GError* error = nullptr;
  const bool shown = notify_notification_show(n, &error);
  g_object_unref(n);
  if (!shown) return zelvanor_launcher_core::fail(take_error(error, "the notification wasn't shown"));
  if (error != nullptr) g_error_free(error);
  return {};
}

bool system_reduce_motion() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (source == nullptr) return false;
  // GLib ends the program when g_settings_new is given a schema that isn't installed, or when a
  // missing key is read, so both are looked up first. TRUE also searches the parent sources.
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, INTERFACE_SCHEMA, TRUE);
  if (schema == nullptr) return false;
  const bool has_key = g_settings_schema_has_key(schema, ANIMATIONS_KEY);
  g_settings_schema_unref(schema);
  if (!has_key) return false;
  GSettings* settings = g_settings_new(INTERFACE_SCHEMA);
  const bool animations = g_settings_get_boolean(settings, ANIMATIONS_KEY);
  g_object_unref(settings);
  // The setting says whether animations are on, the opposite of the question asked.
  return !animations;
}

std::optional<std::string> choose_folder(const std::optional<std::filesystem::path>& start) {
  // Tried once per process and the result kept: if GTK can't open a display the first time, every
  // later call answers none straight away.
  static const bool usable = gtk_init_check(nullptr, nullptr);
  if (!usable) return std::nullopt;
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  if (start) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), start->c_str());
  std::optional<std::string> chosen;
  // Runs a nested main loop and returns only when the person has answered; any response but accept
  // leaves chosen empty.
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
    if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))) {
      std::string text(name);
      g_free(name);
      // File names on Linux are plain bytes. One that isn't valid UTF-8 gives none, the same
      // answer as a cancelled chooser.
      if (zelvanor_launcher_core::utf8::valid(text)) chosen = std::move(text);
    }
  }
  g_object_unref(chooser);
  // Let the chooser's window go before the caller's window draws again.
  while (gtk_events_pending()) gtk_main_iteration();
  return chosen;
}

}  // namespace zelvanor_launcher::desktop
