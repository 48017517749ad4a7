// A controller with text delivery wired to the stand-in desktop: an editor
// that is frontmost and running, the general pasteboard holding the user's
// own items, the keyboard routing other applications' events to the editor.
#pragma once

#include <memory>

#include "controller/paste_confirmation.h"
#include "controller/text_delivery.h"
#include "controller_fixture.h"
#include "platform/desktop/accessibility_element.h"
#include "platform/desktop/pasteboard.h"
#include "platform/desktop/stand_in_desktop.h"
#include "platform/desktop/synthetic_events.h"
#include "platform/keyboard/keyboard.h"

namespace tavrin::testing {

class TextDeliveryTest : public ControllerTest {
 protected:
  TextDeliveryTest() {
    platform::StandInDesktop::shared().reset();
    platform::StandInDesktop::shared().install();
    platform::Keyboard::shared().setAppActive(false);
    platform::SyntheticEvents::reset();
    platform::AXElement::systemWide()->reset();
    board().reset();
    board().clearContents();
    board().writeObjects(userItems());
    dictation = &make();
    confirmation = std::make_unique<PasteConfirmation>(*dictation);
    delivery = std::make_unique<TextDelivery>(*dictation, *confirmation);
    dictation->services.take.copyLastTranscript = [this] { confirmation->copyLastTranscript(); };
    dictation->services.take.restorePasteboardNow = [this] { confirmation->restoreNow(); };
    platform::StandInDesktop::shared().bringToFront(editor);
    delivery->prepare(editor.running(), TextDelivery::Practice::none);
  }

  ~TextDeliveryTest() override {
    delivery.reset();
    confirmation.reset();
    platform::StandInDesktop::shared().reset();
    platform::SyntheticEvents::reset();
    platform::AXElement::systemWide()->reset();
    board().reset();
  }

  static platform::Pasteboard& board() { return platform::Pasteboard::general(); }

  // What the user had copied: rich text with a plain string, and an image.
  static std::vector<platform::PasteboardItem> userItems() {
    platform::PasteboardItem text;
    text.setDataForType("{\\rtf1 mine}", "public.rtf");
    text.setDataForType("mine", platform::kPasteboardTypeString);
    platform::PasteboardItem image;
    image.setDataForType(std::string("\x89PNG\0", 5), "public.png");
    return {text, image};
  }

  void advance(double seconds) {
    clock_.advance(seconds);
    loop_.drain();
  }

  // Delivers and lets the 0.05 s step run.
  void deliver(const std::string& text) {
    delivery->paste(text);
    advance(TextDelivery::deliveryDelay);
  }

  std::string pillText() const { return confirmation->resultPill ? confirmation->resultPill->text : ""; }

 public:
  // Table cases reach these from their lambdas.
  using ControllerTest::clock_;

  platform::StandInApplication editor{501, "com.example.editor", "Editor"};
  platform::StandInApplication mail{502, "com.example.mail", "Mail"};
  Dictation* dictation = nullptr;
  std::unique_ptr<PasteConfirmation> confirmation;
  std::unique_ptr<TextDelivery> delivery;
};

}  // namespace tavrin::testing
