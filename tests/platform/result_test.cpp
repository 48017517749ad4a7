// Result<T>: a value or an Error, never both; Result<void> for operations that
// only succeed or fail.
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <variant>

#include "platform/result.h"

namespace tavrin::platform {
namespace {

// A plain value and an Error both convert to Result<int>: 8 gives 4, and 3 gives the error with
// code 7.
Result<int> half(int n) {
  if (n % 2 != 0) return Error{"Test", 7, "odd"};
  return n / 2;
}

TEST(Result, HoldsEitherTheValueOrTheError) {
  const auto even = half(8);
  ASSERT_TRUE(even.ok());
  EXPECT_TRUE(static_cast<bool>(even));
  EXPECT_EQ(*even, 4);
  EXPECT_EQ(even.valueOr(-1), 4);
  // Asking for the side that isn't held throws; the cast only discards the returned value.
  EXPECT_THROW(static_cast<void>(even.error()), std::bad_variant_access);

  const auto odd = half(3);
  ASSERT_FALSE(odd.ok());
  EXPECT_EQ(odd.error(), (Error{"Test", 7, "odd"}));
  EXPECT_EQ(odd.valueOr(-1), -1);
  EXPECT_THROW(static_cast<void>(odd.value()), std::bad_variant_access);
}

TEST(Result, MovesOnlyValuesOut) {
  Result<std::unique_ptr<int>> made = std::make_unique<int>(3);
  ASSERT_TRUE(made.ok());
  // value() has to be called on an rvalue here, since a unique_ptr can be moved out but not
  // copied.
  std::unique_ptr<int> taken = std::move(made).value();
  EXPECT_EQ(*taken, 3);
}

TEST(Result, VoidCarriesOnlyTheError) {
  const Result<void> done = success();
  EXPECT_TRUE(done.ok());
  // With no value to hold, asking a success for its error throws bad_optional_access, not the
  // bad_variant_access that Result<int> throws.
  EXPECT_THROW(static_cast<void>(done.error()), std::bad_optional_access);
  const Result<void> refused = Error::posix(ENOSPC);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().domain, kPosixErrorDomain);
  EXPECT_EQ(refused.error().code, ENOSPC);
  EXPECT_EQ(refused.error().message, std::strerror(ENOSPC));
}

}  // namespace
}  // namespace tavrin::platform
