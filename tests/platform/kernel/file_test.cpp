#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/fileapi.h"
#include "platform/kernel.h"
#include "platform/profile.h"
#include "platform/utf8.h"
#include "support/Files.h"
#include "support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadAll;

std::wstring Name(const fs::path& p) { return platform::FromFileSystemName(p.string()); }

HANDLE Open(const fs::path& p, DWORD disposition, DWORD flags = 0) {
  SetLastError(ERROR_SUCCESS);
  return CreateFileW(Name(p).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition, flags,
                     nullptr);
}

class FileApiTest : public ::testing::Test {
 protected:
  testsupport::ScratchFolder m_folder;
  fs::path In(const std::string& name) const { return m_folder.Path() / name; }
};

TEST_F(FileApiTest, ANewFileIsPrivateAndReadsBackWhatWasWritten) {
  HANDLE h = Open(In("new.bin"), CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  struct stat st {};
  ASSERT_EQ(::stat(In("new.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  const std::string bytes = testsupport::PatternBytes(300000);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr));
  EXPECT_EQ(n, bytes.size());
  LARGE_INTEGER size{};
  ASSERT_TRUE(GetFileSizeEx(h, &size));
  EXPECT_EQ(size.QuadPart, 300000);
  LARGE_INTEGER start{};
  LARGE_INTEGER at{};
  ASSERT_TRUE(SetFilePointerEx(h, start, &at, FILE_BEGIN));
  EXPECT_EQ(at.QuadPart, 0);
  std::string back(bytes.size() + 10, '\0');
  ASSERT_TRUE(ReadFile(h, back.data(), static_cast<DWORD>(back.size()), &n, nullptr));
  EXPECT_EQ(n, bytes.size());
  back.resize(n);
  EXPECT_EQ(back, bytes);
  ASSERT_TRUE(ReadFile(h, back.data(), 10, &n, nullptr)) << "the end of the file is no failure";
  EXPECT_EQ(n, 0u);
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(ReadFile(h, back.data(), 10, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// Whatever stands at the name, CREATE_NEW opens nothing: a symlink to a file, a
// dangling one, a file.
TEST_F(FileApiTest, CreateNewNeverOpensWhatStandsAtTheName) {
  m_folder.Write("target", "target's");
  m_folder.Write("file", "file's");
  fs::create_symlink(In("target"), In("link"));
  fs::create_symlink(In("nowhere"), In("dangling"));
  for (const char* name : {"link", "dangling", "file"}) {
    EXPECT_EQ(Open(In(name), CREATE_NEW), INVALID_HANDLE_VALUE) << name;
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS) << name;
  }
  EXPECT_EQ(ReadAll(In("target")), "target's");
  EXPECT_FALSE(fs::exists(In("nowhere")));
  // Opening an existing name without following a symlink there.
  EXPECT_EQ(Open(In("link"), OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_CANT_RESOLVE_FILENAME);
  EXPECT_EQ(Open(In("missing"), OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  fs::create_directory(In("folder"));
  EXPECT_EQ(Open(In("folder"), OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(FileApiTest, ARenameReplacesASymlinkItselfNotItsTarget) {
  m_folder.Write("target", "target's");
  m_folder.Write("new", "new");
  fs::create_symlink(In("target"), In("name"));
  ASSERT_TRUE(MoveFileExW(Name(In("new")).c_str(), Name(In("name")).c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_FALSE(fs::is_symlink(In("name")));
  EXPECT_EQ(ReadAll(In("name")), "new");
  EXPECT_EQ(ReadAll(In("target")), "target's");
  EXPECT_FALSE(fs::exists(In("new")));
  // Without replacing, an existing name is kept.
  m_folder.Write("other", "other");
  EXPECT_FALSE(MoveFileExW(Name(In("other")).c_str(), Name(In("name")).c_str(), 0));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(ReadAll(In("name")), "new");
  ASSERT_TRUE(MoveFileExW(Name(In("other")).c_str(), Name(In("free")).c_str(), 0));
  EXPECT_EQ(ReadAll(In("free")), "other");
  EXPECT_FALSE(fs::exists(In("other")));
}

TEST_F(FileApiTest, AttributesTellWhatStandsAtANameWithoutFollowingIt) {
  m_folder.Write("file", "x");
  m_folder.Write("readonly", "x");
  fs::permissions(In("readonly"), fs::perms::owner_read);
  fs::create_directory(In("folder"));
  fs::create_symlink(In("folder"), In("link"));
  ASSERT_EQ(::mkfifo(In("fifo").c_str(), 0600), 0);
  const struct {
    const char* name;
    DWORD attributes;
  } cases[] = {
      {"file", FILE_ATTRIBUTE_NORMAL},
      {"readonly", FILE_ATTRIBUTE_READONLY},
      {"folder", FILE_ATTRIBUTE_DIRECTORY},
      {"link", FILE_ATTRIBUTE_REPARSE_POINT},
      {"fifo", FILE_ATTRIBUTE_DEVICE},
  };
  for (const auto& c : cases) EXPECT_EQ(GetFileAttributesW(Name(In(c.name)).c_str()), c.attributes) << c.name;
  EXPECT_EQ(GetFileAttributesW(Name(In("missing")).c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // Opening a FIFO does not wait for a writer.
  HANDLE h = Open(In("fifo"), OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
}

// Names that are not UTF-8 reach the file system byte for byte, through every
// call that takes a wide name; a name no file system can carry is refused.
TEST_F(FileApiTest, NamesReachTheFileSystemByteForByte) {
  const fs::path folder = In("caf\xE9-\xFF");
  fs::create_directory(folder);
  const fs::path file = folder / "driver.ini";
  testsupport::WriteAll(file, "[Debug]\nLogOutput = job%d.xps\n");
  wchar_t value[64] = {};
  EXPECT_EQ(GetPrivateProfileStringW(L"Debug", L"LogOutput", L"", value, 64, Name(file).c_str()), 9u);
  EXPECT_STREQ(value, L"job%d.xps");
  EXPECT_EQ(GetFileAttributesW(Name(file).c_str()), FILE_ATTRIBUTE_NORMAL);
  HANDLE h = Open(folder / "new", CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_TRUE(fs::exists(folder / "new"));
  wchar_t temp[MAX_PATH] = {};
  ASSERT_NE(GetTempFileNameW(Name(folder).c_str(), L"kes", 0, temp), 0u);
  std::string tempName;
  ASSERT_TRUE(platform::ToFileSystemName(temp, tempName));
  EXPECT_EQ(fs::path(tempName).parent_path(), folder);
  EXPECT_TRUE(fs::exists(tempName));
  EXPECT_EQ(_wremove(temp), 0);
  EXPECT_FALSE(fs::exists(tempName));

  const std::wstring unrepresentable = Name(folder) + L"/\xD800";
  EXPECT_EQ(CreateFileW(unrepresentable.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
  EXPECT_EQ(GetFileAttributesW(unrepresentable.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
  EXPECT_EQ(GetTempFileNameW(unrepresentable.c_str(), L"kes", 0, temp), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
}

}  // namespace
