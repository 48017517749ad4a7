/*
 * Draws the quick controls for four fixed cases in two appearances and writes one picture for each
 * pair. All controllers are built before the first picture, each from its own folder, engine file
 * and preferences, so a set-up failure ends the run with no picture written. The pictures then
 * reuse those controllers: the light pass and the dark pass show the same state. Any failure
 * prints its reason and returns 1 at once.
 */
#include "selftest/settings/quick_controls_snapshot.h"

#include <fstream>
#include <ostream>

#include "selftest/settings/snapshot_folders.h"
#include "controller/dictation.h"
#include "controller/quick_controls.h"
#include "platform/ui/application.h"
#include "platform/ui/render.h"
#include "ui_kit/settings_box.h"
#include "ui_kit/theme.h"

namespace tavrin {
namespace {

// Goes both into the engine file and into the `gemmaEndpoint` override, so the two sources agree
// on the address.
constexpr const char* kEndpoint = "http://127.0.0.1:1";

struct Case {
  const char* name;
  bool ai;
  bool prompt;
  bool recording;
};

// Builds the controller for one case, or returns null with `error` set when its folder or engine
// file cannot be made. A folder error is held in `ec` and reported together with a stream error,
// under the engine file's path.
std::unique_ptr<Dictation> owner(const SnapshotFolders& folders, const Case& c, std::string& error) {
  const auto folder = folders.scratch() / c.name;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  platform::Json engine = {{"backend", "flex"}};
  if (c.ai) engine["gemma"] = {{"endpoint", kEndpoint}};
  std::ofstream file(folder / "engine.json");
  file << engine.dump();
  if (ec || !file.good()) {
    error = "cannot write " + (folder / "engine.json").string();
    return nullptr;
  }
  const auto& shared = DictationPaths::shared();
  Dictation::Options options;
  options.arguments = std::vector<std::string>{"tavrin", "--quick-controls-snapshot"};
  options.paths = DictationPaths({{"VEMO_DICTATION_ENGINE_CONFIG", (folder / "engine.json").string()}}, shared.home(),
                                 shared.resources(), std::nullopt);
  options.preferences = folders.preferences(c.name);
  auto controller = std::make_unique<Dictation>(std::move(options));
  if (c.ai) controller->services.models.gemmaEndpoint = [] { return std::optional<std::string>(kEndpoint); };
  if (c.prompt) controller->preferences.set("dictationStyle", "prompt");
  // The lambda keeps the raw address, which stays the same when the unique_ptr is returned and
  // moved into the caller's vector. It reads the preference on each call and gives "default" when
  // nothing is stored.
  const Dictation* self = controller.get();
  controller->services.models.dictationStyle = [self] {
    return self->preferences.stringForKey("dictationStyle").value_or("default");
  };
  controller->setRecording(c.recording);
  controller->refresh(c.recording ? "Listening…" : "Ready", ShortcutSpec::rightCommand.tapPhrase() + " to dictate", StatusTone::ready);
  return controller;
}

// The box is pinned to the view's edges, so it takes the size of the controls. That size is
// measured first, because the window is made from it.
bool picture(Dictation& controller, const std::filesystem::path& path, const platform::Appearance& appearance) {
  QuickControls quick(controller);
  auto view = quick.build();
  auto box = std::make_shared<SettingsBox>(SettingsTheme::card(), SettingsTheme::border(), 14);
  box->setTranslatesAutoresizingMaskIntoConstraints(false);
  view->setTranslatesAutoresizingMaskIntoConstraints(false);
  box->addSubview(view);
  platform::LayoutConstraint::activate({
      view->leadingAnchor().constraintEqualTo(box->leadingAnchor()),
      view->trailingAnchor().constraintEqualTo(box->trailingAnchor()),
      view->topAnchor().constraintEqualTo(box->topAnchor()),
      view->bottomAnchor().constraintEqualTo(box->bottomAnchor()),
  });
  const platform::Size fitting = box->fittingSize();
  // 48 is the 24-point margin on both sides: a box of 300 by 200 gets a window of 348 by 248.
  platform::Window window(platform::Rect(0, 0, fitting.width + 48, fitting.height + 48), platform::WindowStyle::titled);
  window.backgroundColor = SettingsTheme::background();
  window.setAppearance(appearance);
  auto content = std::make_shared<platform::View>();
  window.setContentView(content);
  content->addSubview(box);
  platform::LayoutConstraint::activate({
      box->leadingAnchor().constraintEqualTo(content->leadingAnchor(), 24),
      box->topAnchor().constraintEqualTo(content->topAnchor(), 24),
  });
  window.layoutIfNeeded();
  window.displayIfNeeded();
  return platform::writeViewPNG(*content, path.string(), 2.0, appearance);
}

}  // namespace

int QuickControlsSnapshot::run(const std::optional<std::string>& folder, std::ostream& out, std::ostream& err) {
  const SnapshotFolders folders(folder, "--quick-controls-snapshot", "quick-snapshot", out, err);
  if (folders.status() != 0) return folders.status();
  const std::filesystem::path& directory = folders.output();
  platform::Application::shared();
  const std::vector<Case> cases = {{"ready", false, false, false},
                                   {"ready-mode", true, false, false},
                                   {"ready-prompt", true, true, false},
                                   {"recording-mode", true, false, true}};
  // Declared after `folders`, so the controllers are destroyed before it on each return.
  std::vector<std::unique_ptr<Dictation>> controllers;
  std::string problem;
  for (const auto& c : cases) {
    // The push keeps `controllers[i]` in step with `cases[i]`, which the picture loop relies on.
    controllers.push_back(owner(folders, c, problem));
    if (!controllers.back()) {
      err << problem << "\n";
      return 1;
    }
  }
  struct Look {
    const char* name;
    platform::Appearance appearance;
  };
  for (const Look& look : {Look{"light", platform::Appearance::aqua()}, Look{"dark", platform::Appearance::darkAqua()}}) {
    // Set on the first controller only; the other cases get their look from the appearance passed
    // to `picture`.
    controllers.front()->setAppearanceChoice(look.name);
    for (std::size_t i = 0; i < cases.size(); ++i) {
      // Gives names such as "light-ready.png" and "dark-recording-mode.png", eight in all.
      const auto path = directory / (std::string(look.name) + "-" + cases[i].name + ".png");
      if (!picture(*controllers[i], path, look.appearance)) {
        err << "cannot write " << path.string() << "\n";
        return 1;
      }
    }
  }
  out << "wrote snapshots to " << directory.string() << "\n";
  return 0;
}

}  // namespace tavrin
