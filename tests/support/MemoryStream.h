// Memory IStreams for tests: one holding given bytes, and what one holds.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/windows.h"

namespace testsupport {

struct StreamRelease {
  void operator()(IStream* s) const { s->Release(); }
};
using Stream = std::unique_ptr<IStream, StreamRelease>;

// A memory stream holding bytes, positioned at its start.
inline Stream MakeStream(const std::string& bytes = {}) {
  IStream* s = nullptr;
  EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
  if (!bytes.empty()) {
    ULONG written = 0;
    s->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    LARGE_INTEGER zero{};
    s->Seek(zero, STREAM_SEEK_SET, nullptr);
  }
  return Stream(s);
}

// All the stream holds, read from its start.
inline std::string Contents(IStream* s) {
  LARGE_INTEGER zero{};
  s->Seek(zero, STREAM_SEEK_SET, nullptr);
  std::string text;
  char buffer[4096];
  ULONG read = 0;
  while (SUCCEEDED(s->Read(buffer, sizeof buffer, &read)) && read) text.append(buffer, read);
  return text;
}

}  // namespace testsupport
