// The settings self-test's first group: the built window names no outside
// maker or model and carries the product's name; the Vocabulary page's add
// row and its rules; the Text page's switches and their plain lines; and
// which text-rule fields a request carries, code apps included.
#pragma once

namespace tavrin {

class SettingsSelfTestContext;

void runPageChecks(SettingsSelfTestContext& context);

}  // namespace tavrin
