/*
 * Tests the input unit that records from one device, and the rules for a usable tap format, on a
 * simulated audio system. A unit is opened for a device id, given a callback by start(), and fed
 * as the manual clock advances. The fixture's one microphone is 48 kHz stereo.
 */
#include <gtest/gtest.h>

#include "capture/capture_unit.h"
#include "foundation/errors.h"
#include "platform/audio/audio_system.h"

namespace tavrin {
namespace {

class HALCapture : public ::testing::Test {
 protected:
  // clock_ is declared before system_, which takes its address.
  HALCapture() : system_(&clock_) {
    platform::DeviceDescription mic;
    mic.id = 3;
    mic.uid = "Mic";
    mic.name = "Mic";
    mic.transport = platform::kTransportBuiltIn;
    mic.sampleRate = 48000;
    mic.inputChannels = 2;
    mic.source = std::make_shared<platform::SineSource>(440, 0.5f);
    system_.addDevice(mic);
  }
  platform::ManualClock clock_;
  platform::AudioSystem system_;
};

TEST_F(HALCapture, OpensUnstartedInTheDeviceFormat) {
  auto unit = HALInputCapture::open(3, system_);
  ASSERT_NE(unit, nullptr);
  EXPECT_EQ(unit->format().sampleRate, 48000);
  EXPECT_EQ(unit->format().channelCount, 2u);
  EXPECT_FALSE(unit->format().interleaved);
  EXPECT_FALSE(unit->isRunning());
  unit->stop();  // never started: harmless, twice too
  unit->stop();
  try {
    // No device has id 99, so opening it must throw, with the error's code repeated in its text.
    HALInputCapture::open(99, system_);
    FAIL();
  } catch (const DomainError& e) {
    EXPECT_EQ(e.domain(), "VemoInput");
    EXPECT_EQ(e.localizedDescription(), "Cannot select microphone (" + std::to_string(e.code()) + ")");
  }
}

TEST_F(HALCapture, RequestsAboveTheBufferAreDroppedAndFormatChangesStopIt) {
  struct Case {
    std::uint32_t request;
    bool delivered;
  };
  // The two sides of the limit: 16,384 frames are delivered, one more is not, and the unit goes on
  // running in both cases.
  for (const auto c : {Case{16384, true}, Case{16385, false}}) {
    auto unit = HALInputCapture::open(3, system_);
    ASSERT_NE(unit, nullptr);
    int buffers = 0;
    unit->setRequestFrames(c.request);
    unit->start([&](const platform::AudioBuffer& b, platform::AudioTime) {
      buffers += b.frameLength() == c.request;
    });
    clock_.advance(1.0);
    EXPECT_EQ(buffers > 0, c.delivered) << c.request;
    EXPECT_TRUE(unit->isRunning());
    system_.setDeviceFormat(3, 44100, 2);
    EXPECT_FALSE(unit->isRunning());  // the device changed its own rate under the unit
    // Puts the shared device back to 48 kHz for the next round.
    system_.setDeviceFormat(3, 48000, 2);
    unit->stop();
  }
}

TEST(TapFormats, AgreementAndRefusals) {
  EXPECT_FALSE(TapFormat::from(0, 1));
  EXPECT_FALSE(TapFormat::from(-48000, 1));
  EXPECT_FALSE(TapFormat::from(48000, 0));
  // Agreement looks at the rate, not the channel count, but two zero rates do not agree.
  EXPECT_TRUE(tapFormatsAgree(48000, 1, 48000, 2));
  EXPECT_FALSE(tapFormatsAgree(44100, 1, 48000, 1));
  EXPECT_FALSE(tapFormatsAgree(0, 1, 0, 1));
  platform::AudioSystem empty;
  platform::AudioEngine engine(empty);
  EXPECT_FALSE(safeTapFormat(engine));
}

}  // namespace
}  // namespace tavrin
