// The models subsystem's place in the application: built from the
// controller's paths, preferences and log, given the worker and the take's
// facts as hooks, and handed to the controller's model services, the worker's
// start, the take's request and calibration, and the termination.
#pragma once

#include <memory>

#include "controller/dictation.h"
#include "controller/take_session.h"
#include "engine/engine_worker.h"
#include "models/dictation_models.h"

namespace tavrin {

class AppAssembly;
class MicrophoneTest;

std::unique_ptr<DictationModels> makeModels(Dictation& controller, EngineWorker& engine,
                                            MicrophoneTest& microphoneTest);
void wireModels(Dictation& controller, DictationModels& models, EngineWorker& engine);
// The settings window's views the models fill: the language pop-up, the punctuation note, row and bar.
void wireModelsIntoSettings(DictationModels& models, AppAssembly& assembly);
void wireModelsIntoTake(TakeSession::Options& options, DictationModels& models);
// The calibration actions: arm (with its dialogs), show and trash.
void wireCalibrationActions(Dictation& controller, DictationModels& models, TakeSession& session);

}  // namespace tavrin
