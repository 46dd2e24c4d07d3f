// The log output filter in-process, driven through IPrintPipelineFilter with
// fake pipeline objects and a registered printer whose INI names the capture.
#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/xps/filterpipeline/ModuleObjectCount.h"
#include "platform/utf8.h"
#include "FakePipeline.h"
#include "scrivener/LogFileCounter.h"
#include "scrivener/LogOutputXpsFilterFactory.h"
#include "support/LogRecorder.h"
#include "support/ScratchFolder.h"
#include "support/TestPrinter.h"

namespace {

namespace fs = std::filesystem;
using namespace scrivenertest;

constexpr HRESULT kDirectoryError = HRESULT_FROM_WIN32(ERROR_DIRECTORY);
constexpr HRESULT kDiskFull = HRESULT_FROM_WIN32(ERROR_DISK_FULL);

std::wstring Wide(const fs::path& p) { return platform::FromUtf8(p.string()); }
fs::path PathOf(const std::wstring& p) { return fs::path(platform::ToUtf8(p)); }

Bytes ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& file, const Bytes& bytes) {
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Whether leaf is a name the system gives a temporary file: "kes", one to four
// upper-case hexadecimal digits, ".tmp".
bool IsTemporaryFileName(const std::string& leaf) {
  if (leaf.size() < 8 || leaf.size() > 11 || leaf.compare(0, 3, "kes") != 0 ||
      leaf.compare(leaf.size() - 4, 4, ".tmp") != 0) {
    return false;
  }
  return leaf.substr(3, leaf.size() - 7).find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

std::size_t Entries(const fs::path& folder) {
  if (!fs::exists(folder)) return 0;
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Sets TMPDIR while it lives and puts the old value back.
class TmpDirSetting {
 public:
  explicit TmpDirSetting(const fs::path& value) {
    if (const char* old = std::getenv("TMPDIR")) m_old = old;
    ::setenv("TMPDIR", value.c_str(), 1);
  }
  ~TmpDirSetting() {
    if (m_old) ::setenv("TMPDIR", m_old->c_str(), 1);
    else ::unsetenv("TMPDIR");
  }

 private:
  std::optional<std::string> m_old;
};

// File access of this thread as an ordinary user while it lives, so that
// permission bits bind when the tests run as root too.
class UnprivilegedFileAccess {
 public:
  UnprivilegedFileAccess() {
    if (::geteuid() != 0) return;
    ::setfsuid(65534);
    m_dropped = ::setfsuid(static_cast<uid_t>(-1)) == 65534;
  }
  ~UnprivilegedFileAccess() {
    if (::geteuid() == 0) ::setfsuid(0);
  }
  bool Works() const { return ::geteuid() != 0 || m_dropped; }

 private:
  bool m_dropped = false;
};

class LogOutputFilterTest : public ::testing::Test {
 protected:
  LogOutputFilterTest() : m_tmp(m_scratch.Path() / "tmp"), m_tmpdir(m_tmp) {
    fs::create_directory(m_tmp);
    scrivener::LogFileCounter = 0;
    m_factory = new scrivener::LogOutputXpsFilterFactory();
  }
  ~LogOutputFilterTest() override {
    m_factory->Release();
    // Folders a test locked are opened again, so the scratch folder can go.
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(m_scratch.Path(), ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored)) {
      if (it->is_directory(ignored)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }

  // The driver's INI with LogOutput = value (nullopt: no INI file at all).
  void SetLogOutput(const std::optional<std::string>& value) {
    if (value) {
      m_printer.Driver().dependentFiles = {m_printer.WriteFile("driver.ini", "[Debug]\nLogOutput=" + *value + "\n")};
    } else {
      m_printer.Driver().dependentFiles = {m_printer.WriteFile("driver.dll", "")};
    }
    m_printer.Register();
  }
  void SetIni(const std::string& text) {
    m_printer.Driver().dependentFiles = {m_printer.WriteFile("driver.ini", text)};
    m_printer.Register();
  }
  std::string In(const std::string& name) const { return (m_scratch.Path() / name).string(); }

  std::unique_ptr<Pipeline> NewPipeline(Bytes job = Bytes()) {
    auto p = std::make_unique<Pipeline>(m_factory, m_printer.Handle(), std::move(job));
    EXPECT_EQ(p->created, S_OK);
    return p;
  }

  // The job ran to its end: forwarded whole in blocks, the writer closed, nothing
  // written before the whole job was read.
  static void ExpectForwarded(const Pipeline& p, const Bytes& job) {
    EXPECT_EQ(p.writer.sizes, ForwardedSizes(job.size()));
    EXPECT_TRUE(p.writer.bytes == job);
    EXPECT_EQ(p.writer.closes, 1);
    EXPECT_FALSE(p.reader.writerTouchedWhileReading);
    EXPECT_TRUE(p.control.shutdowns.empty());
  }
  // The job failed with hr: nothing forwarded, the writer left open, the pipeline
  // asked to stop with hr.
  static void ExpectFailed(const Pipeline& p, HRESULT hr) {
    EXPECT_TRUE(p.writer.sizes.empty());
    EXPECT_EQ(p.writer.closes, 0);
    ASSERT_FALSE(p.control.shutdowns.empty());
    EXPECT_EQ(p.control.shutdowns.back(), hr);
  }

  testsupport::ScratchFolder m_scratch;
  testsupport::TestPrinter m_printer{L"Log Output Test Printer"};
  fs::path m_tmp;
  TmpDirSetting m_tmpdir;
  testsupport::LogRecorder m_log;
  IClassFactory* m_factory = nullptr;
};

TEST_F(LogOutputFilterTest, ForwardsTheCapturedJobInBlocksAndThenClosesTheWriter) {
  SetLogOutput(In("logs/job%d.xps"));
  struct Case {
    std::size_t size;
    std::vector<ULONG> chunks;  // how the previous filter hands the job over
    bool endWithLastBytes;
  } cases[] = {
      {0, {}, true},
      {0, {}, false},
      {1, {}, true},
      {102400, {}, true},
      {204800, {}, true},
      {204800, {102400}, false},
      {250000, {}, true},
      {250000, {4096}, true},
      {250000, {0, 0, 70000}, false},  // empty reads before end of file are read past
      {1048576, {65536}, true},
  };
  unsigned job = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " bytes, job " << job + 1);
    auto p = NewPipeline(JobBytes(c.size, ++job));
    p->reader.chunks = c.chunks;
    p->reader.endWithLastBytes = c.endWithLastBytes;
    ASSERT_EQ(p->Run(), S_OK);
    ExpectForwarded(*p, p->reader.data);
    const fs::path capture = In("logs/job" + std::to_string(job) + ".xps");
    EXPECT_EQ(p->CapturePath(), Wide(capture));
    EXPECT_TRUE(ReadFile(capture) == p->reader.data);
    EXPECT_EQ(p->Shutdown(), S_OK);
    EXPECT_EQ(p->control.finished, 1);
    EXPECT_TRUE(fs::exists(capture)) << "a log file stays";
    EXPECT_EQ(p->bag.gets[L"OP_TemporaryXpsFilename"], 0) << "log-file mode reads nothing back";
  }
  EXPECT_FALSE(m_log.Contains("", base::logging::LogLevelError));
}

TEST_F(LogOutputFilterTest, PublishesTheCapturePathInGenericForm) {
  // Backslashes of a pattern written for Windows become folder separators.
  std::string pattern = In("sub\\deeper\\job%d.xps");
  SetLogOutput(pattern);
  auto p = NewPipeline(JobBytes(1000));
  ASSERT_EQ(p->Run(), S_OK);
  const fs::path capture = m_scratch.Path() / "sub" / "deeper" / "job1.xps";
  ASSERT_EQ(p->bag.properties.count(L"OP_TemporaryXpsFilename"), 1u);
  EXPECT_EQ(p->bag.properties[L"OP_TemporaryXpsFilename"].vt, VT_BSTR);
  EXPECT_EQ(p->CapturePath(), Wide(capture));
  EXPECT_EQ(p->bag.adds[L"OP_TemporaryXpsFilename"], 1);
  EXPECT_TRUE(ReadFile(capture) == p->reader.data);
}

TEST_F(LogOutputFilterTest, PatternsWithoutLiteralTextCaptureToANewTemporaryFileDeletedAtShutdown) {
  const char* inis[] = {
      "[Debug]\nLogOutput=\n",
      "[Debug]\n",  // no LogOutput
      "[Debug]\nLogOutput=%d\n",
      "[Debug]\nLogOutput=%1%\n",
  };
  for (const char* ini : inis) {
    SCOPED_TRACE(ini);
    SetIni(ini);
    auto p = NewPipeline(JobBytes(250000));
    ASSERT_EQ(p->Run(), S_OK);
    ExpectForwarded(*p, p->reader.data);
    const fs::path capture = PathOf(p->CapturePath());
    EXPECT_EQ(capture.parent_path(), m_tmp);
    EXPECT_TRUE(IsTemporaryFileName(capture.filename().string())) << capture;
    EXPECT_TRUE(ReadFile(capture) == p->reader.data);
    EXPECT_EQ(p->Shutdown(), S_OK);
    EXPECT_FALSE(fs::exists(capture));
    EXPECT_EQ(p->control.finished, 1);
    EXPECT_EQ(scrivener::LogFileCounter, 0u) << "no number is used";
  }
  EXPECT_EQ(Entries(m_tmp), 0u);
}

// A temporary capture is written into the file the system made for it: while
// the job is read the temporary folder holds that one file, and it is the same
// file (no other one renamed over it) when the job is done.
TEST_F(LogOutputFilterTest, ATemporaryCaptureIsWrittenIntoTheSystemsFile) {
  SetLogOutput("");
  auto p = NewPipeline(JobBytes(350000));
  std::vector<std::size_t> entries;
  ino_t inode = 0;
  p->reader.onRead = [&] {
    entries.push_back(Entries(m_tmp));
    struct stat st {};
    if (inode == 0 && ::stat(PathOf(p->CapturePath()).c_str(), &st) == 0) inode = st.st_ino;
  };
  ASSERT_EQ(p->Run(), S_OK);
  ExpectForwarded(*p, p->reader.data);
  EXPECT_EQ(entries, std::vector<std::size_t>(p->reader.reads, 1u));
  struct stat st {};
  ASSERT_EQ(::stat(PathOf(p->CapturePath()).c_str(), &st), 0);
  EXPECT_NE(inode, 0u);
  EXPECT_EQ(st.st_ino, inode);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(p->Shutdown(), S_OK);
  EXPECT_EQ(Entries(m_tmp), 0u);
}

TEST_F(LogOutputFilterTest, NumbersTheCapturesOfAProcessAndKeepsThem) {
  SetLogOutput(In("logs/job%d.xps"));
  std::vector<std::unique_ptr<Pipeline>> jobs;
  for (unsigned i = 1; i <= 3; ++i) {
    jobs.push_back(NewPipeline(JobBytes(1000 * i, i)));
    ASSERT_EQ(jobs.back()->Run(), S_OK);
  }
  for (auto& p : jobs) EXPECT_EQ(p->Shutdown(), S_OK);
  for (unsigned i = 1; i <= 3; ++i) {
    const fs::path capture = In("logs/job" + std::to_string(i) + ".xps");
    EXPECT_EQ(jobs[i - 1]->CapturePath(), Wide(capture));
    EXPECT_TRUE(ReadFile(capture) == JobBytes(1000 * i, i)) << capture;
  }
  EXPECT_EQ(scrivener::LogFileCounter, 3u);
}

TEST_F(LogOutputFilterTest, ThePatternNamesTheCaptureFile) {
  struct Case {
    const char* pattern;  // inside the scratch folder
    ULONG counterBefore;
    const char* capture;
    ULONG counterAfter;
  } cases[] = {
      {"job%04d.xps", 0, "job0001.xps", 1},
      {"job%1%-%1%.xps", 0, "job1-1.xps", 1},
      {"job%x.xps", 9, "joba.xps", 10},
      // Several arguments: each gets the one number.
      {"job%d-%d.xps", 0, "job1-1.xps", 1},
      {"job%2%_%1%.xps", 4, "job5_5.xps", 5},
      // No argument: the literal text, the counter left alone.
      {"fixed.xps", 3, "fixed.xps", 3},
      {"job%%d.xps", 0, "job%d.xps", 0},
      // A name outside ASCII, in the C locale the tests run in.
      {"caf\xC3\xA9/j\xC3\xB6" "b%d.xps", 0, "caf\xC3\xA9/j\xC3\xB6" "b1.xps", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    SetLogOutput(In(c.pattern));
    scrivener::LogFileCounter = c.counterBefore;
    auto p = NewPipeline(JobBytes(5000));
    ASSERT_EQ(p->Run(), S_OK);
    ExpectForwarded(*p, p->reader.data);
    const fs::path capture = In(c.capture);
    EXPECT_EQ(p->CapturePath(), Wide(capture));
    EXPECT_TRUE(ReadFile(capture) == p->reader.data);
    EXPECT_EQ(scrivener::LogFileCounter, c.counterAfter);
  }
}

TEST_F(LogOutputFilterTest, AFixedNameIsEmptiedAndRewrittenByEveryJob) {
  SetLogOutput(In("fixed.xps"));
  for (std::size_t size : {250000u, 10u}) {
    auto p = NewPipeline(JobBytes(size, static_cast<unsigned>(size)));
    ASSERT_EQ(p->Run(), S_OK);
    ExpectForwarded(*p, p->reader.data);
    EXPECT_TRUE(ReadFile(In("fixed.xps")) == p->reader.data);
  }
}

TEST_F(LogOutputFilterTest, ADriverWithoutIniFileCapturesToTheNumberedDefaultAndKeepsIt) {
  SetLogOutput(std::nullopt);
  for (unsigned i = 1; i <= 2; ++i) {
    auto p = NewPipeline(JobBytes(3000, i));
    ASSERT_EQ(p->Run(), S_OK);
    ExpectForwarded(*p, p->reader.data);
    const fs::path capture = m_tmp / ("log" + std::to_string(i) + ".xps");
    EXPECT_EQ(p->CapturePath(), Wide(capture));
    EXPECT_EQ(p->Shutdown(), S_OK);
    EXPECT_TRUE(ReadFile(capture) == p->reader.data);
  }
}

TEST_F(LogOutputFilterTest, WithoutATemporaryFileTheNumberedDefaultIsUsedAndDeletedAtShutdown) {
  // A temporary folder that does not exist: the system makes no temporary file.
  const fs::path missing = m_scratch.Path() / "no" / "tmp";
  TmpDirSetting setting(missing);
  SetLogOutput("");
  auto p = NewPipeline(JobBytes(150000));
  ASSERT_EQ(p->Run(), S_OK);
  ExpectForwarded(*p, p->reader.data);
  const fs::path capture = missing / "log1.xps";
  EXPECT_EQ(p->CapturePath(), Wide(capture));
  EXPECT_TRUE(ReadFile(capture) == p->reader.data);
  EXPECT_EQ(scrivener::LogFileCounter, 1u);
  EXPECT_EQ(p->Shutdown(), S_OK);
  EXPECT_FALSE(fs::exists(capture)) << "the pattern has no literal text, so the capture is temporary";
}

TEST_F(LogOutputFilterTest, CreatesTheMissingFoldersOnTheWay) {
  SetLogOutput(In("a/b/c/job%04d.xps"));
  auto p = NewPipeline(JobBytes(777));
  ASSERT_EQ(p->Run(), S_OK);
  EXPECT_TRUE(ReadFile(In("a/b/c/job0001.xps")) == p->reader.data);
  EXPECT_EQ(p->Shutdown(), S_OK);
  EXPECT_TRUE(fs::exists(In("a/b/c/job0001.xps")));
}

TEST_F(LogOutputFilterTest, AFolderThatCannotBeCreatedFailsTheJobWithTheFilesystemError) {
  m_scratch.Write("plain", "a file where a folder is needed");
  fs::create_directory(In("locked"));
  fs::permissions(m_scratch.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(In("locked"), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  struct Case {
    const char* pattern;
    const char* folder;  // the one that cannot be made
    const char* reason;
  } cases[] = {
      {"plain/sub/job%d.xps", "plain/sub", "Not a directory"},
      {"locked/new/job%d.xps", "locked/new", "Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    SetLogOutput(In(c.pattern));
    auto p = NewPipeline(JobBytes(1000));
    ASSERT_EQ(p->Initialize(), S_OK);
    m_log.Clear();
    HRESULT hr = S_OK;
    {
      UnprivilegedFileAccess unprivileged;
      if (!unprivileged.Works()) continue;
      hr = p->Start();
    }
    EXPECT_EQ(hr, E_FAIL);
    ExpectFailed(*p, E_FAIL);
    // Boost.Filesystem's own text: the call, the system's reason, the folder.
    EXPECT_TRUE(m_log.Contains(std::string("boost::filesystem::create_directory: ") + c.reason + ": \"" +
                                   In(c.folder) + "\"",
                               base::logging::LogLevelError));
    EXPECT_EQ(p->reader.reads, 0u);
    EXPECT_EQ(p->CapturePath(), L"<none>");
  }
}

TEST_F(LogOutputFilterTest, AReadFailingHalfWayFailsTheJobAndForwardsNothing) {
  for (bool temporary : {false, true}) {
    SCOPED_TRACE(temporary ? "temporary file" : "log file");
    SetLogOutput(temporary ? "" : In("job%d.xps"));
    auto p = NewPipeline(JobBytes(300000));
    p->reader.failAfter = 150000;
    p->reader.failWith = E_ABORT;
    m_log.Clear();
    EXPECT_EQ(p->Run(), E_ABORT);
    ExpectFailed(*p, E_ABORT);
    EXPECT_TRUE(m_log.Contains("LogOutputXpsFilter.cpp(", base::logging::LogLevelError));
    const fs::path capture = PathOf(p->CapturePath());
    const Bytes partial(p->reader.data.begin(), p->reader.data.begin() + 150000);
    EXPECT_TRUE(ReadFile(capture) == partial) << "the capture holds what was read";
    EXPECT_EQ(p->Shutdown(), S_OK);
    EXPECT_EQ(fs::exists(capture), !temporary);
  }
}

TEST_F(LogOutputFilterTest, APipelineStreamFailingEndsTheJobWithItsError) {
  SetLogOutput(In("job%d.xps"));
  {
    auto p = NewPipeline(JobBytes(250000));
    p->writer.failAtCall = 2;
    p->writer.failWith = E_ACCESSDENIED;
    EXPECT_EQ(p->Run(), E_ACCESSDENIED);
    EXPECT_EQ(p->writer.sizes.size(), 2u);
    EXPECT_EQ(p->writer.closes, 0);
    EXPECT_EQ(p->control.shutdowns, std::vector<HRESULT>{E_ACCESSDENIED});
  }
  {
    // A reader that claims more bytes than the buffer holds is refused.
    auto p = NewPipeline(JobBytes(1000));
    p->reader.overReport = 102400;
    EXPECT_EQ(p->Run(), E_FAIL);
    ExpectFailed(*p, E_FAIL);
    EXPECT_TRUE(m_log.Contains("ReadBytes reported more bytes than the buffer holds.", base::logging::LogLevelError));
  }
}

TEST_F(LogOutputFilterTest, ACaptureFileThatCannotBeMadeFailsTheJobAndForwardsNothing) {
  fs::permissions(m_scratch.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
  fs::create_directory(In("isdir"));
  ASSERT_EQ(::mkfifo(In("fifo").c_str(), 0600), 0);
  // An older capture that stays readable in a folder the job may not write.
  fs::create_directory(In("readonly"));
  const Bytes older = JobBytes(4000, 99);
  m_scratch.Write("readonly/job.xps", std::string(older.begin(), older.end()));
  fs::permissions(In("readonly/job.xps"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(In("readonly"), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  struct Case {
    std::string logOutput;
    std::size_t size;
    HRESULT hr;
    bool unprivileged;
  } cases[] = {
      {In("isdir"), 1000, kDirectoryError, false},
      {In("readonly/job.xps"), 1000, E_ACCESSDENIED, true},
      {In("readonly/job.xps"), 0, E_ACCESSDENIED, true},
      // No device, FIFO or socket at the name is written into or replaced, even by root.
      {In("fifo"), 1000, E_ACCESSDENIED, false},
      {"/dev/full", 250000, E_ACCESSDENIED, false},
      {"/dev/null", 10, E_ACCESSDENIED, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logOutput + ", " + std::to_string(c.size) + " bytes");
    if (c.logOutput.rfind("/dev/", 0) == 0 && !fs::exists(c.logOutput)) continue;
    SetLogOutput(c.logOutput);
    auto p = NewPipeline(JobBytes(c.size));
    ASSERT_EQ(p->Initialize(), S_OK);
    m_log.Clear();
    HRESULT hr = S_OK;
    {
      std::optional<UnprivilegedFileAccess> unprivileged;
      if (c.unprivileged) {
        unprivileged.emplace();
        if (!unprivileged->Works()) continue;
      }
      hr = p->Start();
    }
    EXPECT_EQ(hr, c.hr);
    ExpectFailed(*p, c.hr);
    EXPECT_TRUE(m_log.Contains("The capture file cannot be opened for writing: " + PathOf(Wide(c.logOutput)).string(),
                               base::logging::LogLevelError));
    EXPECT_EQ(p->CapturePath(), L"<none>");
    EXPECT_EQ(p->reader.reads, 0u);
  }
  EXPECT_TRUE(ReadFile(In("readonly/job.xps")) == older) << "the older capture is untouched";
  EXPECT_TRUE(fs::is_fifo(In("fifo")));
  EXPECT_TRUE(fs::is_directory(In("isdir")));
  for (const char* device : {"/dev/full", "/dev/null"}) {
    if (fs::exists(device)) {
      EXPECT_TRUE(fs::is_character_file(device)) << device;
    }
  }
}

// Limits the size of the files the process writes while it lives; a write beyond
// fails with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &m_old);
    m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = m_old;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &m_old);
    std::signal(SIGXFSZ, m_oldHandler);
  }

 private:
  rlimit m_old{};
  void (*m_oldHandler)(int) = SIG_DFL;
};

TEST_F(LogOutputFilterTest, ACaptureThatCannotBeWrittenFailsTheJobAndKeepsTheOlderCapture) {
  SetLogOutput(In("fixed.xps"));
  const Bytes older = JobBytes(4000, 99);
  m_scratch.Write("fixed.xps", std::string(older.begin(), older.end()));
  auto p = NewPipeline(JobBytes(250000));
  ASSERT_EQ(p->Initialize(), S_OK);
  m_log.Clear();
  HRESULT hr = S_OK;
  {
    FileSizeLimit limit(150000);
    hr = p->Start();
  }
  const HRESULT tooLarge = HRESULT_FROM_WIN32(ERROR_DISK_FULL);  // EFBIG, as Windows reports a write past the limit
  EXPECT_EQ(hr, tooLarge);
  ExpectFailed(*p, tooLarge);
  EXPECT_TRUE(m_log.Contains("The capture file cannot be written: " + In("fixed.xps"), base::logging::LogLevelError));
  EXPECT_TRUE(ReadFile(In("fixed.xps")) == older) << "a capture cut short does not replace the older one";
  EXPECT_EQ(Entries(m_scratch.Path()), 2u) << "no private file is left beside it (only tmp and fixed.xps)";
}

TEST_F(LogOutputFilterTest, JobsCapturingToOneNameAtTheSameTimeNeverMix) {
  // Every job of a pattern without argument names the same file.
  SetLogOutput(In("fixed.xps"));
  constexpr unsigned kJobs = 8;
  std::vector<std::unique_ptr<Pipeline>> jobs;
  for (unsigned i = 0; i < kJobs; ++i) {
    jobs.push_back(NewPipeline(JobBytes(1 << 20, i + 1)));
    jobs.back()->reader.chunks = {4096};  // many small reads, so the jobs overlap
    ASSERT_EQ(jobs.back()->Initialize(), S_OK);
  }
  std::vector<HRESULT> results(kJobs, E_PENDING);
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < kJobs; ++i) threads.emplace_back([&, i] { results[i] = jobs[i]->Start(); });
  for (auto& t : threads) t.join();
  const Bytes capture = ReadFile(In("fixed.xps"));
  unsigned owners = 0;
  for (unsigned i = 0; i < kJobs; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(results[i], S_OK);
    ExpectForwarded(*jobs[i], jobs[i]->reader.data);  // its own bytes, whatever the others did
    owners += capture == jobs[i]->reader.data ? 1 : 0;
  }
  EXPECT_EQ(owners, 1u) << "the capture holds exactly one whole job";
  EXPECT_EQ(Entries(m_scratch.Path()), 2u) << "no private file is left (only tmp and fixed.xps)";
}

TEST_F(LogOutputFilterTest, ASymlinkAtTheCaptureNameIsReplacedNeverFollowed) {
  // A driver without INI file captures to log1.xps in the shared temporary folder.
  SetLogOutput(std::nullopt);
  const fs::path victim = m_scratch.Path() / "victim";
  m_scratch.Write("victim", "not the job's");
  struct Case {
    const char* name;
    fs::path target;
  } cases[] = {
      {"to a file", victim},
      {"dangling", m_scratch.Path() / "created-by-nobody"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path capture = m_tmp / ("log" + std::to_string(scrivener::LogFileCounter + 1) + ".xps");
    fs::create_symlink(c.target, capture);
    auto p = NewPipeline(JobBytes(150000));
    ASSERT_EQ(p->Run(), S_OK);
    ExpectForwarded(*p, p->reader.data);
    EXPECT_FALSE(fs::is_symlink(capture));
    EXPECT_TRUE(ReadFile(capture) == p->reader.data);
    struct stat st {};
    ASSERT_EQ(::stat(capture.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << "only the job's user may read the capture";
  }
  const std::string untouched = "not the job's";
  EXPECT_TRUE(ReadFile(victim) == Bytes(untouched.begin(), untouched.end()));
  EXPECT_FALSE(fs::exists(m_scratch.Path() / "created-by-nobody"));
}

TEST_F(LogOutputFilterTest, TwoFiltersOfOneJobEachDeleteTheirOwnTemporaryCapture) {
  SetLogOutput("");
  auto first = NewPipeline(JobBytes(1000, 1));
  auto second = NewPipeline(JobBytes(2000, 2));
  // One job: the second filter shares the first one's property bag.
  ASSERT_EQ(first->Initialize(), S_OK);
  ASSERT_EQ(second->filter->InitializeFilter(&second->communicator, &first->bag, &second->control), S_OK);
  ASSERT_EQ(first->Start(), S_OK);
  const fs::path firstCapture = PathOf(first->CapturePath());
  ASSERT_EQ(second->Start(), S_OK);
  EXPECT_NE(PathOf(first->CapturePath()), firstCapture) << "the second filter published its own capture";
  EXPECT_EQ(Entries(m_tmp), 2u);
  EXPECT_EQ(first->Shutdown(), S_OK);
  EXPECT_FALSE(fs::exists(firstCapture));
  EXPECT_EQ(Entries(m_tmp), 1u) << "the second filter's capture stays until its own shutdown";
  EXPECT_EQ(second->Shutdown(), S_OK);
  EXPECT_EQ(Entries(m_tmp), 0u);
}

TEST_F(LogOutputFilterTest, AReaderThatKeepsGivingNothingFailsTheJob) {
  SetLogOutput(In("job%d.xps"));
  auto p = NewPipeline(JobBytes(300000));
  p->reader.chunks = {5000, 0};  // 5000 bytes, then empty reads for ever
  p->reader.endWithLastBytes = false;
  m_log.Clear();
  const HRESULT readFault = HRESULT_FROM_WIN32(ERROR_READ_FAULT);
  EXPECT_EQ(p->Run(), readFault);
  ExpectFailed(*p, readFault);
  EXPECT_EQ(p->reader.reads, 1u + scrivener::kMaxEmptyReads);
  EXPECT_TRUE(m_log.Contains("ReadBytes gave no byte 1000 times in a row without reaching the end of the job.",
                             base::logging::LogLevelError));
  // As for any failing read, what arrived is kept beside the capture's name.
  EXPECT_EQ(PathOf(p->CapturePath()), fs::path(In("job1.xps.incomplete")));
  EXPECT_TRUE(ReadFile(In("job1.xps.incomplete")) == Bytes(p->reader.data.begin(), p->reader.data.begin() + 5000));
  EXPECT_FALSE(fs::exists(In("job1.xps")));
}

// A job that cannot be read whole never replaces the capture of an earlier job
// of that name: its bytes go to "<capture>.incomplete" (replacing an older
// incomplete one), which the property names, and no private file is left.
TEST_F(LogOutputFilterTest, AFailedCaptureKeepsTheOlderOneAndItsBytesBesideIt) {
  fs::create_directory(In("caps"));
  SetLogOutput(In("caps/fixed.xps"));
  const Bytes older = JobBytes(250000, 9);
  struct Case {
    const char* what;
    bool emptyReads;
    bool olderIncomplete;
    std::size_t read;  // the bytes that arrive before the failure
  } cases[] = {{"a failing read", false, false, 150000},
               {"empty reads", true, false, 5000},
               {"a failing read", false, true, 150000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(In("caps/fixed.xps"), older);
    if (c.olderIncomplete) WriteFile(In("caps/fixed.xps.incomplete"), JobBytes(10, 3));
    auto p = NewPipeline(JobBytes(300000, 4));
    if (c.emptyReads) {
      p->reader.chunks = {static_cast<ULONG>(c.read), 0};
      p->reader.endWithLastBytes = false;
    } else {
      p->reader.failAfter = c.read;
      p->reader.failWith = E_ABORT;
    }
    EXPECT_TRUE(FAILED(p->Run()));
    EXPECT_TRUE(ReadFile(In("caps/fixed.xps")) == older);
    EXPECT_TRUE(ReadFile(In("caps/fixed.xps.incomplete")) == Bytes(p->reader.data.begin(), p->reader.data.begin() + c.read));
    EXPECT_EQ(p->CapturePath(), Wide(In("caps/fixed.xps.incomplete")));
    EXPECT_EQ(p->Shutdown(), S_OK);
    EXPECT_EQ(Entries(In("caps")), 2u) << "the capture and the incomplete one, no private file";
    // The next job that is read whole replaces the capture.
    auto next = NewPipeline(JobBytes(1000, 5));
    ASSERT_EQ(next->Run(), S_OK);
    EXPECT_TRUE(ReadFile(In("caps/fixed.xps")) == next->reader.data);
    EXPECT_EQ(next->CapturePath(), Wide(In("caps/fixed.xps")));
    EXPECT_EQ(next->Shutdown(), S_OK);
    fs::remove(In("caps/fixed.xps.incomplete"));
  }
}

TEST_F(LogOutputFilterTest, WithoutAReaderOrWriterNothingIsCaptured) {
  SetLogOutput(In("logs/job%d.xps"));
  enum Given { Null, Wrong, Right };
  struct Case {
    Given reader;
    Given writer;
    std::vector<HRESULT> shutdowns;
    const char* message;
  } cases[] = {
      {Null, Right, {E_POINTER, E_FAIL}, "The pipeline gave no IPrintReadStream reader."},
      {Wrong, Right, {E_NOINTERFACE, E_FAIL}, "The pipeline gave no IPrintReadStream reader."},
      {Right, Null, {E_POINTER, E_FAIL}, "The pipeline gave no IPrintWriteStream writer."},
      {Right, Wrong, {E_NOINTERFACE, E_FAIL}, "The pipeline gave no IPrintWriteStream writer."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    auto p = NewPipeline(JobBytes(1000));
    FakeReadStream otherReader;
    FakeWriteStream otherWriter;
    if (c.reader != Right) p->communicator.reader = c.reader == Null ? nullptr : static_cast<IUnknown*>(&otherWriter);
    if (c.writer != Right) p->communicator.writer = c.writer == Null ? nullptr : static_cast<IUnknown*>(&otherReader);
    m_log.Clear();
    EXPECT_EQ(p->Run(), E_FAIL);
    EXPECT_EQ(p->control.shutdowns, c.shutdowns);
    EXPECT_TRUE(m_log.Contains(c.message, base::logging::LogLevelError));
    EXPECT_EQ(p->reader.reads, 0u);
    EXPECT_TRUE(p->writer.sizes.empty());
    EXPECT_EQ(p->writer.closes, 0);
    EXPECT_EQ(p->CapturePath(), L"<none>");
    if (c.reader != Right) {
      EXPECT_EQ(p->communicator.writerRequests, 0);
    }
    EXPECT_EQ(p->Shutdown(), S_OK);
    EXPECT_EQ(otherReader.refs, 1);
    EXPECT_EQ(otherWriter.refs, 1);
  }
  EXPECT_EQ(Entries(In("logs")), 0u);
  EXPECT_EQ(scrivener::LogFileCounter, 0u);
}

TEST_F(LogOutputFilterTest, ShutdownWithoutARunDeletesNothing) {
  const fs::path bystander = m_tmp / "kes1.tmp";
  std::ofstream(bystander) << "another job's";
  SetLogOutput("");
  {
    // Never initialised: nothing to delete, nothing to report.
    auto p = NewPipeline();
    EXPECT_EQ(p->Shutdown(), S_OK);
    EXPECT_EQ(p->control.finished, 0);
  }
  {
    auto p = NewPipeline();
    ASSERT_EQ(p->Initialize(), S_OK);
    EXPECT_EQ(p->Shutdown(), S_OK);
    EXPECT_EQ(p->control.finished, 1);
    // Shutdown deletes only the file its own Run made, so the property is not read.
    EXPECT_EQ(p->bag.gets[L"OP_TemporaryXpsFilename"], 0);
  }
  {
    // A property that is no string is left alone.
    auto p = NewPipeline();
    ASSERT_EQ(p->Initialize(), S_OK);
    p->bag.properties[L"OP_TemporaryXpsFilename"] = CComVariant(42);
    EXPECT_EQ(p->Shutdown(), S_OK);
  }
  {
    // A property naming another job's file is left alone too.
    auto p = NewPipeline();
    ASSERT_EQ(p->Initialize(), S_OK);
    p->bag.properties[L"OP_TemporaryXpsFilename"] = CComVariant(Wide(bystander).c_str());
    EXPECT_EQ(p->Shutdown(), S_OK);
  }
  EXPECT_TRUE(fs::exists(bystander));
  EXPECT_FALSE(m_log.Contains("", base::logging::LogLevelError));

  SetLogOutput(In("job%d.xps"));
  auto p = NewPipeline();
  ASSERT_EQ(p->Initialize(), S_OK);
  EXPECT_EQ(p->Shutdown(), S_OK);
  EXPECT_EQ(p->bag.gets[L"OP_TemporaryXpsFilename"], 0);
}

TEST_F(LogOutputFilterTest, FiltersCountAsModuleObjectsWhileTheyLive) {
  const LONG before = base::xps::filterpipeline::ModuleObjectCount;
  {
    auto p = NewPipeline();
    EXPECT_EQ(base::xps::filterpipeline::ModuleObjectCount, before + 1);
    IUnknown* unknown = nullptr;
    ASSERT_EQ(p->filter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    EXPECT_EQ(unknown, static_cast<IUnknown*>(p->filter));
    unknown->Release();
  }
  EXPECT_EQ(base::xps::filterpipeline::ModuleObjectCount, before);
}

}  // namespace
