// GoogleTest checks for platform::Result: `EXPECT_TRUE(succeeded(r))` prints the
// error's domain, code and sentence when the operation failed.
#pragma once

#include <gtest/gtest.h>

#include "platform/result.h"

namespace tavrin::testing {

template <typename T>
::testing::AssertionResult succeeded(const platform::Result<T>& result) {
  if (result.ok()) return ::testing::AssertionSuccess();
  const auto& error = result.error();
  return ::testing::AssertionFailure() << error.domain << " " << error.code << ": " << error.message;
}

}  // namespace tavrin::testing
