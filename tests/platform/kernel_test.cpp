#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/kernel.h"

namespace {

std::string SystemText(DWORD id) {
  char* buffer = nullptr;
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, id, LANG_USER_DEFAULT, reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
  if (n == 0) return "<none>";
  std::string text(buffer, n);
  EXPECT_EQ(LocalFree(buffer), nullptr);
  return text;
}

TEST(FormatMessageA, AnswersTheSystemTextsWithAWindowsLineEnd) {
  struct Case {
    DWORD id;
    const char* text;
  } cases[] = {
      {static_cast<DWORD>(E_FAIL), "Unspecified error\r\n"},
      {static_cast<DWORD>(E_POINTER), "Invalid pointer\r\n"},
      {static_cast<DWORD>(E_NOINTERFACE), "No such interface supported\r\n"},
      {static_cast<DWORD>(E_UNEXPECTED), "Catastrophic failure\r\n"},
      {static_cast<DWORD>(E_ABORT), "Operation aborted\r\n"},
      {static_cast<DWORD>(E_ACCESSDENIED), "Access is denied.\r\n"},
      {static_cast<DWORD>(E_OUTOFMEMORY), "Not enough memory resources are available to complete this operation.\r\n"},
      {static_cast<DWORD>(E_INVALIDARG), "The parameter is incorrect.\r\n"},
      {static_cast<DWORD>(CLASS_E_CLASSNOTAVAILABLE), "ClassFactory cannot supply requested class\r\n"},
      {static_cast<DWORD>(HRESULT_FROM_WIN32(ERROR_NOT_FOUND)), "Element not found.\r\n"},
      {static_cast<DWORD>(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)), "The system cannot find the file specified.\r\n"},
      {ERROR_INVALID_HANDLE, "The handle is invalid.\r\n"},
      {static_cast<DWORD>(HRESULT_FROM_WIN32(ERROR_DISK_FULL)), "There is not enough space on the disk.\r\n"},
      {ERROR_HANDLE_DISK_FULL, "The disk is full.\r\n"},
      {static_cast<DWORD>(HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE)),
       "The file size exceeds the limit allowed and cannot be saved.\r\n"},
      {static_cast<DWORD>(HRESULT_FROM_WIN32(ERROR_CANCELLED)), "The operation was canceled by the user.\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SystemText(c.id), c.text) << std::hex << c.id;
  }
}

TEST(FormatMessageA, FailsForACodeWithoutText) {
  SetLastError(0);
  EXPECT_EQ(SystemText(0x80041234u), "<none>");
  EXPECT_EQ(GetLastError(), ERROR_MR_MID_NOT_FOUND);
  EXPECT_EQ(SystemText(0x8007FFFFu), "<none>");
}

TEST(FormatMessageA, CopiesIntoACallerBuffer) {
  char buf[8];
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, static_cast<DWORD>(E_FAIL), 0, buf, sizeof buf, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  char big[64];
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, static_cast<DWORD>(E_FAIL), 0, big, sizeof big, nullptr), 19u);
  EXPECT_STREQ(big, "Unspecified error\r\n");
}

TEST(HresultFromWin32, MapsCodesIntoTheWin32Facility) {
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_NOT_FOUND), static_cast<HRESULT>(0x80070490));
  EXPECT_EQ(HRESULT_FROM_WIN32(0), S_OK);
  EXPECT_EQ(HRESULT_FROM_WIN32(static_cast<unsigned long>(E_FAIL)), E_FAIL);
  EXPECT_TRUE(SUCCEEDED(S_FALSE));
  EXPECT_TRUE(FAILED(E_ABORT));
}

TEST(ProcessHeap, AllocatesGrowsAndFrees) {
  HANDLE heap = GetProcessHeap();
  ASSERT_NE(heap, nullptr);
  auto* p = static_cast<char*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, 16));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(p[i], 0);
  std::memcpy(p, "0123456789abcdef", 16);
  p = static_cast<char*>(HeapReAlloc(heap, HEAP_ZERO_MEMORY, p, 4096));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string(p, 16), "0123456789abcdef");
  EXPECT_EQ(p[4095], 0);
  EXPECT_EQ(HeapSize(heap, 0, p), 4096u);
  EXPECT_TRUE(HeapFree(heap, 0, p));
  EXPECT_TRUE(HeapFree(heap, 0, nullptr));
}

