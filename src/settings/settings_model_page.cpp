/*
 * Builds the Model page from top to bottom and connects its buttons to the hooks. build()
 * registers the actions, then adds the edition cards, the switch controls, the AI card and, for
 * Lite, the language list; the order of those calls is the order on screen. The builders read the
 * hooks for the current state and put the views that change later into the registry. The sync and
 * refresh hooks run after the views they may need are registered, so a rebuilt page can pick up a
 * switch or download already under way.
 */
#include "settings/settings_model_page.h"

#include "models/engine_facts.h"
#include "platform/system_words.h"
#include "platform/ui/progress_indicator.h"
#include "ui_kit/buttons.h"
#include "setup/edition_sizes.h"
#include "ui_kit/theme.h"
#include "ui_kit/vantle_ui.h"

namespace tavrin {
namespace {

constexpr const char* kAIOnNote =
    "On. It listens again after the first pass and fixes names and English words. It also runs Modes.";
constexpr const char* kAIDownloadNote =
    "Listens again after the first pass and fixes names and English words. Adds Modes. About 6 GB to download.";
constexpr const char* kAIPresentNote =
    "Listens again after the first pass and fixes names and English words. Adds Modes. Already downloaded on this "
    "Mac.";

// Unlike the page builder's button(), this one adds nothing to the registry. The callers store the
// result under a view name themselves, so a rebuild has to overwrite that name.
std::shared_ptr<VantleButton> pageButton(const std::string& label, platform::ActionTarget* target,
                                         const std::string& action) {
  auto button = std::make_shared<VantleButton>(label, false, target, action);
  button->setBordered(false);
  button->setButtonType(platform::ButtonType::momentaryPushIn);
  button->layer().cornerRadius = 8;
  button->focusRingType = platform::FocusRingType::exterior;
  button->updateLook();
  button->setCompact(true);
  button->updateLook();
  return button;
}

std::shared_ptr<platform::TextField> stateLabel(const std::string& text, double size, const platform::Color& color) {
  return VantleUI::label(text, size, platform::FontWeight::regular, color);
}

// Starts hidden and indeterminate. The 0 to 100 range is set already, so whoever shows measured
// progress can pass a percentage.
std::shared_ptr<platform::ProgressIndicator> hiddenBar() {
  auto bar = std::make_shared<platform::ProgressIndicator>();
  bar->setStyle(platform::ProgressIndicatorStyle::bar);
  bar->controlSize = platform::ControlSize::small;
  bar->setMinValue(0);
  bar->setMaxValue(100);
  bar->setIndeterminate(true);
  bar->setHidden(true);
  return bar;
}

}  // namespace

// The language list is kept by reference and must outlive this page.
SettingsModelPage::SettingsModelPage(Hooks hooks, ModelLanguageList& languages)
    : hooks_(std::move(hooks)), languages_(languages) {}

std::string SettingsModelPage::editionTitle(const std::string& edition) { return EngineFacts::editionTitle(edition); }

std::string SettingsModelPage::editionLine(const std::string& edition) { return EngineFacts::editionLine(edition); }

// The hook wins when it is set; otherwise the size comes from EditionSizes, so the button label
// has a size text in both cases.
std::string SettingsModelPage::downloadSize(const std::string& edition) const {
  if (hooks_.downloadSize) return hooks_.downloadSize(edition);
  return EditionSizes().editionText(edition);
}

// Both limits are strict: Pro at 15.5 GB gets the warning and at exactly 16 GB does not, while
// Lite warns below 8 GB. An 8 GB Mac therefore sees the line with Pro but not with Lite. An
// unknown edition id gives no line.
std::optional<std::string> SettingsModelPage::aiMemoryLine(const std::string& edition, double memoryGB) {
  if (edition == "pro" && memoryGB < 16) {
    return platform::SystemWords::say("With Tavrin Pro the AI needs about 9 GB of memory. On this Mac it may be slow.");
  }
  if (edition == "lite" && memoryGB < 8) return platform::SystemWords::say("The AI needs about 4 GB of memory. On this Mac it may be slow.");
  return std::nullopt;
}

void SettingsModelPage::build(SettingsPageContext& context) {
  // The hook is copied into the action, so the action does not follow later changes to hooks_. An
  // unset hook still gets a registered action that does nothing. The context reference is used
  // only while build() runs.
  auto run = [&context](const char* action, std::function<void()> hook) {
    context.addAction(action, [hook](platform::UIObject*) {
      if (hook) hook();
    });
  };
  // One action serves both edition rows, and the sender's identifier tells them apart. The closure
  // holds this, so the page must live as long as the action can fire.
  context.addAction("switchModelPressed", [this](platform::UIObject* sender) {
    auto* view = dynamic_cast<platform::View*>(sender);
    if (view && hooks_.switchModel) hooks_.switchModel(view->identifier());
  });
  // The same pattern as above, with the identifier passed on as the language code. A sender that
  // is not a view is ignored.
  context.addAction("downloadLiteLanguage", [this](platform::UIObject* sender) {
    auto* view = dynamic_cast<platform::View*>(sender);
    if (view && hooks_.downloadLiteLanguage) hooks_.downloadLiteLanguage(view->identifier());
  });
  run("cancelModelSwitch", hooks_.cancelModelSwitch);
  run("retryModelSwitch", hooks_.retryModelSwitch);
  run("turnOffAI", hooks_.turnOffAI);
  run("downloadAI", hooks_.downloadAI);

  auto page = context.builder.page(title);
  buildEditions(context, *page);
  buildSwitchRow(context, *page);
  buildAI(context, *page);
  if (lite()) buildLanguages(context, *page);
}

void SettingsModelPage::buildEditions(SettingsPageContext& context, SettingsStackView& page) {
  auto group = context.builder.settingsGroup(std::string("Model"), page);
  // Drops the buttons of the previous build, so rowButtons() cannot return views of a replaced
  // window.
  rowButtons_.clear();
  const std::string installed = lite() ? "lite" : "pro";
  for (const std::string edition : {"lite", "pro"}) {
    std::shared_ptr<platform::View> control;
    // A rebuild replaces the row's entry: an edition in use has no button.
    context.registry.setView(rowButtonView(edition), nullptr);
    std::string note = editionLine(edition);
    // The installed edition is never asked for a reason, so it shows "In use" whatever the hook
    // would say. For the other edition a reason takes the place of both the button and the usual
    // note.
    const auto reason = edition == installed || !hooks_.editionUnavailableReason
                            ? std::nullopt
                            : hooks_.editionUnavailableReason(edition);
    if (edition == installed) {
      control = stateLabel("In use", 13, SettingsTheme::success());
    } else if (reason) {
      control = stateLabel(platform::SystemWords::say("Not available on this Mac"), 12, SettingsTheme::error());
      note = *reason;
    } else {
      // Files on disk change only the visible label. If Pro is installed and Lite is missing with
      // a size of "2.4 GB", the Lite button reads "Download · 2.4 GB"; once the files are there it
      // reads "Use". Both send the same action.
      const bool onDisk = hooks_.editionFilesOnDisk && hooks_.editionFilesOnDisk(edition);
      auto button = pageButton(onDisk ? "Use" : "Download · " + downloadSize(edition), context.target,
                               "switchModelPressed");
      // The identifier must stay the bare edition id, because switchModelPressed hands it to the
      // hook unchanged.
      button->setIdentifier(edition);
      button->accessibility().label = "Use " + editionTitle(edition);
      rowButtons_[edition] = button;
      context.registry.setView(rowButtonView(edition), button);
      control = button;
    }
    context.builder.card(editionTitle(edition), note, control, *group);
  }
}

void SettingsModelPage::buildSwitchRow(SettingsPageContext& context, SettingsStackView& page) {
  auto& builder = context.builder;
  // The label is added empty; its text comes later through the registry.
  context.registry.setView(switchLabelView, builder.note("", page));
  builder.note("Built on open Indian models. Credits in About.", page);
  auto bar = hiddenBar();
  builder.pin(bar, page);
  context.registry.setView(switchBarView, bar);
  auto cancel = pageButton("Cancel", context.target, "cancelModelSwitch");
  auto retry = pageButton("Retry", context.target, "retryModelSwitch");
  cancel->setHidden(true);
  retry->setHidden(true);
  // The spacer takes the spare width and keeps the two buttons at the left.
  auto row = VantleUI::hstack({cancel, retry, VantleUI::spacer()}, 8);
  builder.pin(row, page);
  context.registry.setView(switchCancelView, cancel);
  context.registry.setView(switchRetryView, retry);
  context.registry.setView(switchButtonRowView, row);
  // This must come last: the label, bar, buttons and row have to be in the registry before the
  // hook can set them to the current switch state.
  if (hooks_.syncModelSwitchUI) hooks_.syncModelSwitchUI();
}

void SettingsModelPage::buildAI(SettingsPageContext& context, SettingsStackView& page) {
  auto& builder = context.builder;
  auto group = builder.settingsGroup(std::string("On-device AI"), page);
  // Without the machine's memory there is nothing to warn about.
  if (auto line = hooks_.memoryGB ? aiMemoryLine(lite() ? "lite" : "pro", hooks_.memoryGB()) : std::nullopt) {
    // The group's box is already on the page, so this note lands below it even though the card is
    // added to the group afterwards.
    context.registry.setView(aiMemoryNoteView, builder.note(*line, page));
  }
  // The page's own hook takes precedence over the settings reads. An endpoint with a value means
  // that the AI is on.
  const auto& readEndpoint = hooks_.gemmaEndpoint ? hooks_.gemmaEndpoint : context.dispatcher.context().reads.gemmaEndpoint;
  if (readEndpoint && readEndpoint()) {
    auto off = builder.button("removeAI", "Turn off", "turnOffAI");
    builder.card("On-device AI", kAIOnNote, off, *group);
    context.registry.setView(aiNoteView, builder.note("", page));
    // With the AI on there is nothing to download, so this branch ends without a bar and without
    // calling refreshAIStatus.
    return;
  }
  // A missing status counts as supported but not downloaded, so the card then offers "Download". A
  // status with the model present turns that into "Turn on"; the action is downloadAI in both
  // cases.
  const auto info = hooks_.aiInfo ? hooks_.aiInfo() : std::nullopt;
  const bool present = info && info->modelPresent;
  std::shared_ptr<platform::View> control;
  if (info && !info->supported) {
    control = stateLabel(platform::SystemWords::say("Not available on this Mac"), 12, SettingsTheme::error());
  } else {
    control = builder.button("addAI", present ? "Turn on" : "Download", "downloadAI");
  }
  builder.card("On-device AI", platform::SystemWords::say(present ? kAIPresentNote : kAIDownloadNote), control, *group);
  context.registry.setView(aiNoteView, builder.note("", page));
  auto bar = hiddenBar();
  builder.pin(bar, page);
  context.registry.setView(aiBarView, bar);
  // Called after the note and the bar are registered, so that a download in progress can be shown
  // at once.
  if (hooks_.refreshAIStatus) hooks_.refreshAIStatus();
}

void SettingsModelPage::buildLanguages(SettingsPageContext& context, SettingsStackView& page) {
  auto intro = VantleUI::label("Each language also understands English words. Add the ones you speak.", 12,
                               platform::FontWeight::regular, SettingsTheme::secondary(), true);
  intro->setSelectable(true);
  // Passing the intro here places it between the group title and the box. It is registered as
  // well, so its text can be changed later.
  auto list = context.builder.settingsGroup(std::string("Languages"), page, intro);
  context.registry.setView(modelNoteView, intro);
  context.registry.setView(languageListView, list);
  // The list needs its stack and action target before it can be rebuilt into them, so attach comes
  // first.
  languages_.attach(list, context.target);
  languages_.rebuildModelLanguages();
}

}  // namespace tavrin
