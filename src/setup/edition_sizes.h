// EditionSizes: the download size of each engine edition and of the
// punctuation add-on, read from the setup repository's manifests (the files
// the setup tool fetches), with the published sizes when a manifest is
// missing. Every place that names a size asks this, so the Model page, the
// setup window and the punctuation notes never disagree. A plain value; read
// on demand (two small files), main thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace tavrin {

class EditionSizes {
 public:
  // The published sizes, for when there is no repository to read.
  EditionSizes();
  static EditionSizes read(const std::filesystem::path& setupRepo);

  // Bytes of the edition "lite", or of Pro for any other id.
  std::int64_t editionBytes(const std::string& edition) const;
  std::int64_t punctuationBytes() const { return punctuation_; }
  double punctuationGB() const { return double(punctuation_) / 1e9; }
  // "1.5 MB", "2.4 GB": `SizeText` of the bytes above.
  std::string editionText(const std::string& edition) const;
  std::string punctuationText() const;

 private:
  std::int64_t pro_;
  std::int64_t lite_;
  std::int64_t punctuation_;
};

}  // namespace tavrin
