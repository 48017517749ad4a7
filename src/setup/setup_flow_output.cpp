// SetupFlow: what the tool prints and how each run ends; the licence probe and
// the health check.
#include <algorithm>
#include <cmath>

#include "foundation/diagnostics_log.h"
#include "setup/setup_flow.h"
#include "platform/unicode.h"
#include "setup/installed_edition.h"
#include "setup/setup_number_text.h"

namespace tavrin {

using platform::Json;

namespace {

// Interprets the tool's output and decides what follows a run. Lines become events that update
// progress, check facts, licence terms and the download meter; plain text goes to a short tail
// used to explain failures. When a run ends, finished() clears the token, then pauses, moves on to
// the next command or phase, asks about replacing the config, or records a failure. The licence
// probe and the health check use the same runner with their own callbacks, so their lines and
// exits bypass handle() and finished().
constexpr std::size_t rawLineLimit = 300;

std::string trimmedLine(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n\v\f");
  if (first == std::string::npos) return "";
  const auto last = text.find_last_not_of(" \t\r\n\v\f");
  return text.substr(first, last - first + 1);
}

// Continuation bytes are skipped, so the limit counts scalars rather than bytes. With a limit of
// 3, "abc" comes back whole and "abcd" becomes "abc" plus an ellipsis.
std::string cutToCharacters(const std::string& text, std::size_t limit) {
  // Count UTF-8 scalars; cut on a scalar boundary.
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (count == limit) return text.substr(0, i) + "\u2026";
    ++count;
  }
  return text;
}

}  // namespace

void SetupFlow::handle(const std::string& rawLine, const std::string& command) {
  // A tool line is masked before anything of it is parsed, kept or shown.
  const std::string line = mask_.apply(rawLine);
  auto event = SetupEvent::parse(line);
  if (!event) {
    std::string text = DiagnosticsLog::redact(trimmedLine(line));
    if (text.empty()) return;
    text = cutToCharacters(text, rawLineLimit);
    rawTail_.push_back(std::move(text));
    // Drops the oldest line, so the tail keeps the latest output and back() is the last thing
    // said.
    if (rawTail_.size() > rawTailLimit) rawTail_.erase(rawTail_.begin());
    return;
  }
  // Licence events stop here: they do not touch progress, detail_ or finalEvent_, and so cannot
  // decide how the run ended.
  if (event->step() == "license") {
    applyLicense(*event);
    appendActivity("\u25CF license \u00B7 agreed");
    notify();
    return;
  }
  std::string entry = event->symbol() + " " + event->step();
  if (!event->detail().empty()) entry += " \u00B7 " + event->detail();
  appendActivity(std::move(entry));
  // A percentage outside the range is pulled in, so 104 shows as 100. Without a percentage the
  // earlier progress stays.
  if (event->status() == "progress" && event->pct()) progress_ = std::clamp(*event->pct(), 0.0, 100.0);
  if (command == "check") checkFacts_.read(*event);
  if (command == "models" && event->status() == "progress") readDownload(*event);
  if (!event->detail().empty()) detail_ = event->detail();
  if (event->step() == "check.plan" && plan_.size() < planLimit) {
    plan_.push_back(platform::scalarPrefix(event->detail(), planLineScalars));
  }
  if (event->status() == "error" && !event->detail().empty()) lastError_ = event->detail();
  // The event whose step equals the command is the run's own verdict; a later one replaces an
  // earlier one. Steps such as "check.plan" do not count.
  if (event->step() == command) finalEvent_ = event;
  // Read while the run is still going, so the edition and sizes are in place before finished()
  // opens the licence phase.
  if (command == "check" && event->step() == "check" && event->data()) readCheckData(*event->data());
  notify();
}

// Structured byte counts come first, with the numbers parsed from the detail text as a fallback.
// The meter is fed when both done and total are known.
void SetupFlow::readDownload(const SetupEvent& event) {
  auto parsed = SetupDownloadMeter::parse(event.detail());
  std::optional<std::int64_t> done = SetupNumberText::count(event.dataMember("done_bytes"));
  std::optional<std::int64_t> total = SetupNumberText::count(event.dataMember("total_bytes"));
  // A number that is there but unreadable counts as absent; the text may still say it.
  if (!done && parsed && !SetupNumberText::number(event.dataMember("done_bytes"))) done = parsed->done;
  if (!total && parsed && !SetupNumberText::number(event.dataMember("total_bytes"))) total = parsed->total;
  std::optional<double> speed;
  if (auto rate = SetupNumberText::number(event.dataMember("mb_per_s")); rate && std::isfinite(*rate)) {
    // The meter takes bytes per second: 2.5 MB/s becomes 2,500,000.
    speed = *rate * 1000000.0;
  } else if (parsed) {
    speed = parsed->speed;
  }
  if (done && total) {
    meter_.add(*done, *total, speed, clock ? clock() : 0.0);
    downloadSeen_ = true;
    verifying_ = false;
  } else if (event.detail().rfind("hashing", 0) == 0) {
    // Hashing counts as verifying once a download has been seen; hashing before that, such as over
    // files already present, does not. The next byte counts switch it off again.
    verifying_ = downloadSeen_;
  }
}

