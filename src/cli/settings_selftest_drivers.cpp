/*
 * Keeps a reference to the run's context, which must therefore outlive the drivers.
 */
#include "cli/settings_selftest_drivers.h"

#include "cli/settings_selftest_context.h"

namespace tavrin {

SettingsSelfTestDrivers::SettingsSelfTestDrivers(SettingsSelfTestContext& context) : context_(context) {}

SettingsSelfTestDrivers::~SettingsSelfTestDrivers() = default;

}  // namespace tavrin