TEST(ProcessHeap, AFailedGrowthKeepsTheOldBlock) {
  HANDLE heap = GetProcessHeap();
  auto* p = static_cast<char*>(HeapAlloc(heap, 0, 8));
  std::memcpy(p, "keepme!", 8);
  EXPECT_EQ(HeapReAlloc(heap, 0, p, static_cast<SIZE_T>(-1) - 64), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_STREQ(p, "keepme!");
  EXPECT_EQ(HeapAlloc(heap, 0, static_cast<SIZE_T>(1) << 62), nullptr);
  HeapFree(heap, 0, p);
}

TEST(ProcessHeap, RefusesAnUnknownHeap) {
  int notAHeap;
  EXPECT_EQ(HeapAlloc(&notAHeap, 0, 4), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(HeapFree(&notAHeap, 0, nullptr));
}

TEST(Interlocked, CountsAcrossThreads) {
  volatile LONG count = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        InterlockedIncrement(&count);
        InterlockedIncrement(&count);
        InterlockedDecrement(&count);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(count, 80000);
  EXPECT_EQ(InterlockedCompareExchange(&count, 5, 80000), 80000);
  EXPECT_EQ(count, 5);
}

class DebugOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    m_path = std::filesystem::temp_directory_path() /
             ("xps-debug-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log");
    std::filesystem::remove(m_path);
  }
  void TearDown() override {
    ::unsetenv(platform::kDebugOutputVariable);
    std::filesystem::remove(m_path);
  }
  std::string Contents() const {
    std::ifstream in(m_path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::filesystem::path m_path;
};

TEST_F(DebugOutput, IsDiscardedWithoutASinkAndAppendedToANamedFile) {
  ::unsetenv(platform::kDebugOutputVariable);
  OutputDebugStringA("lost\n");
  ::setenv(platform::kDebugOutputVariable, m_path.c_str(), 1);
  OutputDebugStringA("first\n");
  OutputDebugStringW(L"caf\u00e9\n");
  OutputDebugStringA(nullptr);
  EXPECT_EQ(Contents(), "first\ncaf\xc3\xa9\n");
  ::unsetenv(platform::kDebugOutputVariable);
  OutputDebugStringA("lost again\n");
  EXPECT_EQ(Contents(), "first\ncaf\xc3\xa9\n");
}

// Job text inside an entry cannot start a line of its own: control characters,
// line separators and bytes that are not UTF-8 are escaped; the line ends the
// entry finishes with stay, and UTF-8 text stays as it is.
TEST_F(DebugOutput, EachEntryIsOneLine) {
  ::setenv(platform::kDebugOutputVariable, m_path.c_str(), 1);
  struct Case {
    const char* entry;
    const char* line;
  } cases[] = {
      {"plain (1,2) : ErrorID:0(0x0) text\n", "plain (1,2) : ErrorID:0(0x0) text\n"},
      {"comment\nfile.cpp(1) : forged\n", "comment\\nfile.cpp(1) : forged\n"},
      {"a\r\nb\r\n", "a\\r\\nb\r\n"},
      {"system text\r\n\n", "system text\r\n\n"},
      {"carriage return\r", "carriage return\\r"},
      {"tab\there\x1b[2J\x7f\n", "tab\\there\\x1B[2J\\x7F\n"},
      {"no line end", "no line end"},
      {"\n", "\n"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x96\xa8\n", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x96\xa8\n"},
      {"nel\xc2\x85" "csi\xc2\x9b" "ls\xe2\x80\xa8" "ps\xe2\x80\xa9" "end\n", "nel\\u0085csi\\u009Bls\\u2028ps\\u2029end\n"},
      {"bad\x9b\xc3(\xed\xa0\x80\xff\n", "bad\\x9B\\xC3(\\xED\\xA0\\x80\\xFF\n"},
  };
  std::string expected;
  for (const Case& c : cases) {
    OutputDebugStringA(c.entry);
    expected += c.line;
  }
  OutputDebugStringW(L"wide\ncaf\u00e9\n");
  expected += "wide\\ncaf\xc3\xa9\n";
  EXPECT_EQ(Contents(), expected);
}

// The sink is opened as the host opens outputs: a symlink at the name is not
// followed, a FIFO is not waited on (nor written), and a new file is private.
TEST_F(DebugOutput, OpensOnlyRegularFilesWithoutFollowingASymlinkOrWaiting) {
  const std::filesystem::path folder = m_path.string() + ".d";
  std::filesystem::create_directories(folder);
  {
    std::ofstream(folder / "victim") << "precious";
  }
  std::filesystem::create_symlink(folder / "victim", folder / "link");
  ::setenv(platform::kDebugOutputVariable, (folder / "link").c_str(), 1);
  OutputDebugStringA("through the link\n");
  std::ifstream victim(folder / "victim");
  std::string text((std::istreambuf_iterator<char>(victim)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "precious");

  const std::filesystem::path fifo = folder / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ::setenv(platform::kDebugOutputVariable, fifo.c_str(), 1);
  std::promise<void> done;
  std::future<void> returned = done.get_future();
  std::thread writer([&] {
    OutputDebugStringA("to a FIFO without reader\n");
    done.set_value();
  });
  const bool inTime = returned.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  // A reader lets a waiting open go on, and takes what is written.
  const int reader = inTime ? -1 : ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  writer.join();
  if (reader >= 0) ::close(reader);
  EXPECT_TRUE(inTime) << "the sink waited for the FIFO's reader";

  ::setenv(platform::kDebugOutputVariable, m_path.c_str(), 1);
  OutputDebugStringA("new\n");
  struct stat st {};
  ASSERT_EQ(::stat(m_path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(Contents(), "new\n");
  ::unsetenv(platform::kDebugOutputVariable);
  std::filesystem::remove_all(folder);
}

TEST(Win32ErrorFromErrno, MapsTheCommonFileErrors) {
  EXPECT_EQ(platform::Win32ErrorFromErrno(ENOENT), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(platform::Win32ErrorFromErrno(EACCES), ERROR_ACCESS_DENIED);
  EXPECT_EQ(platform::Win32ErrorFromErrno(ENOSPC), ERROR_DISK_FULL);
  // A file grown past the file system's size limit: Windows reports the disk as full.
  EXPECT_EQ(platform::Win32ErrorFromErrno(EFBIG), ERROR_DISK_FULL);
}

}  // namespace