// Fills state from the check's final data. Missing sections leave earlier values alone, and an
// edition already chosen is not overwritten.
void SetupFlow::readCheckData(const Json& data) {
  if (const Json* dir = platform::jsonObject(data, "data_dir")) {
    if (const Json* models = platform::jsonObject(*dir, "models")) {
      for (const char* key : {"flex", "lite"}) {
        const Json* entry = platform::jsonObject(*models, key);
        // A model missing from the list is recorded as not present, as is one whose sizes do not
        // match.
        presentModels_[key] = entry != nullptr && platform::jsonBoolOr(*entry, "sizes_ok", false);
      }
    }
  }
  if (const Json* editions = platform::jsonObject(data, "editions")) {
    // A repeated check replaces the offers instead of adding to them.
    editionChoices_.clear();
    if (const Json* list = platform::jsonArray(*editions, "editions")) {
      for (const auto& item : *list) {
        if (auto edition = SetupEdition::read(item)) editionChoices_.push_back(*edition);
      }
    }
    editionWhy_ = platform::jsonStringOr(*editions, "why", "");
    if (const Json* punct = platform::jsonObject(*editions, "punctuation")) {
      if (auto gb = SetupNumberText::number(platform::jsonMember(*punct, "download_gb")); gb && std::isfinite(*gb)) {
        punctuationDownloadGB_ = gb;
      }
    }
  }
  // Setup run again over an install starts from the edition in use, when the check still offers it.
  const std::string suggested = platform::jsonStringOr(data, "edition", "");
  const auto installed = InstalledEdition::read(paths_.engineConfig());
  const bool installedOffered =
      installed && std::any_of(editionChoices_.begin(), editionChoices_.end(),
                               [&](const SetupEdition& e) { return e.id == *installed && e.available; });
  // Order matters: an earlier choice wins, then the installed edition if it is offered and
  // available, then the tool's suggestion.
  if (!edition_ && installedOffered) edition_ = installed;
  if (!edition_ && (suggested == "lite" || suggested == "pro")) edition_ = suggested;

  // Places where the size or source may appear, from the model's own entry out to the whole
  // document. The pointers refer into data, so they must not outlive this call.
  std::vector<const Json*> candidates;
  auto push = [&](const Json* value) {
    if (value != nullptr && value->is_object()) candidates.push_back(value);
  };
  const Json* models = platform::jsonObject(data, "models");
  push(models != nullptr ? platform::jsonObject(*models, "flex") : nullptr);
  const Json* dir = platform::jsonObject(data, "data_dir");
  const Json* dirModels = dir != nullptr ? platform::jsonObject(*dir, "models") : nullptr;
  push(dirModels != nullptr ? platform::jsonObject(*dirModels, "flex") : nullptr);
  push(platform::jsonObject(data, "download"));
  push(platform::jsonObject(data, "mirror"));
  push(models);
  push(&data);
  SetupLicense& terms = suggested == "lite" ? liteLicense_ : proLicense_;
  // The first positive size wins. If the flex entry says 0 and the top level says 5000, the result
  // is 5000.
  for (const Json* candidate : candidates) {
    const Json* size = platform::jsonMember(*candidate, "download_bytes");
    if (size == nullptr) size = platform::jsonMember(*candidate, "total_download_bytes");
    auto count = SetupNumberText::count(size);
    if (count && *count > 0) {
      terms.downloadBytes = count;
      break;
    }
  }
  for (const Json* candidate : candidates) {
    const Json* source = platform::jsonMember(*candidate, "mirror_source");
    if (source == nullptr) source = platform::jsonMember(*candidate, "reachable_source");
    if (source == nullptr) source = platform::jsonMember(*candidate, "source_reachable");
    if (source != nullptr && source->is_string() && !source->get<std::string>().empty()) {
      downloadSource_ = source->get<std::string>();
      break;
    }
  }
}

