#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/kernel.h"
#include "platform/security.h"

namespace {

TEST(SetThreadToken, ImpersonatesPerThreadAndStops) {
  HANDLE token = platform::IssueUserToken(L"alice");
  ASSERT_TRUE(platform::IsIssuedToken(token));
  EXPECT_EQ(platform::TokenUserName(token), L"alice");
  EXPECT_FALSE(platform::IsImpersonating());
  ASSERT_TRUE(SetThreadToken(nullptr, token));
  EXPECT_EQ(platform::CurrentThreadToken(), token);
  std::thread other([] { EXPECT_FALSE(platform::IsImpersonating()); });  // a token is per thread
  other.join();
  HANDLE self = GetCurrentThread();
  ASSERT_TRUE(SetThreadToken(&self, nullptr));
  EXPECT_FALSE(platform::IsImpersonating());
  platform::RevokeUserToken(token);
  EXPECT_FALSE(platform::IsIssuedToken(token));
}

TEST(SetThreadToken, RefusesUnknownTokensAndOtherThreads) {
  int notAToken;
  SetLastError(0);
  EXPECT_FALSE(SetThreadToken(nullptr, &notAToken));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(platform::IsImpersonating());
  HANDLE token = platform::IssueUserToken(L"bob");
  HANDLE someThread = &notAToken;
  EXPECT_FALSE(SetThreadToken(&someThread, token));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  platform::RevokeUserToken(token);
  EXPECT_FALSE(SetThreadToken(nullptr, token));  // revoked
}

TEST(SetThreadToken, ObserverSeesEverySuccessfulChange) {
  std::vector<HANDLE> seen;
  platform::SetThreadTokenObserver([&seen](HANDLE token) { seen.push_back(token); });
  HANDLE token = platform::IssueUserToken(L"carol");
  int notAToken;
  ASSERT_TRUE(SetThreadToken(nullptr, token));
  EXPECT_FALSE(SetThreadToken(nullptr, &notAToken));  // refused: not observed
  ASSERT_TRUE(SetThreadToken(nullptr, nullptr));
  platform::SetThreadTokenObserver({});
  ASSERT_TRUE(SetThreadToken(nullptr, token));  // no observer any more
  ASSERT_TRUE(SetThreadToken(nullptr, nullptr));
  platform::RevokeUserToken(token);
  EXPECT_EQ(seen, (std::vector<HANDLE>{token, nullptr}));
}

}  // namespace
