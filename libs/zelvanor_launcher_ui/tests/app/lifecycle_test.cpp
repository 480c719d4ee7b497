/*
 * Checks what the UI keeps, resets or drops as it is created, hidden to the tray and attached to a
 * new window, and how it counts jobs and updates. Tests change its state through feed, queue,
 * edit_settings or state_mut and read it back through state(). Actions wait in pending until a
 * frame runs them, so a test that only ticks can inspect them there. The font table is shared by
 * the whole process, so the test that changes it also puts it back.
 */
#include <gtest/gtest.h>

#include "rig.hpp"
#include "zelvanor_launcher_ui/i18n.hpp"
#include "zelvanor_launcher_ui/theme.hpp"

namespace {

using namespace app_test;
using settings::Filter;

TEST(LauncherUiLifecycle, CreationResetsStatusFiltersKeepsHiddenAndSendsNothing) {
  struct Case {
    Filter stored;
    Filter want;
  };
  const Case cases[] = {{Filter::All, Filter::All},
                        {Filter::Installed, Filter::All},
                        {Filter::Updates, Filter::All},
                        {Filter::NotInstalled, Filter::All},
                        {Filter::Hidden, Filter::Hidden}};
  // Stored status filters fall back to All, while Hidden survives, as does the set of hidden apps
  // itself.
  for (const Case& c : cases) {
    settings::Settings s;
    s.filter = c.stored;
    s.hidden = {"benlo"};
    protocol::Capabilities caps;
    caps.can_update_self = true;
    Rig rig(s, caps);
    EXPECT_EQ(rig.ui->state().settings.filter, c.want) << int(c.stored);
    EXPECT_EQ(rig.ui->state().settings.hidden, settings::TextSet{"benlo"});
    EXPECT_TRUE(rig.ui->state().capabilities.can_update_self);
    EXPECT_TRUE(rig.backend->sent.empty());
    ASSERT_EQ(rig.ui->state().entries.size(), 4u);
    EXPECT_EQ(rig.ui->state().entries[0].app->id, "orvo");
    EXPECT_TRUE(rig.ui->state().focused);
    EXPECT_EQ(rig.ui->state().last_refresh, 0);
  }
}

TEST(LauncherUiLifecycle, AJapaneseInterfaceWithoutItsFontInstallsNoFace) {
  {
    auto& fonts = zelvanor_launcher_ui::theme::CJK_FONTS();
    std::lock_guard lock(fonts.mutex);
    // A null entry stands for a finished search without a result, so fonts on the machine running
    // the test can't change the outcome. It has to be in place before the rig is created, because
    // cjk_lang is checked right after that.
    fonts.by_code.insert_or_assign("ja", nullptr);  // the search found nothing
  }
  settings::Settings s;
  s.language = "ja";
  Rig rig(s);
  EXPECT_FALSE(rig.ui->state().cjk_lang);
  // The texts fall back to English, and the fonts hold no Chinese or Japanese face.
  rig.tick();
  EXPECT_EQ(zelvanor_launcher_ui::i18n::current()->code, "en");
  EXPECT_FALSE(rig.ctx.fonts().faces.contains("CJK"));
  auto& fonts = zelvanor_launcher_ui::theme::CJK_FONTS();
  std::lock_guard lock(fonts.mutex);
  fonts.by_code.erase("ja");  // other tests of this process search for themselves
}

TEST(LauncherUiLifecycle, TrayHintShowsOncePerSettingsRecord) {
  Rig rig;
  rig.ui->hidden_to_tray(rig.host);
  rig.ui->hidden_to_tray(rig.host);
  ASSERT_EQ(rig.host_log->notices.size(), 1u);
  EXPECT_EQ(rig.host_log->notices[0].first, "Zelvanor Launcher is still running");
  EXPECT_EQ(rig.host_log->notices[0].second,
            "It's in the tray: open it or quit it from the tray icon, or turn this off in the settings.");
  EXPECT_TRUE(rig.ui->state().settings.tray_hint_shown);

  // A later run with the stored record stays quiet.
  Rig later(rig.ui->state().settings);
  // The hint's flag travels inside the settings record, so a fresh UI built from it shows no
  // notice even on its first call.
  later.ui->hidden_to_tray(later.host);
  EXPECT_TRUE(later.host_log->notices.empty());
}

TEST(LauncherUiLifecycle, AttachDropsVisibleToastsAndActionsButKeepsQueuedToasts) {
  Rig rig;
  rig.ui->queue_toast("shown", false);
  rig.frame();
  ASSERT_EQ(rig.ui->state().toasts.size(), 1u);
  rig.ui->queue_toast("while closed", false);
  rig.ui->queue(app::UiAction::Send{Command::Install{"orvo"}});
  // Gives each field a value that differs from what attach must leave: a theme instead of none,
  // true instead of false, 500 instead of 0. The checks below therefore can't pass on untouched
  // defaults.
  app::UiState& frame = rig.ui->state_mut();
  frame.applied_theme = zelvanor_launcher_ui::theme::ThemeChoice::Dark;
  frame.motion_applied = true;
  frame.motion_recheck_at = 500;
  frame.fonts_ready = false;  // a language's fonts were installed midway through a pass

  tovik_window::Context window;
  rig.ui->attach(window);
  EXPECT_TRUE(rig.ui->state().toasts.empty());
  EXPECT_TRUE(rig.ui->state().pending.empty());
  EXPECT_FALSE(rig.ui->state().applied_theme);
  EXPECT_FALSE(rig.ui->state().motion_applied);
  EXPECT_TRUE(rig.ui->state().fonts_ready) << "the new window's context bakes them before its first pass";
  EXPECT_EQ(rig.ui->state().motion_recheck_at, 0);
  EXPECT_TRUE(window.has_image_loaders());

  // The new window's first frame shows the toast queued while it was closed.
  rig.ctx = window;
  rig.frame();
  ASSERT_EQ(rig.ui->state().toasts.size(), 1u);
  EXPECT_EQ(rig.ui->state().toasts[0].text, "while closed");
  // The install was still in pending when attach cleared it, so this frame has nothing to send.
  EXPECT_FALSE(rig.backend->count<Command::Install>());
}

TEST(LauncherUiLifecycle, ADroppedReleaseListRequestIsAskedForAgain) {
  settings::Settings s;
  s.versions["orvo"] = protocol::VersionTrack::Pinned{"v1.0.0"};
  Rig rig(s);
  rig.tick();
  // The pinned version makes the tick queue a request for orvo's release list, which waits here
  // because no frame has run.
  ASSERT_EQ(rig.ui->state().pending.size(), 1u);
  tovik_window::Context window;
  rig.ui->attach(window);
  // Attach threw the waiting request away, so its mark must go too; if it stayed, the next tick
  // would take the list as already requested and not ask again.
  EXPECT_FALSE(rig.ui->state().versions_requested.contains("orvo"));
  rig.tick();
  ASSERT_EQ(rig.ui->state().pending.size(), 1u);
  EXPECT_EQ(rig.ui->state().pending[0], app::UiAction(app::UiAction::Send{Command::FetchVersions{"orvo"}}));
}

TEST(LauncherUiLifecycle, BusyFollowsRunningAppJobsNotKeptDownloadsNorTheLaunchersUpdate) {
  Rig rig;
  EXPECT_FALSE(rig.ui->busy());
  // Ten of 100 bytes on disk and a kept download are leftovers, with no job running.
  rig.ui->feed({Event::Partial{"orvo", protocol::PartialDownload{10, 100}}, Event::DownloadKept{"benlo", true}});
  EXPECT_FALSE(rig.ui->busy());
  rig.ui->feed(progress(std::string(app::LAUNCHER_ID), JobPhase::Verifying{}));
  EXPECT_FALSE(rig.ui->busy());
  // An app's job in progress does count, which shows that the launcher's job above was left out
  // because of its id.
  rig.ui->feed(progress("wefta", JobPhase::Installing{}));
  EXPECT_TRUE(rig.ui->busy());
}

TEST(LauncherUiLifecycle, UpdateCountLeavesHiddenAppsOut) {
  Rig rig;
  rig.update_waiting("orvo");
  rig.update_waiting("castren");
  EXPECT_EQ(rig.ui->update_count(), 2u);
  // Both updates are still waiting; only the hidden set changes, and the count drops from 2 to 0
  // without any new event.
  rig.ui->edit_settings([](settings::Settings& s) { s.hidden = {"orvo", "castren"}; });

  EXPECT_EQ(rig.ui->update_count(), 0u);
}

}  // namespace
