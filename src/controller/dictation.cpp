/*
 * Builds and tears down the controller and answers which arguments, preference store and bundle
 * texts a run works with. Values handed in through the options win over the process's own. The
 * arguments decide whether the run is a preview, which gets its own preference domain and
 * temporary folders that the destructor removes. Operations can also arrive as names: `perform`
 * looks them up in a map first filled during construction, while the service slots behind some of
 * them may be wired later.
 */
#include "controller/dictation.h"

#include <unistd.h>

#include <algorithm>

#include "controller/app_version.h"
#include "controller/status_presenter.h"
#include "foundation/process_context.h"
#include "platform/bundle.h"
#include "platform/stand_in_machine.h"
#include "platform/system_info.h"

#ifndef TAVRIN_BUILD_MARKER
#define TAVRIN_BUILD_MARKER "tavrin-" __DATE__ "-" __TIME__
#endif

namespace tavrin {

namespace {

const std::vector<std::string> kPreviewFlags = {"--ui-preview", "--settings-preview", "--settings-selftest",
                                                "--settings-snapshot", "--quick-controls-snapshot"};
// These preview flags also get a preference domain with a random suffix, so such runs don't see
// each other's settings; the other preview flags share the base domain.
const std::vector<std::string> kFreshDomainFlags = {"--settings-selftest", "--settings-snapshot",
                                                    "--quick-controls-snapshot"};

bool contains(const std::vector<std::string>& arguments, const std::string& flag) {
  return std::find(arguments.begin(), arguments.end(), flag) != arguments.end();
}

bool containsAny(const std::vector<std::string>& arguments, const std::vector<std::string>& flags) {
  return std::any_of(flags.begin(), flags.end(), [&](const auto& flag) { return contains(arguments, flag); });
}

}  // namespace


Dictation::Dictation() : Dictation(Options{}) {}

// The log and the clock are borrowed, not owned: one passed in must outlive the controller.
// `arguments_` is filled before `preview_` and `preferences`, which are worked out from it.
Dictation::Dictation(Options options)
    : arguments_(options.arguments ? std::move(*options.arguments) : process_context::arguments()),
      clock_(options.clock != nullptr ? options.clock : &platform::Clock::system()),
      preview_(previewOnly(arguments_)),
      paths(options.paths ? std::move(*options.paths) : DictationPaths::shared()),
      preferences(options.preferences ? std::move(*options.preferences) : preferencesFor(arguments_)),
      diag(options.log != nullptr ? *options.log : DiagnosticsLog::shared()),
      bundleInfo_(std::move(options.bundleInfo)),
      statusFile_(std::move(options.statusFile)),
      machine_(options.machine ? std::move(*options.machine) : platform::StandInMachine{}.facts()),
      displaySession_(options.displaySession) {
  // Only the path is chosen here. Outside a preview it stays empty, which
  // `removePreviewCorrections` takes as nothing to remove.
  if (preview_) {
    previewCorrectionsFolder_ =
        platform::temporaryDirectory() / ("vemo-corrections-preview-" + platform::Uuid::random().string());
  }
  take.markTranscriptionStarted(clock_->wallNow());
  presenter_ = std::make_unique<StatusPresenter>(*this);
  registerBuiltInActions();
  provideRuntimeStatus();
}

Dictation::~Dictation() {
  // The heartbeat stops first, before the state its work uses is torn down.
  launch.heartbeat.invalidate();
  if (launch.singletonLock >= 0) ::close(launch.singletonLock);
  removePreviewCorrections();
  removePreviewRecovery();
  for (const auto token : lifecycle.lifecycleObservers) platform::Workspace::shared().removeObserver(token);
}

void Dictation::setRecording(bool value) {
  // Only a change from true to false counts as an end, so a repeated false leaves the earlier
  // quiet time standing.
  const bool ended = recording_ && !value;
  recording_ = value;
  // A new take's own status follows: the last one's failure no longer stands.
  if (value) problems_.clear(ProblemHolder::lastTake);
  if (ended) support.supportQuietSince = clock_->wallNow();
}

void Dictation::setChild(bool inFlight) {
  const bool ended = child_ && !inFlight;
  child_ = inFlight;
  if (inFlight) problems_.clear(ProblemHolder::lastTake);
  // When a recording is followed by a request, this later stamp replaces the one made as the
  // recording ended.
  if (ended) support.supportQuietSince = clock_->wallNow();
}

bool Dictation::hasArgument(const std::string& flag) const { return contains(arguments_, flag); }

std::string Dictation::bundleIdentifier() const {
  // A bundle document handed in decides alone: if its identifier is missing, empty or not a
  // string, the fallback is used and the main bundle is not asked.
  if (bundleInfo_) {
    const auto found = bundleInfo_->find("CFBundleIdentifier");
    if (found != bundleInfo_->end() && found->is_string() && !found->get<std::string>().empty()) {
      return found->get<std::string>();
    }
    return fallbackBundleIdentifier;
  }
  return platform::Bundle::main().bundleIdentifier().value_or(fallbackBundleIdentifier);
}

bool Dictation::previewOnly() { return previewOnly(process_context::arguments()); }

bool Dictation::previewOnly(const std::vector<std::string>& arguments) { return containsAny(arguments, kPreviewFlags); }

// With a fresh-domain flag each call gives a different name, so a caller that needs the same store
// again must keep the result.
std::string Dictation::previewDomainFor(const std::vector<std::string>& arguments) {
  if (!containsAny(arguments, kFreshDomainFlags)) return previewDomainBase;
  return std::string(previewDomainBase) + "." + platform::Uuid::random().string();
}

std::string Dictation::previewDomain() {
  // Fixed at the first call, so later callers in the process reach the same preview store even
  // when the name has a random suffix.
  static const std::string domain = previewDomainFor(process_context::arguments());
  return domain;
}

platform::Preferences Dictation::preferencesFor(const std::vector<std::string>& arguments) {
  if (!previewOnly(arguments)) return platform::Preferences::standard();
  // The process's own arguments lead to the shared `previewDomain`; other preview arguments, such
  // as a test's {"--settings-snapshot"}, get a name worked out for this call.
  if (arguments == process_context::arguments()) return platform::Preferences(previewDomain());
  return platform::Preferences(previewDomainFor(arguments));
}

std::optional<std::string> Dictation::storedText(std::string_view key) const {
  const auto stored = preferences.object(key);
  // A stored value of another type counts as absent, so callers need no type check.
  if (!stored || !stored->is_string()) return std::nullopt;
  return stored->get<std::string>();
}

std::string Dictation::appVersion() {
  static const std::string version = appVersionText(platform::Bundle::main().infoDictionary());
  return version;
}

std::string Dictation::appVersionFromInfo() const {
  return bundleInfo_ ? appVersionText(*bundleInfo_) : appVersion();
}

const platform::Json& Dictation::bundleInformation() const {
  // The reference points to the controller's own document or to a static one, so callers should
  // not keep it beyond the controller's life.
  if (bundleInfo_) return *bundleInfo_;
  static const platform::Json main = platform::Bundle::main().infoDictionary();  // fixed for the process
  return main;
}

std::string Dictation::bundleInfoText(const std::string& key) const {
  const platform::Json& info = bundleInformation();
  const auto found = info.find(key);
  if (found == info.end() || !found->is_string()) return "dev";
  return found->get<std::string>();
}

const char* Dictation::buildMarker() {
  // A label fixed for one build, without blanks.
  static const std::string marker = [] {
    std::string text = TAVRIN_BUILD_MARKER;
    std::string compact;
    // A run of blanks becomes one dash: `__DATE__` pads a one-digit day with a second blank, so
    // "Jan  5" turns into "Jan-5".
    for (const char c : text) {
      if (c != ' ') {
        compact += c;
      } else if (compact.empty() || compact.back() != '-') {
        compact += '-';
      }
    }
    return compact;
  }();
  // The pointer stays valid because the string is static.
  return marker.c_str();
}

std::filesystem::path Dictation::previewRecoveryRoot() {
  // Each call names a new folder. The controller calls it once, to set up `recovery`, and later
  // asks `recovery` for the path.
  return platform::temporaryDirectory() / ("vemo-recovery-preview-" + platform::Uuid::random().string());
}

void Dictation::removePreviewCorrections() {
  if (previewCorrectionsFolder_.empty()) return;
  // With an error code `remove_all` reports a failed removal without throwing a filesystem error,
  // which matters because the destructor calls this. A folder that was never made is no error.
  std::error_code error;
  std::filesystem::remove_all(previewCorrectionsFolder_, error);
}

void Dictation::removePreviewRecovery() {
  // The recovery path is named in ordinary runs too, so the preview flag decides here, not an
  // empty path.
  if (!preview_) return;
  std::error_code error;
  std::filesystem::remove_all(recovery.previewRoot(), error);
}

DomainError Dictation::failure(const std::string& message) { return makeError(kDictationErrorDomain, message); }

void Dictation::toggle() {
  mainThread_.check("Dictation");
  if (services.take.toggle) services.take.toggle();
}

void Dictation::cancel() {
  mainThread_.check("Dictation");
  if (services.take.cancel) services.take.cancel();
}

void Dictation::perform(const std::string& action) {
  // An unknown name or an empty action is passed over silently.
  const auto found = actions_.find(action);
  if (found != actions_.end() && found->second) found->second();
}

void Dictation::registerAction(const std::string& name, std::function<void()> action) {
  actions_[name] = std::move(action);
}

void Dictation::registerBuiltInActions() {
  // The lambda keeps a reference to the slot, not a copy. The slots are still empty during
  // construction, so a copy would stay empty after the subsystems are wired. The references hold
  // because `services` belongs to this controller, which can't be copied.
  auto forward = [](const std::function<void()>& slot) {
    return [&slot] {
      if (slot) slot();
    };
  };
  // Assigning the whole map discards earlier entries, so this has to run before other subsystems
  // register theirs; the constructor sees to that.
  actions_ = {
      {"statusClicked", [this] { statusClicked(); }},
      {"permissions", [this] { permissions(); }},
      {"showHistory", [this] { showHistory(); }},
      {"toggle", [this] { toggle(); }},
      {"cancel", [this] { cancel(); }},
      {"quit", [this] { quit(); }},
      {"toggleShowInDock", [this] { toggleShowInDock(); }},
      {"toggleOpenAtLogin", [this] { toggleOpenAtLogin(); }},
      {"showSettings", forward(services.windows.showSettings)},
      {"copyLastTranscript", forward(services.take.copyLastTranscript)},
      {"showCorrectLast", forward(services.windows.showCorrectLast)},
      {"showLocalHistory", forward(services.windows.showLocalHistory)},
  };
}

}  // namespace tavrin
