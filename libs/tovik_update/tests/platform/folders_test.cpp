#include "tovik_update/folders.hpp"

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <testsupport/testsupport.hpp>

namespace fs = std::filesystem;
namespace folders = tovik_update::folders;
using testsupport::Env;

TEST(Folders, LocalAppDataOrder) {
  struct Case {
    std::optional<std::string> xdg, home, localappdata;
    std::optional<fs::path> known, local;
  };
  const Case cases[] = {
      {"/x/data", "/home/u", "/lad", fs::path("/x/data"), fs::path("/x/data")},
      {std::nullopt, "/home/u", std::nullopt, fs::path("/home/u/.local/share"), fs::path("/home/u/.local/share")},
      {"rel/data", "/home/u", std::nullopt, fs::path("/home/u/.local/share"), fs::path("/home/u/.local/share")},
      {"", "", "/lad", std::nullopt, fs::path("/lad")},
      {"rel", "rel", "rel", std::nullopt, std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    Env env;
    env.set("XDG_DATA_HOME", c.xdg).set("HOME", c.home).set("LOCALAPPDATA", c.localappdata);
    EXPECT_EQ(folders::known_local_app_data(), c.known) << c.xdg.value_or("-") << " " << c.home.value_or("-");
    EXPECT_EQ(folders::local_app_data(), c.local) << c.xdg.value_or("-") << " " << c.home.value_or("-");
  }
}

TEST(Folders, CurrentExeIsTheRunningProgram) {
  auto exe = folders::current_exe();
  ASSERT_TRUE(exe);
  EXPECT_EQ(*exe, fs::read_symlink("/proc/self/exe"));
  EXPECT_EQ(exe->filename(), "tovik_update_tests");
}

TEST(Folders, XdgConfigHome) {
  struct Case {
    std::optional<std::string> xdg, home;
    std::optional<fs::path> config;
  };
  const Case cases[] = {
      {"/x/cfg", "/home/u", fs::path("/x/cfg")},
      {"rel/cfg", "/home/u", fs::path("/home/u/.config")},
      {std::nullopt, "/home/u", fs::path("/home/u/.config")},
      {"", "rel", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    Env env;
    env.set("XDG_CONFIG_HOME", c.xdg).set("HOME", c.home);
    EXPECT_EQ(folders::xdg_config_home(), c.config) << c.xdg.value_or("-") << " " << c.home.value_or("-");
  }
}
