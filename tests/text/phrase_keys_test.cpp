/*
 * Checks that remembering normalised phrases never changes the answer. Each key is compared with a
 * fresh CorrectionLearn::normPhrase while seven texts pass through a memory of three, so entries
 * must be forgotten and worked out again in every round.
 */
#include "text/phrase_keys.h"

#include <gtest/gtest.h>

#include <string>

#include "text/correction_learn.h"

namespace tavrin {
namespace {

// Remembered keys equal fresh normalisation, also after the memory starts afresh.
TEST(PhraseKeysTest, RememberedKeysAreTheNormalisedPhrasesWithinTheCapacity) {
  const PhraseKeys keys(3);
  const std::string texts[] = {"Cloud.", "  CLOUD  code ", "cafe\xCC\x81", "caf\xC3\xA9!", "Clouds", "...", "x y"};
  for (int round = 0; round < 3; ++round) {
    for (const std::string& text : texts) {
      EXPECT_EQ(keys.keyOf(text), CorrectionLearn::normPhrase(text)) << text << " round " << round;
      EXPECT_LE(keys.remembered(), 3u);
    }
  }
  // A letter with a combining accent and its precomposed form share one key, and closing
  // punctuation is ignored.
  EXPECT_EQ(keys.keyOf("cafe\xCC\x81"), keys.keyOf("caf\xC3\xA9!"));
  EXPECT_NE(keys.keyOf("Cloud."), keys.keyOf("Clouds"));
}

}  // namespace
}  // namespace tavrin