// The lite terms are recognised by an exact attribution match; a missing or different attribution
// goes to the pro terms.
void SetupFlow::applyLicense(const SetupEvent& event) {
  const Json* attribution = event.dataMember("attribution");
  if (attribution != nullptr && attribution->is_string() &&
      attribution->get<std::string>() == SetupLicense::liteAttribution) {
    liteLicense_.apply(event);
  } else {
    proLicense_.apply(event);
  }
}

// Picks the most specific explanation: the run's verdict, then the last error event, then the last
// plain line. A verdict with no detail gives an empty message, and finished() then writes a
// general one.
std::string SetupFlow::failureMessage(const std::string& command, std::int32_t status) const {
  std::string message;
  if (finalEvent_) {
    message = finalEvent_->detail();
  } else if (!lastError_.empty()) {
    message = lastError_;
  } else if (!rawTail_.empty()) {
    message = rawTail_.back();
  }
  if (command == "models" && status == 2 && !finalEvent_ && message.empty()) {
    message = "The setup tool did not receive the licence agreement (exit 2). Go back to Model licence and agree.";
  }
  return message;
}

// A tool that fails before it speaks its event lines (a missing module, a
// crash) leaves only plain output behind: that output and the failure are
// what "Show details" has to show.
void SetupFlow::showFailureInActivity(const std::string& command) {
  // Needs errorText_ set first, so finished() calls this after choosing the message. The last
  // check avoids logging the same sentence twice when the message came from the tail.
  if (finalEvent_ || !lastError_.empty() || !errorText_) return;
  for (const std::string& line : rawTail_) appendActivity(line);
  if (rawTail_.empty() || rawTail_.back() != *errorText_) appendActivity("\u2717 " + command + " \u00B7 " + *errorText_);
}

// Returns false without changing anything when the run failed, so the caller still finds the
// failed command at the head of commands_. Exit status 0 is not enough if the verdict event was an
// error.
bool SetupFlow::finishSucceeded(const std::string&, std::int32_t status) {
  if (status != 0 || (finalEvent_ && finalEvent_->status() == "error")) return false;
  if (!commands_.empty()) commands_.erase(commands_.begin());
  // A phase may need several commands; it is done when the last of them succeeds. With config
  // followed by doctor, engineReady waits for both.
  if (!commands_.empty()) {
    notify();
    launchCommand();
    return true;
  }
  states_[phase_] = SetupStepState::done;
  progress_ = 100;
  if (phase_ == SetupPhase::config) {
    if (engineReady) engineReady();
    phase_ = SetupPhase::permissions;
    states_[SetupPhase::permissions] = SetupStepState::running;
  } else if (phase_ == SetupPhase::check) {
    phase_ = SetupPhase::license;
    states_[SetupPhase::license] = SetupStepState::running;
  }
  notify();
  runNextPhase();
  // Checked after runNextPhase(), which may have changed the phase. Terms are fetched while
  // agreement is still outstanding.
  if (phase_ == SetupPhase::license && !licenseAccepted_) probeLicense();
  return true;
}

void SetupFlow::finished(const std::string& command, std::int32_t status) {
  running_ = false;
  report("exit", {{"command", DiagnosticValue::s(command)}, {"status", DiagnosticValue::i(status)}});
  if (command == "models") {
    // Done before the outcome is looked at, so a paused, failed or successful models run leaves no
    // token behind.
    wipeToken();
    if (lastLaunch_) lastLaunch_->environment.erase("HF_TOKEN");
    if (tokenCleared) tokenCleared();
  }
  // A requested cancel is handled before the exit status, so stopping the tool reads as a pause
  // and not as a failure. The phase returns to pending and the queue is emptied.
  if (command == "models" && cancelRequested_) {
    cancelRequested_ = false;
    paused_ = true;
    states_[SetupPhase::model] = SetupStepState::pending;
    queue_.clear();
    commands_.clear();
    errorText_.reset();
    detail_ = pausedMessage;
    report("paused", {{"command", DiagnosticValue::s("models")}});
    notify();
    return;
  }
  if (finishSucceeded(command, status)) return;
  std::string message = failureMessage(command, status);
  if (command == "config" && !forceConfig_ && message.find("already exists with different content") != std::string::npos &&
      confirmReplace) {
    // The question waits for the person; the run loop goes on meanwhile, so
    // the flow is looked at again before its answer is acted on.
    std::weak_ptr<bool> alive = alive_;
    const bool confirmed = confirmReplace(message);
    if (alive.expired() || !*alive.lock()) return;
    // The failed config command is still at the head of the list unless something else happened
    // during the question. If it did, the newer state is left untouched.
    const bool unchanged = !running_ && !probing_ && !commands_.empty() && !commands_.front().empty() &&
                           commands_.front().front() == "config";
    if (!unchanged) {
      report("config-replace", {{"confirmed", DiagnosticValue::b(confirmed)}, {"started", DiagnosticValue::b(false)}});
      return;
    }
    if (confirmed) {
      // Makes the relaunched command carry --force, and keeps a second conflict from asking again.
      // A refusal falls through to the failure below.
      forceConfig_ = true;
      report("config-replace", {{"confirmed", DiagnosticValue::b(true)}});
      launchCommand();
      return;
    }
  }
  states_[phase_] = SetupStepState::failed;
  queue_.clear();
  commands_.clear();
  if (!message.empty()) {
    errorText_ = message;
  } else if (status == 127) {
    errorText_ = "Could not start the setup tool (" + DiagnosticsLog::redact(launcher().first) + ").";
  } else {
    errorText_ = "The setup tool stopped (exit " + std::to_string(status) + ") without a message.";
  }
  showFailureInActivity(command);
  notify();
}

