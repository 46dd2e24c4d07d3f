#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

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

// FileRenameInfo through a handle opened with DELETE access: a bare name in
// the folder the file was opened in.
BOOL RenameByHandle(HANDLE h, const std::wstring& name, bool replace) {
  std::vector<BYTE> buffer(offsetof(FILE_RENAME_INFO, FileName) + (name.size() + 1) * sizeof(WCHAR));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = replace ? TRUE : FALSE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(WCHAR));
  std::copy(name.begin(), name.end(), info->FileName);
  return SetFileInformationByHandle(h, FileRenameInfo, info, static_cast<DWORD>(buffer.size()));
}

BOOL MarkForDeletion(HANDLE h, bool remove) {
  FILE_DISPOSITION_INFO disposition = {remove ? BOOLEAN(TRUE) : BOOLEAN(FALSE)};
  return SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition);
}

// Renaming and deleting by handle act in the folder the file was opened in,
// even after that folder's path has been swapped for a symlink to another one
// holding files of the same names.
TEST_F(FileApiTest, RenamesAndDeletionsByHandleStayInTheFolderTheFileWasOpenedIn) {
  fs::create_directories(In("jobs"));
  fs::create_directories(In("other"));
  m_folder.Write("other/capture", "other's capture");
  m_folder.Write("other/private", "other's private");
  m_folder.Write("jobs/capture", "older capture");
  HANDLE kept = CreateFileW(Name(In("jobs/private")).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                            CREATE_NEW, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  ASSERT_NE(kept, INVALID_HANDLE_VALUE);
  HANDLE dropped = CreateFileW(Name(In("jobs/dropped")).c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                               FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  ASSERT_NE(dropped, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetFileType(kept), FILE_TYPE_DISK);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(kept, "new", 3, &n, nullptr));
  ASSERT_TRUE(MarkForDeletion(dropped, true));
  m_folder.Write("other/dropped", "other's dropped");
  fs::rename(In("jobs"), In("jobs.old"));
  fs::create_directory_symlink(In("other"), In("jobs"));

  EXPECT_FALSE(RenameByHandle(kept, L"capture", false));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  ASSERT_TRUE(RenameByHandle(kept, L"capture", true));
  EXPECT_TRUE(CloseHandle(kept));
  EXPECT_TRUE(CloseHandle(dropped));
  EXPECT_EQ(ReadAll(In("jobs.old/capture")), "new");
  EXPECT_FALSE(fs::exists(In("jobs.old/private")));
  EXPECT_FALSE(fs::exists(In("jobs.old/dropped")));
  EXPECT_EQ(ReadAll(In("other/capture")), "other's capture");
  EXPECT_EQ(ReadAll(In("other/private")), "other's private");
  EXPECT_EQ(ReadAll(In("other/dropped")), "other's dropped");
}

TEST_F(FileApiTest, RenamesByHandleRefuseWhatTheyDoNotServe) {
  m_folder.Write("file", "x");
  HANDLE plain = Open(In("file"), OPEN_EXISTING);
  ASSERT_NE(plain, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(RenameByHandle(plain, L"other", true)) << "no DELETE access";
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(MarkForDeletion(plain, true));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(CloseHandle(plain));
  HANDLE h = CreateFileW(Name(In("file")).c_str(), GENERIC_READ | DELETE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  for (const wchar_t* name : {L"", L"sub/name", L"..", L"."}) {
    EXPECT_FALSE(RenameByHandle(h, name, true)) << platform::ToUtf8(name);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
  }
  fs::create_directory(In("folder"));
  EXPECT_FALSE(RenameByHandle(h, L"folder", true));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  FILE_DISPOSITION_INFO small = {TRUE};
  EXPECT_FALSE(SetFileInformationByHandle(h, FileBasicInfo, &small, sizeof small));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_EQ(ReadAll(In("file")), "x");
  EXPECT_EQ(GetFileType(h), FILE_TYPE_UNKNOWN);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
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
