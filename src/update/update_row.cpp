/*
 * Turns an update state and the bundle's version keys into the strings and flags of the About
 * page.
 */
#include "update/update_row.h"

namespace tavrin {

UpdateRowContent UpdateRow::content(const UpdateState& state) {
  const UpdateTexts texts = state.texts();
  UpdateRowContent content;
  content.line = texts.line;
  content.buttonTitle = texts.buttonTitle;
  // The button keeps its title during a check, so this flag is what marks it as busy.
  content.buttonEnabled = !state.is(UpdateState::Kind::checking);
  content.accessibilityLabel = texts.buttonTitle == "Download" ? "Download Tavrin " + texts.line : texts.buttonTitle;
  return content;
}

std::string UpdateRow::shortVersionLine(const platform::Json& bundleInfo) {
  auto version = platform::jsonString(bundleInfo, "VemoVantleVersion");
  if (!version) version = platform::jsonString(bundleInfo, "CFBundleShortVersionString");
  if (!version) return "dev";
  // "1.2.0" with build "45" reads "1.2.0 (45)".
  if (auto build = platform::jsonString(bundleInfo, "CFBundleVersion")) return *version + " (" + *build + ")";
  return *version;
}

}  // namespace tavrin
