/*
 * Turns the controller's state into a status bar item and its menus, and sends clicks back to the
 * controller by action name. Rendering stores the tooltip and label first and then applies them to
 * the button, so it works before the item exists. Rebuilding asks the controller for a plan, makes
 * platform menus from it and keeps both, because later updates change the plan and the live menu
 * together. The microphone submenu is refilled just before it opens.
 */
#include "controller/status_presenter.h"

#include <any>
#include <cstdlib>
#include <fstream>

#include "controller/dictation.h"
#include "platform/desktop/app_lifecycle.h"
#include "platform/ui/alert.h"
#include "platform/ui/control.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text_view.h"
#include "ui_kit/theme.h"

namespace tavrin {

using platform::AttributedText;
using platform::Font;
using platform::FontWeight;
using platform::TextAttributes;

// Hands actions by name to the controller; menu items bring their represented object.
class StatusPresenter::Target final : public platform::ActionTarget {
 public:
  explicit Target(Dictation& controller) : controller_(controller) {}

  // Actions with a typed method on the controller are picked out here and get the item's
  // represented string; all others go to perform() by name. That includes "setStyle" when the item
  // has no string or no style handler is installed.
  bool performAction(const std::string& action, platform::UIObject* sender) override {
    auto* item = dynamic_cast<platform::MenuItem*>(sender);
    // Stays null when the sender is not a menu item, such as the status button. chooseMicrophone()
    // then gets no identifier, and the three setters get no object.
    const std::string* represented = item != nullptr ? item->representedAs<std::string>() : nullptr;
    if (action == "statusItemClicked") {
      controller_.statusItemClicked();
    } else if (action == "chooseMicrophone") {
      controller_.chooseMicrophone(represented ? std::optional<std::string>(*represented) : std::nullopt,
                                   item != nullptr ? item->title() : "");
    } else if (action == "setStyle" && represented && controller_.services.models.setStyle) {
      controller_.services.models.setStyle(*represented);
    } else if (action == "setLanguage" || action == "setScriptMode" || action == "setMemoryPolicy") {
      const auto object = represented ? std::optional<platform::Json>(*represented) : std::nullopt;
      if (action == "setLanguage") controller_.setLanguage(object);
      if (action == "setScriptMode") controller_.setScriptMode(object);
      if (action == "setMemoryPolicy") controller_.setMemoryPolicy(object);
    } else {
      controller_.perform(action);
    }
    return true;
  }

  bool respondsToAction(const std::string& action) const override { return !action.empty(); }

