/*
 * Fills the list with a row for each catalogue language, its name on the left and its state or
 * download link on the right. The hooks are asked again on each rebuild and their answers are not
 * kept, so a change in installs or downloads shows only after another rebuild. A list must be
 * attached first; without one a rebuild does nothing.
 */
#include "settings/model_language_list.h"

#include <algorithm>
#include <cstdio>

#include "foundation/size_text.h"
#include "settings/format_chips.h"
#include "settings/settings_page_builder.h"
#include "ui_kit/buttons.h"
#include "ui_kit/theme.h"
#include "ui_kit/vantle_ui.h"

namespace tavrin {

ModelLanguageList::ModelLanguageList(Hooks hooks) : hooks_(std::move(hooks)) {}

// The target is not owned and must outlive the links that are given it.
void ModelLanguageList::attach(std::shared_ptr<platform::StackView> list, platform::ActionTarget* target) {
  list_ = std::move(list);
  target_ = target;
}

std::shared_ptr<platform::View> ModelLanguageList::stateView(const LiteLanguage& language, bool installed,
                                                             const std::optional<std::string>& downloading) {
  // Installed wins when both apply. With no download running, the empty optional equals no code.
  if (installed || downloading == language.code) {
    return VantleUI::label(installed ? "Installed" : "Downloading…", 12.5, platform::FontWeight::regular,
                           SettingsTheme::secondary());
  }
  // The helper takes gigabytes, so 640 megabytes are passed as 0.64.
  const std::string title = "Download · " + SizeText::gigabytes(language.megabytes / 1000.0);
  auto link = std::make_shared<VantleLink>(title, target_, "downloadLiteLanguage");
  link->setColor(SettingsTheme::text());
  link->setSize(12.5);
  // The rows share one action name; the code tells its receiver which language was clicked.
  link->setIdentifier(language.code);
  link->setEnabled(!downloading.has_value());
  link->accessibility().label = "Download " + language.name;
  return link;
}

void ModelLanguageList::rebuildModelLanguages() {
  if (!list_) return;
  // Clearing comes before the edition check, so rows from Lite do not linger after a change to
  // Pro.
  FormatChips::empty(*list_);
  if (!hooks_.isLite || !hooks_.isLite()) return;
  const auto installed = hooks_.liteInstalled ? hooks_.liteInstalled() : std::vector<std::string>{};
  const auto downloading = hooks_.languageDownloading ? hooks_.languageDownloading() : std::nullopt;
  const auto catalog = hooks_.liteCatalog ? hooks_.liteCatalog() : std::vector<LiteLanguage>{};
  for (const auto& language : catalog) {
    const bool have = std::find(installed.begin(), installed.end(), language.code) != installed.end();
    auto name = VantleUI::label(language.name, 13.5, platform::FontWeight::regular, SettingsTheme::text());
    auto row = VantleUI::hstack({name, VantleUI::spacer(), stateView(language, have, downloading)}, 16);
    // Asked before the row is added: an empty list means this is the first row, which gets no
    // hairline.
    const auto separator = list_->arrangedSubviews().empty() ? RowSeparator::none : RowSeparator::hairline;
    auto wrapped = SettingsPageBuilder::plainRow(row, separator);
    auto* raw = wrapped.get();
    list_->addArrangedSubview(std::move(wrapped));
    raw->widthAnchor().constraintEqualTo(list_->widthAnchor())->setActive(true);
  }
}

}  // namespace tavrin
