// SettingsSelfTestDrivers: the drivers and fakes of "--settings-selftest":
// controllers made fresh with a chosen engine configuration, a simulated
// paste into a private pasteboard, a simulated pointer for the indicator,
// a fake update feed and recorders for the worker's requests, the quick
// controls' actions and the support prompt's actions. They reach the run's
// controller only through the test seams its owners expose, and give back
// what they replaced when the run ends. Owned by the run's context; main
// thread only.
#pragma once

namespace tavrin {

class SettingsSelfTestContext;

class SettingsSelfTestDrivers {
 public:
  explicit SettingsSelfTestDrivers(SettingsSelfTestContext& context);
  ~SettingsSelfTestDrivers();
  SettingsSelfTestDrivers(const SettingsSelfTestDrivers&) = delete;
  SettingsSelfTestDrivers& operator=(const SettingsSelfTestDrivers&) = delete;

 private:
  SettingsSelfTestContext& context_;
};

}  // namespace tavrin
