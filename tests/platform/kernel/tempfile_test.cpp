#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>

#include "platform/crt.h"
#include "platform/fileapi.h"
#include "platform/kernel.h"
#include "platform/utf8.h"
#include "support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;

std::wstring Wide(const fs::path& p) { return platform::FromUtf8(p.string()); }
fs::path Narrow(const std::wstring& p) { return fs::path(platform::ToUtf8(p)); }

// The number of a name made of prefix, one to four upper-case hexadecimal digits
// and ".tmp"; nothing for a name of another shape.
std::optional<unsigned long> TempNumber(const std::string& leaf, const std::string& prefix) {
  const std::string suffix = ".tmp";
  if (leaf.size() <= prefix.size() + suffix.size() || leaf.compare(0, prefix.size(), prefix) != 0 ||
      leaf.compare(leaf.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return std::nullopt;
  }
  const std::string hex = leaf.substr(prefix.size(), leaf.size() - prefix.size() - suffix.size());
  if (hex.size() > 4 || hex.find_first_not_of("0123456789ABCDEF") != std::string::npos) return std::nullopt;
  return std::stoul(hex, nullptr, 16);
}

unsigned long DosErrno() {
  unsigned long value = 0xDEAD;
  EXPECT_EQ(_get_doserrno(&value), 0);
  return value;
}

TEST(GetTempFileNameW, MakesANewEmptyPrivateFileNamedByPrefixAndNumber) {
  testsupport::ScratchFolder folder;
  struct Case {
    std::wstring folder;  // with or without the trailing slash
    const wchar_t* prefix;
    const char* leafPrefix;
  } cases[] = {
      {Wide(folder.Path()), L"kes", "kes"},
      {Wide(folder.Path()) + L"/", L"kestrel", "kes"},
      {Wide(folder.Path()), L"ab", "ab"},
      {Wide(folder.Path()), nullptr, ""},
  };
  std::set<std::wstring> names;
  for (const Case& c : cases) {
    wchar_t name[MAX_PATH] = {};
    const UINT number = GetTempFileNameW(c.folder.c_str(), c.prefix, 0, name);
    ASSERT_NE(number, 0u);
    const fs::path file = Narrow(name);
    EXPECT_EQ(file.parent_path(), folder.Path());
    const std::string leaf = file.filename().string();
    EXPECT_EQ(TempNumber(leaf, c.leafPrefix), std::optional<unsigned long>(number)) << leaf;
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(names.insert(name).second) << "name given twice";
  }
}

TEST(GetTempFileNameW, NeverHandsOutAFileTwice) {
  testsupport::ScratchFolder folder;
  std::set<std::wstring> names;
  for (int i = 0; i < 200; ++i) {
    wchar_t name[MAX_PATH] = {};
    ASSERT_NE(GetTempFileNameW(Wide(folder.Path()).c_str(), L"kes", 0, name), 0u);
    EXPECT_TRUE(names.insert(name).second);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 200);
}

TEST(GetTempFileNameW, WithAGivenNumberOnlyNamesTheFile) {
  testsupport::ScratchFolder folder;
  const std::wstring base = Wide(folder.Path());
  struct Case {
    UINT unique;
    const wchar_t* leaf;
  } cases[] = {{0x1A2B, L"kes1A2B.tmp"}, {0x5, L"kes5.tmp"}, {0x12345, L"kes2345.tmp"}};
  for (const Case& c : cases) {
    wchar_t name[MAX_PATH] = {};
    EXPECT_EQ(GetTempFileNameW(base.c_str(), L"kes", c.unique, name), c.unique);
    EXPECT_EQ(std::wstring(name), base + L"/" + c.leaf);
    EXPECT_FALSE(fs::exists(Narrow(name)));
  }
}

TEST(GetTempFileNameW, WorksInAFolderWithANonAsciiName) {
  testsupport::ScratchFolder folder;
  const fs::path cafe = folder.Path() / "caf\xC3\xA9";
  fs::create_directory(cafe);
  wchar_t name[MAX_PATH] = {};
  ASSERT_NE(GetTempFileNameW(Wide(cafe).c_str(), L"kes", 0, name), 0u);
  EXPECT_NE(std::wstring(name).find(L"caf\u00e9/kes"), std::wstring::npos);
  EXPECT_TRUE(fs::is_regular_file(Narrow(name)));
}

TEST(GetTempFileNameW, FailsWithTheReason) {
  testsupport::ScratchFolder folder;
  const fs::path plain = folder.Write("plain", "x");
  const std::wstring longFolder = Wide(folder.Path()) + L"/" + std::wstring(MAX_PATH, L'a');
  struct Case {
    const wchar_t* folder;
    bool buffer;
    DWORD error;
  } cases[] = {
      {nullptr, true, ERROR_INVALID_PARAMETER},
      {L"/tmp", false, ERROR_INVALID_PARAMETER},
      {longFolder.c_str(), true, ERROR_BUFFER_OVERFLOW},
  };
  for (const Case& c : cases) {
    wchar_t name[MAX_PATH] = L"untouched";
    SetLastError(0);
    EXPECT_EQ(GetTempFileNameW(c.folder, L"kes", 0, c.buffer ? name : nullptr), 0u);
    EXPECT_EQ(GetLastError(), c.error);
  }
  const std::wstring missing = Wide(folder.Path() / "missing");
  const std::wstring notAFolder = Wide(plain);
  for (const std::wstring& f : {missing, notAFolder}) {
    wchar_t name[MAX_PATH] = {};
    SetLastError(0);
    EXPECT_EQ(GetTempFileNameW(f.c_str(), L"kes", 0, name), 0u);
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 1);
}

TEST(WRemove, DeletesAFileAndReportsWhyItCannot) {
  testsupport::ScratchFolder folder;
  const fs::path file = folder.Write("caf\xC3\xA9.tmp", "job");
  EXPECT_EQ(_wremove(Wide(file).c_str()), 0);
  EXPECT_FALSE(fs::exists(file));

  fs::create_directory(folder.Path() / "sub");
  struct Case {
    std::wstring path;
    int error;
    unsigned long dosError;
  } cases[] = {
      {Wide(file), ENOENT, ERROR_FILE_NOT_FOUND},
      {Wide(folder.Path() / "sub"), EACCES, ERROR_ACCESS_DENIED},
  };
  for (const Case& c : cases) {
    errno = 0;
    EXPECT_EQ(_wremove(c.path.c_str()), -1);
    EXPECT_EQ(errno, c.error);
    EXPECT_EQ(DosErrno(), c.dosError);
  }
  EXPECT_TRUE(fs::is_directory(folder.Path() / "sub"));
  errno = 0;
  EXPECT_EQ(_wremove(nullptr), -1);
  EXPECT_EQ(errno, EINVAL);
}

TEST(GetDosErrno, GivesTheWin32ErrorOfTheLastFailedFileCall) {
  EXPECT_EQ(_get_doserrno(nullptr), EINVAL);
  errno = 0;
  EXPECT_EQ(DosErrno(), ERROR_SUCCESS);
  errno = ENOSPC;
  EXPECT_EQ(DosErrno(), ERROR_DISK_FULL);

  // A file stream that cannot open its file.
  testsupport::ScratchFolder folder;
  errno = 0;
  std::ofstream out(folder.Path() / "missing" / "file.bin", std::ios::binary);
  EXPECT_FALSE(out.is_open());
  EXPECT_EQ(DosErrno(), ERROR_FILE_NOT_FOUND);
}

}  // namespace