// Runs "models" without agreement to obtain the licence terms. The flow stays in the licence
// phase, and probing_ blocks a second probe or a health check meanwhile.
void SetupFlow::probeLicense() {
  if (running_ || probing_) return;
  probing_ = true;
  report("license-probe", {{"command", DiagnosticValue::s("models")}});
  auto [executable, arguments] = launcher();
  const auto tail = this->arguments("models", true);
  arguments.insert(arguments.end(), tail.begin(), tail.end());
  struct Probe {
    bool received = false;
    bool cancelSent = false;
  };
  auto probe = std::make_shared<Probe>();
  std::weak_ptr<bool> alive = alive_;
  const bool started = runner_->run(
      executable, arguments, environment("license"), paths_.setupRepo(),
      [this, alive, probe](const std::string& line) {
        auto held = alive.lock();
        if (!held || !*held) return;
        auto event = SetupEvent::parse(mask_.apply(line));
        if (!event) return;
        if (event->step() == "license") {
          probe->received = true;
          applyLicense(*event);
          appendActivity("\u25CF license \u00B7 licence terms received");
          // Another kind of event means the tool has gone past the terms, so the probe is stopped.
          // The flag sends that cancel once, even if more events arrive first.
          notify();
        } else if (!probe->cancelSent) {
          probe->cancelSent = true;
          runner_->cancel();
        }
      },
      [this, alive, probe](std::int32_t status) {
        auto held = alive.lock();
        if (!held || !*held) return;
        probing_ = false;
        report("license-probe-exit", {{"status", DiagnosticValue::i(status)}, {"event", DiagnosticValue::b(probe->received)}});
        notify();
      });
  if (!started) {
    probing_ = false;
    notify();
  }
}

// Runs doctor without touching phases or the activity log. The completion gets no value when
// healthy, otherwise a problem text. If a run or probe is busy, it returns without calling the
// completion.
void SetupFlow::healthCheck(std::function<void(std::optional<std::string>)> completion) {
  if (running_ || probing_) return;
  auto [executable, arguments] = launcher();
  const auto tail = this->arguments("doctor");
  arguments.insert(arguments.end(), tail.begin(), tail.end());
  struct Health {
    std::optional<SetupEvent> doctor;
    std::string error;
  };
  auto health = std::make_shared<Health>();
  std::weak_ptr<bool> alive = alive_;
  auto done = std::make_shared<std::function<void(std::optional<std::string>)>>(std::move(completion));
  const bool started = runner_->run(
      executable, arguments, environment("doctor"), paths_.setupRepo(),
      [health](const std::string& line) {
        auto event = SetupEvent::parse(line);
        if (!event) return;
        if (event->step() == "doctor") health->doctor = event;
        if (event->status() == "error") health->error = event->detail();
      },
      [this, alive, health, done](std::int32_t status) {
        if (auto held = alive.lock(); held && *held) report("health", {{"status", DiagnosticValue::i(status)}});
        // Both signs are required: exit 0 without a doctor event still gives "engine check failed
        // (exit 0)".
        const bool healthy = status == 0 && health->doctor && health->doctor->status() == "ok";
        std::optional<std::string> problem;
        if (!healthy) {
          if (health->doctor && !health->doctor->detail().empty()) {
            problem = health->doctor->detail();
          } else if (!health->error.empty()) {
            problem = health->error;
          } else {
            problem = "engine check failed (exit " + std::to_string(status) + ")";
          }
        }
        if (*done) (*done)(problem);
      });
  if (!started && *done) (*done)(std::string("could not start the setup tool"));
}

}  // namespace tavrin
