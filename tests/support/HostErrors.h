// Checking that the host refuses something with a HostError that says why.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "host/core/HostError.h"

namespace testsupport {

// Runs run, which must throw a HostError whose message holds piece; what names
// the input in a failure. Answers the error for further checks.
template <class F>
std::optional<host::HostError> FailsWith(F&& run, const std::string& piece, const std::string& what) {
  try {
    run();
  } catch (const host::HostError& e) {
    EXPECT_NE(std::string(e.what()).find(piece), std::string::npos) << what << ": " << e.what();
    return e;
  }
  ADD_FAILURE() << "accepted: " << what;
  return std::nullopt;
}

}  // namespace testsupport
