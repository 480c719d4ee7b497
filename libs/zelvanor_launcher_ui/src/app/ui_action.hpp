#pragma once
// What a frame chose to do: the alternatives of `UiAction`, which the flush at the frame's end runs.
#include <string>
#include <vector>

#include "app/dialog.hpp"
#include "zelvanor_launcher_core/protocol.hpp"
#include "zelvanor_launcher_core/tagged_union.hpp"
#include "zelvanor_launcher_ui/settings.hpp"

namespace zelvanor_launcher_ui::app {

using zelvanor_launcher_core::protocol::Command;
using zelvanor_launcher_core::protocol::VersionTrack;

// One edit of the settings from a view or a dialog: it is applied to the record as it stands when
// the queue runs it, so two edits of one frame both stay. (The settings dialog queues its whole
// draft as `UiAction::Settings`.)
namespace change {

struct DismissNotice {
  std::string id;
  bool operator==(const DismissNotice&) const = default;
};
struct SortBy {
  settings::SortKey key = settings::SortKey::Suite;
  bool descending = false;
  bool operator==(const SortBy&) const = default;
};
struct View {
  settings::ViewMode mode = settings::ViewMode::Grid;
  bool operator==(const View&) const = default;
};
struct ListFilter {
  settings::Filter filter = settings::Filter::All;
  bool operator==(const ListFilter&) const = default;
};
// Showing the last hidden app again also leaves the hidden-apps view.
struct Hide {
  std::string app;
  bool hide = true;
  bool operator==(const Hide&) const = default;
};
// An app's version choice (stable removes its entry).
struct Track {
  std::string app;
  VersionTrack track;
  bool operator==(const Track&) const = default;
};

}  // namespace change

struct SettingsChange : zelvanor_launcher_core::TaggedUnion<change::DismissNotice, change::SortBy, change::View,
                                                             change::ListFilter, change::Hide, change::Track> {
  using TaggedUnion::TaggedUnion;
  using DismissNotice = change::DismissNotice;
  using SortBy = change::SortBy;
  using View = change::View;
  using ListFilter = change::ListFilter;
  using Hide = change::Hide;
  using Track = change::Track;
};

// The record with one change made.
settings::Settings changed(settings::Settings settings, const SettingsChange& change);

// The alternatives of `UiAction`.
namespace ui_action {

struct Send {
  Command command;
  bool operator==(const Send&) const = default;
};
// Counts the launch, then sends `Command::Launch`.
struct Launch {
  std::string app;
  bool operator==(const Launch&) const = default;
};
struct CheckNow {
  bool operator==(const CheckNow&) const = default;
};
struct Toast {
  std::string text;
  bool error = false;
  bool operator==(const Toast&) const = default;
};
// Sends the backend options when they differ from the ones sent last.
struct Configure {
  bool operator==(const Configure&) const = default;
};
// Replaces the settings record (the settings dialog's draft).
struct Settings {
  settings::Settings settings;
  bool operator==(const Settings&) const = default;
};
// One edit of the settings, made on the record as it stands.
struct Change {
  SettingsChange change;
  bool operator==(const Change&) const = default;
};
// Stores a dialog, replacing the open one (no close step runs for that one).
struct Open {
  Dialog dialog;
  bool operator==(const Open&) const = default;
};
// Closes the open dialog; the version choice it held is put back.
struct Close {
  bool operator==(const Close&) const = default;
};
// The folder the install dialog confirmed for an app (empty: the default folder). A typed folder
// replaces the app's own only on trial: a failed install puts back the one it had before.
struct InstallFolder {
  std::string app;
  std::string folder;
  bool operator==(const InstallFolder&) const = default;
};
// Opens the version dialog over a fresh release list, remembering the app's track to put back.
struct ChooseVersion {
  std::string app;
  bool operator==(const ChooseVersion&) const = default;
};
// The remembered track of `app` stays: the choice was confirmed.
struct KeepTrack {
  std::string app;
  bool operator==(const KeepTrack&) const = default;
};
// Puts a remembered track back whose dialog is no longer open (another was stored over it).
struct SettleTrack {
  bool operator==(const SettleTrack&) const = default;
};
// Asks once for an app's release list.
struct RequestVersions {
  std::string app;
  bool operator==(const RequestVersions&) const = default;
};
// The toolbar's search text.
struct Search {
  std::string text;
  bool operator==(const Search&) const = default;
};
// Starts the automatic updates that are due (they were just turned on).
struct AutoUpdate {
  bool operator==(const AutoUpdate&) const = default;
};
// The launcher-update banner goes until the backend offers a release again.
struct DismissLauncherRelease {
  bool operator==(const DismissLauncherRelease&) const = default;
};

}  // namespace ui_action

// What a frame chose to do, run once at its end by `Engine::flush_actions`: every change a
// frame makes to the interface state is one of these. Two actions are equal when their variants
// and payloads are.
struct UiAction
    : zelvanor_launcher_core::TaggedUnion<ui_action::Send, ui_action::Launch, ui_action::CheckNow, ui_action::Toast,
                                          ui_action::Configure, ui_action::Settings, ui_action::Change, ui_action::InstallFolder,
                                          ui_action::Open, ui_action::Close,
                                          ui_action::ChooseVersion, ui_action::KeepTrack, ui_action::SettleTrack,
                                          ui_action::RequestVersions, ui_action::Search, ui_action::AutoUpdate,
                                          ui_action::DismissLauncherRelease> {
  using TaggedUnion::TaggedUnion;
  using Send = ui_action::Send;
  using Launch = ui_action::Launch;
  using CheckNow = ui_action::CheckNow;
  using Toast = ui_action::Toast;
  using Configure = ui_action::Configure;
  using Settings = ui_action::Settings;
  using Change = ui_action::Change;
  using InstallFolder = ui_action::InstallFolder;
  using Open = ui_action::Open;
  using Close = ui_action::Close;
  using ChooseVersion = ui_action::ChooseVersion;
  using KeepTrack = ui_action::KeepTrack;
  using SettleTrack = ui_action::SettleTrack;
  using RequestVersions = ui_action::RequestVersions;
  using Search = ui_action::Search;
  using AutoUpdate = ui_action::AutoUpdate;
  using DismissLauncherRelease = ui_action::DismissLauncherRelease;
};

}  // namespace zelvanor_launcher_ui::app