 private:
  Dictation& controller_;
};

StatusPresenter::StatusPresenter(Dictation& controller)
    : controller_(controller), target_(std::make_unique<Target>(controller)) {}

// The body runs before the members are destroyed, so the item leaves the status bar while the
// target its button points to still exists.
StatusPresenter::~StatusPresenter() {
  if (item_) platform::StatusBar::system().removeStatusItem(item_.get());
}

platform::ActionTarget& StatusPresenter::target() { return *target_; }

void StatusPresenter::createStatusItem() {
  if (item_) return;
  item_ = platform::StatusBar::system().statusItem(platform::StatusItemLength::variable);
  // The button sends its action on left and right mouse-up alike.
  item_->button()->setTarget(target_.get());
  item_->button()->setAction("statusItemClicked");
  // The status may have been rendered before the item was made.
  renderItem();
  item_->contentChanged();
}

// The texts are stored and the status file written even without an item; createStatusItem()
// renders the stored texts later.
void StatusPresenter::renderStatusItem() {
  const std::string word = controller_.statusWord();
  toolTip_ = word + " · " + controller_.statusLine.status;
  accessibilityLabel_ = word;
  writeStatusFile();
  renderItem();
}

void StatusPresenter::renderItem() {
  if (!item_) return;
  const std::string& word = accessibilityLabel_;
  auto* button = item_->button();
  button->setTitle("");
  button->setImage(VantlePalette::menuMark());
  button->setImagePosition(platform::ImagePosition::imageOnly);
  button->setToolTip(toolTip_);
  button->accessibility().label = word;
}

platform::Color StatusPresenter::toneColor(StatusTone tone) {
  switch (tone) {
    case StatusTone::ready: return VantlePalette::success();
    case StatusTone::busy: return VantlePalette::accent();
    case StatusTone::problem: return VantlePalette::error();
  }
  // Reached only for a value outside the enumeration, since the switch returns for each named
  // tone.
  return VantlePalette::success();
}

AttributedText StatusPresenter::headerTitle(const MenuHeader& header) {
  AttributedText text;
  text.append(header.dot, TextAttributes{Font::system(11), toneColor(header.tone)});
  text.append(header.headline, TextAttributes{Font::system(14, FontWeight::semibold), platform::ControlPalette::label()});
  if (!header.hint.empty()) {
    text.append("\n      " + header.hint, TextAttributes{Font::system(12), platform::ControlPalette::secondaryLabel()});
  }
  return text;
}

AttributedText StatusPresenter::valueTitle(const std::string& title, const std::string& value) {
  // The value sits flush right at one right tab stop; the menu font is the system font here.
  const std::vector<platform::TabStop> stops{{kMenuValueTabStop, platform::TabAlignment::right}};
  TextAttributes titleAttributes{Font::system(14), platform::ControlPalette::label()};
  titleAttributes.tabStops = stops;
  TextAttributes valueAttributes{Font::system(14), platform::ControlPalette::secondaryLabel()};
  valueAttributes.tabStops = stops;
  AttributedText text;
  text.append(title, titleAttributes);
  // The tab carries the value to the stop at 250 points, where its right edge is aligned. Both
  // runs carry the same stops, so the whole line is laid out alike.
  text.append("\t" + value, valueAttributes);
  return text;
}

platform::MenuItemPtr StatusPresenter::makeItem(const MenuRow& row) {
  if (row.kind == MenuRow::Kind::separator) return platform::MenuItem::separatorItem();
  auto item = platform::MenuItem::make(row.title, row.action, row.keyEquivalent);
  item->setIdentifier(row.identifier);
  item->setTarget(target_.get());
  item->setEnabled(row.enabled);
  item->setState(row.marked ? platform::ControlState::on : platform::ControlState::off);
  if (row.value) item->setAttributedTitle(valueTitle(row.title, *row.value));
  // Only strings are passed on, because the target reads the object back as std::string; a row
  // with another JSON type gets no represented object.
  if (row.representedObject && row.representedObject->is_string()) {
    item->setRepresentedObject(row.representedObject->get<std::string>());
  }
  if (!row.toolTip.empty()) item->setToolTip(row.toolTip);
  // makeMenu() and makeItem() call each other down the plan; the recursion ends at rows without a
  // submenu.
  if (row.submenu) item->setSubmenu(makeMenu(*row.submenu));
  return item;
}

platform::MenuPtr StatusPresenter::makeMenu(const std::vector<MenuRow>& rows) {
  auto menu = std::make_shared<platform::Menu>();
  // With automatic enabling off, each item keeps the enabled state its row gave it.
  menu->autoenablesItems = false;
  for (const auto& row : rows) menu->addItem(makeItem(row));
  return menu;
}

void StatusPresenter::rebuildStatusMenu() {
  plan_ = controller_.buildStatusMenu();
  menu_ = makeMenu(plan_.rows);
  menu_->identifier = "status";
  // The plan's first row is the place for the header, so its title is replaced by the styled runs.
  if (auto* header = menu_->itemAt(0)) {
    header->setAttributedTitle(headerTitle(plan_.header));
  }
  // Cleared first, so a plan without a microphone row does not leave the submenu of an earlier
  // menu behind.
  microphoneMenu_.reset();
  for (const auto& item : menu_->items()) {
    if (item->identifier() == "microphone") microphoneMenu_ = item->submenu();
  }
  if (microphoneMenu_) {
    microphoneMenu_->identifier = "microphone";
    microphoneMenu_->onNeedsUpdate = [this](platform::Menu&) { menuNeedsUpdate("microphone"); };
  }
  menu_->onNeedsUpdate = [this](platform::Menu&) { menuNeedsUpdate("status"); };
  // The tooltip was rendered just before; one word covers both.
  if (item_) item_->contentChanged();
}

// Answers a reference into the plan, or to a shared empty list when there is no such submenu. The
// next rebuild or microphone update replaces what it refers to.
const std::vector<MenuRow>& StatusPresenter::microphoneMenu() const {
  static const std::vector<MenuRow> none;
  const MenuRow* row = plan_.row("microphone");
  return row != nullptr && row->submenu ? *row->submenu : none;
}

// Opening the status menu refreshes only the microphone value shown in it; opening the submenu
// replaces its rows. A preview, or a plan without a microphone row, changes nothing.
void StatusPresenter::menuNeedsUpdate(const std::string& menu) {
  if (controller_.isPreview()) return;
  auto rows = controller_.microphoneRows();
  MenuRow* microphone = plan_.row("microphone");
  if (microphone == nullptr) return;
  if (menu == "microphone") {
    // The plan is changed first because fillMicrophoneMenu() reads its rows from there.
    microphone->submenu = std::move(rows);
    fillMicrophoneMenu();
    return;
  }
  if (menu != "status") return;
  microphone->value = controller_.microphoneValue();
  if (!menu_) return;
  for (const auto& item : menu_->items()) {
    // The item is recognised by sharing the submenu object. The first test keeps items without a
    // submenu from matching when microphoneMenu_ is null too.
    if (item->submenu() && item->submenu() == microphoneMenu_) {
      item->setAttributedTitle(valueTitle("Microphone", *microphone->value));
    }
  }
}

void StatusPresenter::fillMicrophoneMenu() {
  if (!microphoneMenu_) return;
  // The menu is emptied and refilled in place, so its parent item still holds the same object and
  // the comparison in menuNeedsUpdate() goes on working.
  microphoneMenu_->removeAllItems();
  for (const auto& row : microphoneMenu()) microphoneMenu_->addItem(makeItem(row));
}

void StatusPresenter::openStatusMenu() {
  // Counts requests, so it rises even when there is no item or menu to open.
  ++menuOpens_;
  if (!item_ || !menu_) return;
  item_->setMenu(menu_);
  item_->click();
  item_->setMenu(nullptr);  // later plain clicks reach the button's action again
}

int StatusPresenter::runAlert(const AlertRequest& request) {
  // Recorded before the alert runs, so lastAlert() already answers while a runner is at work.
  lastAlert_ = request;
  return alertRunner_ ? alertRunner_(request) : nativeAlert(request);
}

int StatusPresenter::nativeAlert(const AlertRequest& request) {
  platform::Alert alert;
  alert.messageText = request.message;
  alert.informativeText = request.informativeText;
  for (const auto& title : request.buttons) alert.addButton(title);
  if (request.accessoryText) {
    auto scroll = std::make_shared<platform::ScrollView>(platform::Rect(0, 0, 500, 280));
    scroll->hasVerticalScroller = true;
    auto text = std::make_shared<platform::TextView>();
    text->isEditable = false;
    text->isRichText = false;
    text->font = Font::monospaced(12);
    text->setString(*request.accessoryText);
    scroll->setDocumentView(text);
    alert.accessoryView = scroll;
  }
  // The result counts from alertFirstButtonReturn; subtracting it makes the first button 0.
  return alert.runModal() - platform::ModalResponse::alertFirstButtonReturn;
}

void StatusPresenter::writeStatusFile() const {
  const auto& path = controller_.statusFile();
  if (!path) return;
  const std::string target = path->string();
  const std::string temporary = target + ".tmp";
  {
    // The inner block closes the stream, and so flushes it, before the rename. A reader of the
    // target therefore finds the earlier line or the new one, not a half-written file. Failures
    // are dropped, and the status goes on without the file.
    std::ofstream out(temporary, std::ios::trunc);
    if (!out) return;
    out << toolTip_ << '\n';
  }
  std::error_code error;
  std::filesystem::rename(temporary, target, error);
}

}  // namespace tavrin
