/*
 * Works out a float tap format from what the hardware reports and runs one input unit with it.
 * open prepares the unit and yields nothing while the device has no usable format; start attaches
 * the tap and begins capture. The device then drives inputCallback, which fills the one shared
 * buffer and passes it on. stop undoes start and does nothing when repeated.
 */
#include "capture/capture_unit.h"

#include "foundation/errors.h"

namespace tavrin {

using namespace platform;

std::optional<AudioFormat> TapFormat::from(double hardwareRate, long long channels) {
  // Written as a negated test so that a NaN rate is refused too.
  if (!(hardwareRate > 0) || channels <= 0) return std::nullopt;
  auto format = AudioFormat::make(CommonFormat::float32, hardwareRate, std::uint32_t(channels), false);
  if (!format || format->sampleRate != hardwareRate || format->channelCount != std::uint32_t(channels)) {
    return std::nullopt;
  }
  return format;
}

bool tapFormatsAgree(double sampleRate, long long channels, double hardwareRate, long long hardwareChannels) {
  return sampleRate == hardwareRate && sampleRate > 0 && hardwareRate > 0 && channels > 0 && hardwareChannels > 0;
}

std::optional<AudioFormat> safeTapFormat(const AudioEngine& engine) {
  const AudioFormat hardware = engine.inputFormat(0);
  auto format = TapFormat::from(hardware.sampleRate, hardware.channelCount);
  if (!format) return std::nullopt;
  if (!tapFormatsAgree(format->sampleRate, format->channelCount, hardware.sampleRate, hardware.channelCount)) {
    return std::nullopt;
  }
  return format;
}

void HALInputCapture::check(OSStatus status, const std::string& message) {
  if (status == 0) return;
  throw DomainError("VemoInput", status, message + " (" + std::to_string(status) + ")");
}

std::optional<AudioFormat> HALInputCapture::hardwareFormat(const AudioInputUnit& unit) {
  AudioFormat format;
  if (unit.hardwareFormat(format) != 0) return std::nullopt;
  if (!(format.sampleRate > 0) || format.channelCount == 0) return std::nullopt;
  return format;
}

std::unique_ptr<HALInputCapture> HALInputCapture::open(std::uint32_t deviceID, AudioSystem& system) {
  auto unit = std::make_unique<AudioInputUnit>(system);
  check(unit->enableInput(true), "Cannot open microphone");
  check(unit->enableOutput(false), "Cannot open microphone");
  // Selected before the format is read, since the format wanted is that of this device.
  check(unit->setCurrentDevice(deviceID), "Cannot select microphone");
  const auto hardware = hardwareFormat(*unit);
  if (!hardware) return nullptr;
  const auto tapFormat = TapFormat::from(hardware->sampleRate, hardware->channelCount);
  if (!tapFormat) return nullptr;
  check(unit->setClientFormat(*tapFormat), "Cannot open microphone");
  return std::unique_ptr<HALInputCapture>(new HALInputCapture(deviceID, *tapFormat, std::move(unit)));
}

// The buffer is allocated once here, so the audio callback need not allocate one.
HALInputCapture::HALInputCapture(std::uint32_t deviceID, const AudioFormat& format,
                                 std::unique_ptr<AudioInputUnit> unit)
    : deviceID_(deviceID), format_(format), unit_(std::move(unit)), buffer_(format, capacity) {}

HALInputCapture::~HALInputCapture() {
  stop();
  // Released by hand because buffer_ and tap_, which the callback uses, are declared after unit_
  // and would otherwise be destroyed before it.
  unit_.reset();
}

void HALInputCapture::start(CaptureTap tap) {
  tap_ = std::move(tap);
  check(unit_->setInputCallback([this](std::uint32_t frames, double hostTime) {
          return inputCallback(frames, hostTime);
        }),
        "Cannot open microphone");
  check(unit_->initialize(), "Cannot open microphone");
  if (const auto status = unit_->start(); status != 0) {
    // started_ is still false, so a later stop would skip this; initialize is undone here before
    // the error is thrown.
    unit_->uninitialize();
    check(status, "Cannot start microphone");
  }
  started_ = true;
}

void HALInputCapture::stop() {
  if (!started_) return;
  started_ = false;
  unit_->stop();
  unit_->uninitialize();
}

bool HALInputCapture::isRunning() const {
  if (!started_ || !unit_->isRunningProperty()) return false;
  // A unit opened at 48000 Hz whose device has moved to 16000 counts as not running, even if it
  // still delivers, because its format no longer matches.
  const auto hardware = hardwareFormat(*unit_);
  return hardware && hardware->sampleRate == format_.sampleRate && hardware->channelCount == format_.channelCount;
}

OSStatus HALInputCapture::inputCallback(std::uint32_t frames, double hostTime) {
  if (!tap_) return 0;
  // A request for 16384 frames still fits; 16385 does not.
  if (buffer_.frameCapacity() < frames) return 0;  // that slice is dropped
  if (const auto status = unit_->render(frames, buffer_); status != 0) return status;
  tap_(buffer_, AudioTime{hostTime});
  return 0;
}

}  // namespace tavrin
