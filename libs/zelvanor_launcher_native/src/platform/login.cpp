// Both forms of the start-at-login item: the Run key (Windows) and the XDG autostart entry (Linux).
// login_win32.cpp and login_posix.cpp choose the system's form for is_enabled and set_enabled.
#include "base/files.hpp"
#include "zelvanor_launcher_native/login.hpp"

#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>

#include "tovik_update/folders.hpp"
#include "tovik_update/paths.hpp"
#include "tovik_update/registry.hpp"
#include "base/utf8.hpp"
#include "base/files.hpp"
#include "base/environment.hpp"
#include "tovik_update/canonical.hpp"

namespace zelvanor_launcher_native::login {

namespace fs = std::filesystem;
namespace reg = tovik_update::registry;
using base::fail;

namespace {

Status startup_failed(std::string_view why) { return fail(fmt::format("couldn't change the startup list ({})", why)); }

bool has_control(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

}  // namespace

Result<fs::path> program_path() {
  if (const auto appimage = base::env("APPIMAGE"); appimage && !appimage->empty()) {
    return base::files::from_utf8(*appimage);
  }
  if (auto exe = tovik_update::folders::current_exe()) return *exe;
  return fail(fmt::format("couldn't find this program ({})", base::files::os_error(ENOENT)));
}

std::optional<std::string> run_value(std::string_view program) {
  if (has_control(program) || program.find('"') != std::string_view::npos) return std::nullopt;
  return fmt::format("\"{}\" --hidden", program);
}

// Microsoft documents neither the key nor its record. What is known of it: Task Manager writes 02
// and eleven zero bytes for on, 03 and a FILETIME of the change for off; Settings has been seen
// writing 06 for on and other odd first bytes for off; Explorer skips the Run value at logon when
// the first byte is odd and runs it when the record is absent. Electron's documentation of
// app.getLoginItemSettings reads it the same way ("enabled: true if the app registry key is
// startup approved and therefore shows as enabled in Task Manager and Windows settings").
bool approval_turns_off(const reg::Value& record) {
  return record.type == reg::Type::Binary && !record.data.empty() && (record.data.front() & 1) != 0;
}

reg::Value approval_on() {
  std::vector<std::uint8_t> bytes(12, 0);
  bytes[0] = 0x02;
  return reg::binary(std::move(bytes));
}

namespace {

// A record that can't be read leaves the Run value in charge, as Explorer does with none.
bool turned_off_by_person() {
  auto record = reg::read(reg::Root::CurrentUser, APPROVED_KEY, RUN_VALUE);
  return record && *record && approval_turns_off(**record);
}

}  // namespace

bool run_key_enabled() {
  auto exists = reg::key_exists(reg::Root::CurrentUser, RUN_KEY);
  if (!exists || !*exists) return false;
  auto v = reg::read(reg::Root::CurrentUser, RUN_KEY, RUN_VALUE);
  return v && *v && reg::as_string(**v).has_value() && !turned_off_by_person();
}

Status set_run_key(bool on) {
  if (auto created = reg::create_key(reg::Root::CurrentUser, RUN_KEY); !created) return startup_failed(created.error().text());
  if (on) {
    ZL_TRY(auto program, program_path());
    std::string text = base::utf8::decode_lossy(base::files::to_utf8(program));
    auto value = run_value(text);
    if (!value) return startup_failed(fmt::format("the program path {} can't be quoted", base::files::quoted(program)));
    if (auto w = reg::write(reg::Root::CurrentUser, RUN_KEY, RUN_VALUE, reg::sz(*value)); !w) {
      return startup_failed(w.error().text());
    }
    if (turned_off_by_person()) {
      if (auto w = reg::write(reg::Root::CurrentUser, APPROVED_KEY, RUN_VALUE, approval_on()); !w) {
        return startup_failed(w.error().text());
      }
    }
    return {};
  }
  if (auto removed = reg::remove(reg::Root::CurrentUser, RUN_KEY, RUN_VALUE); !removed) {
    return startup_failed(removed.error().text());
  }
  return {};
}

std::optional<fs::path> autostart_file() {
  auto base = tovik_update::folders::xdg_config_home();
  if (!base) return std::nullopt;
  return *base / "autostart" / "zelvanor-launcher.desktop";
}

std::optional<std::string> desktop_entry(std::string_view program) {
  if (has_control(program)) return std::nullopt;
  // Exec quoting: inside double quotes, " ` $ \ take a backslash; the value is then a desktop
  // string, whose own escaping doubles every backslash; % starts a field code and is doubled.
  std::string arg;
  for (char c : program) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') arg += '\\';
    arg += c;
  }
  std::string exec;
  for (char c : arg) {
    if (c == '\\') exec += '\\';
    if (c == '%') exec += '%';
    exec += c;
  }
  return fmt::format(
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Zelvanor Launcher\n"
      "Exec=\"{}\" --hidden\n"
      "Terminal=false\n"
      "X-GNOME-Autostart-enabled=true\n",
      exec);
}

bool autostart_enabled() {
  auto file = autostart_file();
  if (!file) return false;
  std::error_code ec;
  return fs::is_regular_file(*file, ec);
}

Status set_autostart(bool on) {
  auto file = autostart_file();
  if (!file) return startup_failed("no per-user configuration folder on this system");
  if (on) {
    ZL_TRY(auto program, program_path());
    auto entry = desktop_entry(tovik_update::paths::arg_text(program));
    if (!entry) {
      return startup_failed(fmt::format("the program path {} can't be written in a desktop entry",
                                        base::files::quoted(program)));
    }
    if (auto w = base::files::write_atomic(*file, *entry); !w) return startup_failed(w.error().text());
    return {};
  }
  std::error_code ec;
  fs::remove(*file, ec);  // a missing entry counts as removed
  if (ec) return startup_failed(base::files::os_error(ec.value()));
  return {};
}

}  // namespace zelvanor_launcher_native::login
