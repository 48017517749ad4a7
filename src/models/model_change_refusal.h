// ModelChangeRefusal: why the installed model cannot be changed now (a
// switch, an add-on, a language or AI download, a take, the microphone test,
// a preview), first matching row wins; plus the pure rules of an edition
// switch: whether the terms must be shown, whether Pro can run on this
// machine, and whether an edition's model files are complete on disk.
// Stateless; main thread.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace tavrin {

struct ModelChangeState {
  bool switchRunning = false;
  bool punctuationRunning = false;
  bool recording = false;
  bool transcribing = false;  // a take in flight, the worker stopping or a start pending
  bool microphoneTest = false;
  bool downloading = false;   // the AI or a language pack
  bool preview = false;
};

class ModelChangeRefusal {
 public:
  static std::optional<std::string> refusal(const ModelChangeState& state);
  static bool switchNeedsLicence(const std::string& target, const std::string& installed,
                                 const std::function<bool(const std::string&)>& accepted);
  // Pro needs 8 GB of memory on any processor; `ramGB`: whole GB (0: unknown).
  static std::optional<std::string> editionUnavailableReason(const std::string& edition, int ramGB);
  static bool editionFilesOnDisk(const std::string& edition, const std::string& setupRepo,
                                 const std::string& setupData);
};

}  // namespace tavrin
