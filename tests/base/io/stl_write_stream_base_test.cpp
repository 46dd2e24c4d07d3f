#include <gtest/gtest.h>

#include <sstream>

#include "base/io/StlWriteStreamBase.h"

using base::io::StlWriteStreamBase;

namespace {

TEST(StlWriteStreamBase, WriteAppendsAndReportsTheCountAskedFor) {
  std::ostringstream out;
  out << "head:";
  StlWriteStreamBase<char> adapter(out);
  ULONG n = 0;
  ASSERT_EQ(adapter.Write("0123456789", 10, &n), S_OK);
  EXPECT_EQ(n, 10u);
  ASSERT_EQ(adapter.Write("ab", 2, nullptr), S_OK);
  EXPECT_EQ(out.str(), "head:0123456789ab");
  // A bad stream takes nothing; the adapter still reports the count.
  out.setstate(std::ios::badbit);
  ASSERT_EQ(adapter.Write("zz", 2, &n), S_OK);
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(out.str(), "head:0123456789ab");
  EXPECT_EQ(adapter.Write(nullptr, 3, &n), E_POINTER);
}

TEST(StlWriteStreamBase, EverythingButWriteFails) {
  std::ostringstream out;
  StlWriteStreamBase<char> adapter(out);
  LARGE_INTEGER li;
  li.QuadPart = 0;
  ULARGE_INTEGER u;
  u.QuadPart = 0;
  char buf[4];
  ULONG n = 9;
  STATSTG st;
  EXPECT_EQ(adapter.Read(buf, 4, &n), E_FAIL);
  EXPECT_EQ(n, 9u);
  EXPECT_EQ(adapter.Seek(li, STREAM_SEEK_SET, nullptr), E_FAIL);
  EXPECT_EQ(adapter.SetSize(u), E_FAIL);
  EXPECT_EQ(adapter.CopyTo(nullptr, u, nullptr, nullptr), E_FAIL);
  EXPECT_EQ(adapter.Commit(0), E_FAIL);
  EXPECT_EQ(adapter.Revert(), E_FAIL);
  EXPECT_EQ(adapter.LockRegion(u, u, 0), E_FAIL);
  EXPECT_EQ(adapter.UnlockRegion(u, u, 0), E_FAIL);
  EXPECT_EQ(adapter.Stat(&st, 0), E_FAIL);
  IStream* clone = nullptr;
  EXPECT_EQ(adapter.Clone(&clone), E_FAIL);
}

}  // namespace
