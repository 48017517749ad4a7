// Many takes on the stand-in desktop, run as a hostile user would: random
// clipboards (plain, rich with an image, Tamil, emoji, 1 MiB, empty), takes in
// quick succession and quits within 1.2 s of a sure paste, each quit followed
// by a fresh launch. Counts the clipboards and the texts lost; both must be 0.
// CI runs a small count; scripts/take-soak runs the full 1,000
// (TAVRIN_SOAK_TAKES) and prints the figures.
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "text_delivery_fixture.h"

namespace tavrin::testing {
namespace {

struct SoakFigures {
  int takes = 0;
  int rapid = 0;
  int quits = 0;
  int clipboardsLost = 0;
  int textsLost = 0;
};

class TakeSoakTest : public TextDeliveryTest {
 protected:
  // A quit, then the application started again on the same desktop.
  // The quit instance is kept, not destroyed: only what runs after it matters.
  void relaunch() {
    retiredDeliveries_.push_back(std::move(delivery));
    retiredConfirmations_.push_back(std::move(confirmation));
    dictation = &make();
    confirmation = std::make_unique<PasteConfirmation>(*dictation);
    delivery = std::make_unique<TextDelivery>(*dictation, *confirmation);
    dictation->services.take.copyLastTranscript = [this] { confirmation->copyLastTranscript(); };
    dictation->services.take.restorePasteboardNow = [this] { confirmation->restoreNow(); };
  }

  static std::vector<platform::PasteboardItem> plain(const std::string& text) {
    platform::PasteboardItem item;
    item.setDataForType(text, platform::kPasteboardTypeString);
    return {item};
  }

  // What the user copies next.
  static std::vector<platform::PasteboardItem> clipboard(std::mt19937& random, int take) {
    switch (random() % 6) {
      case 0: return plain("copied " + std::to_string(take));
      case 1: return userItems();
      case 2: return plain("தமிழ் உரை " + std::to_string(take));
      case 3: return plain("🎙️✨👍🏽 " + std::to_string(take));
      case 4: return plain(std::string(1 << 20, static_cast<char>('a' + take % 26)));
      default: return {};
    }
  }

  static void userCopies(const std::vector<platform::PasteboardItem>& items) {
    board().clearContents();
    if (!items.empty()) board().writeObjects(items);
  }

  SoakFigures run(int takes, unsigned seed) {
    static const std::vector<std::string> spoken = {"hello there", "நன்றி", "ready 🚀", "a, b; c."};
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> withinDelay(0.05, PasteConfirmation::restoreDelay - 0.1);
    SoakFigures figures;
    auto own = clipboard(random, 0);
    userCopies(own);
    auto check = [&] {
      if (board().pasteboardItems() != own) ++figures.clipboardsLost;
    };
    for (int take = 0; take < takes; ++take) {
      const std::string text = spoken[random() % spoken.size()] + " " + std::to_string(take);
      platform::StandInDesktop::shared().bringToFront(editor);
      editor.setText("", 0);
      delivery->prepare(editor.running(), TextDelivery::Practice::none);
      deliver(text);
      if (editor.text().find(text) == std::string::npos) ++figures.textsLost;
      ++figures.takes;
      const auto next = random() % 10;
      if (next < 2) {  // quit within the restore delay
        advance(withinDelay(random));
        dictation->applicationWillTerminate();
        check();
        ++figures.quits;
        relaunch();
      } else if (next < 5) {  // the next take follows at once
        advance(withinDelay(random));
        ++figures.rapid;
        continue;
      } else {
        advance(PasteConfirmation::restoreDelay + 0.05);
        check();
      }
      own = clipboard(random, take + 1);
      userCopies(own);
    }
    advance(PasteConfirmation::restoreDelay + 0.05);
    check();
    return figures;
  }

  ~TakeSoakTest() override {
    retiredDeliveries_.clear();
    retiredConfirmations_.clear();
  }

  std::vector<std::unique_ptr<TextDelivery>> retiredDeliveries_;
  std::vector<std::unique_ptr<PasteConfirmation>> retiredConfirmations_;
};

int soakTakes() {
  const char* chosen = std::getenv("TAVRIN_SOAK_TAKES");
  const int count = chosen != nullptr ? std::atoi(chosen) : 0;
  return count > 0 ? count : 120;
}

TEST_F(TakeSoakTest, NoClipboardAndNoTextIsLostOverManyTakes) {
  const SoakFigures figures = run(soakTakes(), 20261216);
  std::cout << "takes=" << figures.takes << " rapid=" << figures.rapid << " quits=" << figures.quits
            << " clipboards_lost=" << figures.clipboardsLost << " texts_lost=" << figures.textsLost << "\n";
  EXPECT_GT(figures.rapid, 0);
  EXPECT_GT(figures.quits, 0);
  EXPECT_EQ(figures.clipboardsLost, 0);
  EXPECT_EQ(figures.textsLost, 0);
}

}  // namespace
}  // namespace tavrin::testing
