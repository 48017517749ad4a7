// The four small enumerations that say where an install stands: the flow's
// phases (ordered; the order is relied on), the sidebar steps that group them,
// the state of a phase and the coarse install stage. Pure lookups of fixed
// tables; values only.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

enum class SetupPhase : int { check = 0, license = 1, engine = 2, model = 3, config = 4, permissions = 5, done = 6 };
enum class SetupStep : int { check = 0, agree = 1, install = 2, permissions = 3 };
enum class SetupStepState { pending, running, done, failed, skipped };
enum class SetupInstallStage : int { preparing = 0, downloading = 1, checking = 2 };

inline constexpr std::array<SetupPhase, 7> allSetupPhases{SetupPhase::check,  SetupPhase::license,
                                                          SetupPhase::engine, SetupPhase::model,
                                                          SetupPhase::config, SetupPhase::permissions,
                                                          SetupPhase::done};
inline constexpr std::array<SetupStep, 4> allSetupSteps{SetupStep::check, SetupStep::agree, SetupStep::install,
                                                        SetupStep::permissions};
inline constexpr std::array<SetupInstallStage, 3> allSetupInstallStages{
    SetupInstallStage::preparing, SetupInstallStage::downloading, SetupInstallStage::checking};

int rawValue(SetupPhase phase);
std::optional<SetupPhase> setupPhaseFromRaw(int raw);
// In the platform's words ("Check this computer" on Linux).
std::string title(SetupPhase phase);
// The tool command the phase runs ("config" also runs "doctor", added by the flow).
std::optional<std::string> command(SetupPhase phase);
std::optional<SetupStep> step(SetupPhase phase);

int rawValue(SetupStep step);
std::optional<SetupStep> setupStepFromRaw(int raw);
std::string title(SetupStep step);
std::vector<SetupPhase> phases(SetupStep step);

std::string_view rawValue(SetupStepState state);
std::optional<SetupStepState> setupStepStateFromRaw(std::string_view raw);
const char* symbol(SetupStepState state);

int rawValue(SetupInstallStage stage);
std::optional<SetupInstallStage> setupInstallStageFromRaw(int raw);
const char* title(SetupInstallStage stage);

}  // namespace tavrin
