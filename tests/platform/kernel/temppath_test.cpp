#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/fileapi.h"
#include "platform/utf8.h"

namespace {

// Sets or clears TMPDIR for one test and puts the old value back.
class TmpDirSetting {
 public:
  explicit TmpDirSetting(const char* value) {
    if (const char* old = std::getenv("TMPDIR")) m_old = old;
    if (value) ::setenv("TMPDIR", value, 1);
    else ::unsetenv("TMPDIR");
  }
  ~TmpDirSetting() {
    if (m_old) ::setenv("TMPDIR", m_old->c_str(), 1);
    else ::unsetenv("TMPDIR");
  }

 private:
  std::optional<std::string> m_old;
};

std::wstring TempPath() {
  const DWORD needed = GetTempPathW(0, nullptr);
  std::wstring out(needed, L'#');
  EXPECT_EQ(GetTempPathW(needed, out.data()), needed - 1);
  EXPECT_EQ(out.back(), L'\0');
  out.pop_back();
  return out;
}

TEST(GetTempPathW, TakesTmpDirElseTmpAndEndsInASlash) {
  struct Case {
    const char* tmpdir;
    const wchar_t* path;
  } cases[] = {
      {nullptr, L"/tmp/"},
      {"", L"/tmp/"},
      {"/var/scratch", L"/var/scratch/"},
      {"/var/scratch/", L"/var/scratch/"},
      {"/data/caf\xC3\xA9", L"/data/caf\u00e9/"},
  };
  for (const Case& c : cases) {
    TmpDirSetting setting(c.tmpdir);
    EXPECT_EQ(TempPath(), c.path) << (c.tmpdir ? c.tmpdir : "(unset)");
  }
}

TEST(GetTempPathW, ASmallBufferGetsTheSizeNeededAndNothingElse) {
  TmpDirSetting setting("/var/scratch");
  wchar_t buffer[8] = L"#######";
  EXPECT_EQ(GetTempPathW(8, buffer), 14u);  // "/var/scratch/" and its terminator
  EXPECT_STREQ(buffer, L"#######");
  wchar_t exact[14];
  EXPECT_EQ(GetTempPathW(14, exact), 13u);
  EXPECT_STREQ(exact, L"/var/scratch/");
}

// The folder is always fully qualified: a relative TMPDIR is taken from the
// current folder, and "." and ".." are resolved; its bytes are kept.
TEST(GetTempPathW, GivesAFullyQualifiedFolder) {
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  std::string here = cwd;
  if (here.back() != '/') here += '/';
  std::string parent = here.substr(0, here.find_last_of('/', here.size() - 2) + 1);
  const struct {
    const char* tmpdir;
    std::string path;
  } cases[] = {
      {"scratch", here + "scratch/"},
      {"./scratch/./x/", here + "scratch/x/"},
      {"..", parent},
      {"/var//scratch/../tmp", "/var/tmp/"},
      {"/data/caf\xE9", "/data/caf\xE9/"},
  };
  for (const auto& c : cases) {
    TmpDirSetting setting(c.tmpdir);
    std::string bytes;
    ASSERT_TRUE(platform::ToFileSystemName(TempPath(), bytes)) << c.tmpdir;
    EXPECT_EQ(bytes, c.path) << c.tmpdir;
  }
}

}  // namespace
