/*
 * Runs one setup check without a window and reports the outcome as JSON and an exit code. The flow
 * starts the tool, the main loop turns until the flow is idle or time is up, and the report is
 * then read off the flow.
 */
#include "setup/setup_check_probe.h"

#include "foundation/diagnostics_log.h"
#include "platform/json.h"
#include "platform/run_loop.h"
#include "setup/setup_flow.h"
#include "setup/setup_process.h"

namespace tavrin {

namespace {

// After the deadline the tool gets this long to end once cancelled.
constexpr double cancelBound = 8.0;

}  // namespace

int SetupCheckProbe::run(const DictationPaths& paths, std::ostream& out, double seconds) {
  auto runner = std::make_shared<SetupProcess>();
  SetupFlow flow(paths, runner);
  flow.start();
  auto& loop = platform::RunLoop::main();
  // A licence probe can still be going when the check has ended, so both must be idle before the
  // report is read.
  loop.runUntil([&] { return !flow.running() && !flow.probing(); }, seconds);
  if (runner->busy()) {
    // Never leave the tool running behind the probe.
    runner->cancel();
    // Waiting for the tool's end adds up to 8 seconds, so a call with the default deadline can
    // take about 308.
    loop.runUntil([&] { return !runner->busy(); }, cancelBound);
  }
  const SetupLicense& terms = flow.license();
  platform::Json report = {
      {"check", std::string(rawValue(flow.state(SetupPhase::check)))},
      {"phase", title(flow.phase())},
      {"events", flow.activity().size()},
      {"plan", flow.plan()},
      {"licenseText", terms.origin},
      {"licenseBullets", terms.summary.size()},
      {"DownloadSize", terms.sizeText()},
      {"modelPresent", flow.modelPresent()},
      {"error", flow.errorText().value_or("")},
      {"launcher", DiagnosticsLog::redact(flow.launcher().first)},
  };
  platform::JsonWriteOptions style;
  style.prettyPrinted = true;
  style.sortedKeys = true;
  out << platform::dumpJson(report, style) << "\n";
  out.flush();
  return flow.state(SetupPhase::check) == SetupStepState::done ? 0 : 1;
}

}  // namespace tavrin
