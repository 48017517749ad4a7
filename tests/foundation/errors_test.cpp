// The error maker's two forms agree: the Error value a function returns and
// the DomainError a constructor throws carry the same domain, code and sentence.
#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>

#include "foundation/errors.h"

namespace tavrin {
namespace {

// Each row builds both forms from the same input. The loop then goes from thrown to value through
// asError, and from value to thrown through the DomainError constructor.
TEST(ErrorValues, MatchTheThrownFormAndConvertBothWays) {
  const struct {
    platform::Error value;
    DomainError thrown;
  } cases[] = {
      {makeErrorValue(kDictationErrorDomain, "x"), makeError(kDictationErrorDomain, "x")},
      {textRulesErrorValue("y"), textRulesError("y")},
      {posixErrorValue(ENOENT), posixError(ENOENT)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.thrown.asError(), c.value) << c.value.message;
    const DomainError back(c.value);
    EXPECT_EQ(back.domain(), c.value.domain);
    EXPECT_EQ(back.code(), c.value.code);
    EXPECT_EQ(back.localizedDescription(), c.value.message);
  }
  // Written out literally, because comparing the two forms with each other would still pass if
  // both changed together.
  EXPECT_EQ(textRulesErrorValue("y"), (platform::Error{"VemoTextRules", 1, "y"}));
  EXPECT_EQ(posixErrorValue(ENOENT).code, ENOENT);
}

// A DomainError keeps its own domain and code; another exception gets the dictation domain, code 1
// and its what() text.
TEST(ErrorValues, ErrorOfKeepsADomainErrorAndWrapsAnyOther) {
  EXPECT_EQ(errorOf(DomainError("VemoInput", 2, "still switching")),
            (platform::Error{"VemoInput", 2, "still switching"}));
  EXPECT_EQ(errorOf(std::runtime_error("boom")), (platform::Error{kDictationErrorDomain, 1, "boom"}));
}

TEST(ErrorValues, OrThrowReturnsTheValueOrThrowsTheSameError) {
  EXPECT_EQ(orThrow(platform::Result<int>(5)), 5);
  EXPECT_NO_THROW(orThrow(platform::success()));
  try {
    orThrow(platform::Result<int>(textRulesErrorValue("Not a Tavrin recording")));
    // Without this, a call that returned normally would skip the handler and the test would pass.
    FAIL() << "no error thrown";
  } catch (const DomainError& error) {
    EXPECT_EQ(error.asError(), textRulesErrorValue("Not a Tavrin recording"));
  }
  EXPECT_THROW(orThrow(platform::Result<void>(posixErrorValue(EIO))), DomainError);
}

}  // namespace
}  // namespace tavrin
