// Shared helpers of the N-up geometry tests.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "platform/windows.h"
#include "tessera/NupRect.h"
#include "support/LogRecorder.h"

namespace nuptest {

// Micrometres to sheet units, in float32.
inline float SheetUnits(int micrometres) { return static_cast<float>(micrometres) / 25400.0f * 96.0f; }

inline const tessera::NupRect kA4Portrait{0, 0, SheetUnits(210000), SheetUnits(297000)};
inline const tessera::NupRect kA4Landscape{0, 0, SheetUnits(297000), SheetUnits(210000)};

inline std::array<float, 6> Elements(const Gdiplus::Matrix& matrix) {
  std::array<float, 6> m{};
  EXPECT_EQ(matrix.GetElements(m.data()), Gdiplus::Ok);
  return m;
}

// The six values as the sheet writer prints them: tiny values as 0, two decimals.
inline std::string Written(const Gdiplus::Matrix& matrix) {
  std::string text;
  for (float value : Elements(matrix)) {
    if (std::fabs(value) <= 0.001f) value = 0.0f;
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%s%.2f", text.empty() ? "" : " ", static_cast<double>(value));
    text += buffer;
  }
  return text;
}

// Runs f, which must throw std::logic_error with the error idiom's text for
// message (naming file), logged once at level 2.
template <class F>
void ExpectLogicError(F f, const std::string& file, const std::string& message) {
  testsupport::LogRecorder log;
  try {
    f();
    ADD_FAILURE() << "no exception for " << message;
  } catch (const std::logic_error& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find(file + "("), std::string::npos) << text;
    EXPECT_NE(text.find(") : " + message + "\n"), std::string::npos) << text;
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, 2u);
    EXPECT_EQ(lines[0].text, text);
  }
}

}  // namespace nuptest
