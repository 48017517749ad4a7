/*
 * Collects the machine facts of a check run from its events. The events of the single steps carry
 * them in their status and the wording of their detail, while the "check" event carries them as
 * typed data, which overwrites what is already held. A number that cannot be read leaves the
 * earlier one in place.
 */
#include "setup/setup_check_facts.h"

#include "setup/setup_number_text.h"

namespace tavrin {

using platform::Json;

namespace {

bool unwarnedOk(const SetupEvent& event) { return event.status() == "ok" && event.level() != "warn"; }

// One entry that is not a string voids the whole list, even after an entry that would count. That
// pass comes first because `get_ref` throws on another type.
bool problemIsOther(const Json* problems) {
  if (problems == nullptr || !problems->is_array()) return false;
  for (const auto& entry : *problems) {
    if (!entry.is_string()) return false;
  }
  for (const auto& entry : *problems) {
    const auto& text = entry.get_ref<const std::string&>();
    if (text.rfind("free disk", 0) != 0 && text.rfind("unsupported platform", 0) != 0) return true;
  }
  return false;
}

}  // namespace

void SetupCheckFacts::read(const SetupEvent& event) {
  const std::string& step = event.step();
  if (step == "check.platform") {
    supported = unwarnedOk(event);
  } else if (step == "check.ram") {
    if (auto gb = SetupNumberText::numberBefore(event.detail(), " GB")) ramGB = gb;
    ramOK = unwarnedOk(event);
  } else if (step == "check.disk") {
    const std::string& detail = event.detail();
    if (auto gb = SetupNumberText::numberBefore(detail, " GB free")) freeGB = gb;
    // In "need 12 GB" the text after the five characters of "need " is "12 GB", and its first word
    // gives 12.
    if (auto at = detail.find("need "); at != std::string::npos) {
      const auto parts = SetupNumberText::words(std::string_view(detail).substr(at + 5));
      if (!parts.empty()) {
        if (auto need = SetupNumberText::readNumber(parts.front())) needGB = need;
      }
    }
    // A disk warning still passes, unlike a warning for platform or memory.
    diskOK = event.status() == "ok";
  } else if (step == "check" && event.data()) {
    readFinal(*event.data());
  }
}

void SetupCheckFacts::readFinal(const Json& data) {
  if (const Json* platform = platform::jsonObject(data, "platform")) {
    if (auto flag = platform::jsonBool(*platform, "supported")) supported = flag;
  }
  if (const Json* ram = platform::jsonObject(data, "ram")) {
    if (auto gb = SetupNumberText::number(platform::jsonMember(*ram, "gb"))) ramGB = gb;
    if (auto ok = platform::jsonBool(*ram, "ok")) ramOK = ok;
  }
  if (const Json* disk = platform::jsonObject(data, "disk")) {
    if (auto gb = SetupNumberText::number(platform::jsonMember(*disk, "free_gb"))) freeGB = gb;
    if (auto gb = SetupNumberText::number(platform::jsonMember(*disk, "need_gb"))) needGB = gb;
    if (auto ok = platform::jsonBool(*disk, "ok")) diskOK = ok;
  }
  // Assigned even when the list is absent, which gives false; the fields above keep their value
  // instead.
  otherProblem = problemIsOther(platform::jsonMember(data, "problems"));
}

}  // namespace tavrin
