// What xpspipeline does with the files a user names: outputs that would
// overwrite each other or an input, outputs that are not regular files,
// standard input and output, and SIGINT / SIGTERM in the middle of a job.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/Files.h"
#include "support/PrinterFolder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace testsupport;

std::string Xpspipeline() { return Quote(XPSPIPELINE_EXE); }

// The entries of a folder, by name.
std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class HostFilesCli : public ::testing::Test {
 protected:
  // A capture printer whose numbered captures land in the scratch folder, so a
  // test sees whether any job ran.
  HostFilesCli()
      : m_printer("E2E Files", {ScrivenerFilter()},
                  "[Debug]\nLogOutput = " + (m_scratch.Path() / "captures" / "job%d.bin").string() + "\n") {}
  std::string Command(const std::string& args) const {
    return Xpspipeline() + " run --printer " + Quote(m_printer.Path()) + " " + args;
  }
  CommandResult Run(const std::string& args) const { return RunCommand(Command(args), m_printer.Work()); }
  fs::path Path(const std::string& name) const { return m_scratch.Path() / name; }
  fs::path File(const std::string& name, const std::string& bytes) const {
    fs::create_directories(Path(name).parent_path());
    WriteAll(Path(name), bytes);
    return Path(name);
  }

  ScratchFolder m_scratch;
  PrinterFolder m_printer;
};

TEST_F(HostFilesCli, OutputsThatWouldOverwriteEachOtherOrAnInputAreRefusedBeforeAnyJobRuns) {
  File("a/x.xps", "job a");
  File("b/x.xps", "job b");
  File("out/x.xps", "old output, also an input");
  File("in.xps", "job");
  fs::create_symlink(Path("in.xps"), Path("link.xps"));
  fs::create_hard_link(Path("in.xps"), Path("hard.xps"));
  struct Case {
    std::string args;
    std::string message;
  } cases[] = {
      {Quote(Path("a/x.xps")) + " " + Quote(Path("b/x.xps")) + " -o " + Quote(Path("out")),
       "the inputs " + Path("a/x.xps").string() + " and " + Path("b/x.xps").string() + " would both be written to"},
      // An input in the output folder under its own name would be replaced by another job's output.
      {Quote(Path("out/x.xps")) + " " + Quote(Path("a/x.xps")) + " -o " + Quote(Path("out")),
       "would both be written to " + (Path("out") / "x.xps").string()},
      {Quote(Path("a/x.xps")) + " " + Quote(Path("in.xps")) + " -o " + Quote(Path("a/")), "is that input itself"},
      {Quote(Path("in.xps")) + " -o " + Quote(Path("in.xps")), "is that input itself"},
      {Quote(Path("in.xps")) + " -o " + Quote(Path("link.xps")), "is that input itself"},
      {Quote(Path("in.xps")) + " -o " + Quote(Path("hard.xps")), "is that input itself"},
      {"- - -o " + Quote(Path("o.xps")), "standard input can be read by one job only"},
      {"- " + Quote(Path("in.xps")) + " -o " + Quote(Path("out")), "standard input has no file name"},
  };
  for (const Case& c : cases) {
    const CommandResult r = Run(c.args);
    EXPECT_EQ(r.status, 2) << c.args << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
  }
  EXPECT_FALSE(fs::exists(Path("captures"))) << "a job ran";
  EXPECT_EQ(ReadAll(Path("out/x.xps")), "old output, also an input");
  EXPECT_EQ(ReadAll(Path("in.xps")), "job");
  EXPECT_EQ(Entries(Path("out")), std::vector<std::string>{"x.xps"});
}

TEST_F(HostFilesCli, StandardInputAndOutputAreDashes) {
  const std::string job = PatternBytes(300000);
  const fs::path in = File("in.bin", job);
  struct Case {
    std::string line;
  } cases[] = {
      {Command("- -o -") + " <" + Quote(in)},                  // a regular file as standard input
      {"cat " + Quote(in) + " | " + Command("- -o -")},        // a pipe: spooled
      {Command(Quote(in) + " -o - | cat")},                    // standard output a pipe
  };
  for (const Case& c : cases) {
    const CommandResult r = RunCommand(c.line, m_printer.Work());
    EXPECT_EQ(r.status, 0) << c.line << "\n" << r.err;
    EXPECT_TRUE(r.out == job) << c.line << ": " << r.out.size() << " bytes";
  }
  const CommandResult r = RunCommand("cat " + Quote(in) + " | " + Command("- -o " + Quote(Path("out.bin"))),
                                     m_printer.Work());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(ReadAll(Path("out.bin")) == job);
}

// A FIFO or a device named as the output is written, not replaced by a regular file.
TEST_F(HostFilesCli, OutputsThatAreNotRegularFilesAreWrittenDirectly) {
  const std::string job = PatternBytes(3 << 20);
  const fs::path in = File("in.bin", job);
  const fs::path fifo = Path("out.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] { received = ReadAll(fifo); });
  const CommandResult r = Run(Quote(in) + " -o " + Quote(fifo));
  reader.join();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(received == job) << received.size() << " bytes";
  EXPECT_TRUE(fs::is_fifo(fifo));

  const CommandResult null = Run(Quote(in) + " -o /dev/null");
  EXPECT_EQ(null.status, 0) << null.err;
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_EQ(Entries(m_scratch.Path()), (std::vector<std::string>{"captures", "in.bin", "out.fifo"}));
}

// Inputs, tickets and outputs named by the user: clear errors, nothing hangs.
TEST_F(HostFilesCli, InputsAndTicketsMustBeRegularFiles) {
  File("in.xps", "job");
  ASSERT_EQ(::mkfifo(Path("in.fifo").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", Path("zero.xml"));
  File("big.xml", std::string((16u << 20) + 1, ' '));
  struct Case {
    std::string args;
    std::string message;
  } cases[] = {
      {Quote(Path("in.fifo")) + " -o " + Quote(Path("o.xps")), "in.fifo is not a regular file"},
      {"--ticket " + Quote(Path("in.fifo")) + " " + Quote(Path("in.xps")) + " -o " + Quote(Path("o.xps")),
       "in.fifo is not a regular file"},
      {"--ticket " + Quote(Path("zero.xml")) + " " + Quote(Path("in.xps")) + " -o " + Quote(Path("o.xps")),
       "zero.xml is not a regular file"},
      {"--ticket " + Quote(Path("big.xml")) + " " + Quote(Path("in.xps")) + " -o " + Quote(Path("o.xps")),
       "big.xml is larger than 16777216 bytes"},
      {Quote(Path("in.xps")) + " -o " + Quote(Path("nothere.xps/")), "the output " + Path("nothere.xps/").string() +
                                                                         " is not an existing folder"},
  };
  for (const Case& c : cases) {
    const CommandResult r = Run(c.args);
    EXPECT_EQ(r.status, 1) << c.args << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
    // Errors name the user's files, never the host's temporary ones.
    EXPECT_EQ(r.err.find(".part-"), std::string::npos) << r.err;
  }
  EXPECT_FALSE(fs::exists(Path("o.xps")));
}

// A user's ticket the printer's PrintTicket provider refuses, or one whose psk:
// names are not Print Schema keywords (the filters would print with the
// printer's defaults instead), fails before any job runs, naming the ticket's
// file and why, whatever the shorthand options add to it; nothing is written.
TEST(HostTickets, ARefusedUserTicketFailsTheJobNamingTheTicket) {
  ScratchFolder scratch;
  const fs::path printer = fs::path(EXAMPLES_DIR) / "printers" / "nup";
  const std::string ticket = ReadAll(printer / "default-ticket.xml");
  const auto edited = [&](const std::string& from, const std::string& to) {
    std::string text = ticket;
    EXPECT_NE(text.find(from), std::string::npos) << from;
    if (text.find(from) != std::string::npos) text.replace(text.find(from), from.size(), to);
    return text;
  };
  const std::string keywords = "http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords";
  struct Case {
    std::string ticket;
    std::vector<std::string> messages;
  } cases[] = {
      {edited("name=\"psk:PageOrientation\"", "name=\"undeclared:PageOrientation\""),
       {": the printer's PrintTicket provider refuses the PrintTicket: The base PrintTicket is not valid: psf:Feature "
        "(line ",
        "the name \"undeclared:PageOrientation\" is not a QName with a declared prefix", "0x80040003"}},
      {edited("xmlns:psk=\"" + keywords + "\"", "xmlns:psk=\"" + keywords + "-other\""),
       {": the PrintTicket binds the prefix psk to \"" + keywords + "-other\" (line ",
        "not to the Print Schema keywords namespace " + keywords, "0x80040003"}},
  };
  for (const Case& c : cases) {
    WriteAll(scratch.Path() / "refused.xml", c.ticket);
    for (const char* options : {"", "--nup 4 "}) {
      SCOPED_TRACE(options + c.messages[0]);
      const CommandResult r = RunCommand(Xpspipeline() + " run --printer " + Quote(printer) + " --ticket " +
                                             Quote(scratch.Path() / "refused.xml") + " " + options +
                                             Quote(fs::path(EXAMPLES_DIR) / "jobs" / "sample.xps") + " -o " +
                                             Quote(scratch.Path() / "o.xps"),
                                         scratch.Path());
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_NE(r.err.find((scratch.Path() / "refused.xml").string() + c.messages[0]), std::string::npos) << r.err;
      for (const std::string& message : c.messages) EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
      EXPECT_FALSE(fs::exists(scratch.Path() / "o.xps"));
    }
  }
  // The printer's own ticket, edited by the shorthand, passes.
  const CommandResult ok = RunCommand(Xpspipeline() + " run --printer " + Quote(printer) + " --nup 4 " +
                                          Quote(fs::path(EXAMPLES_DIR) / "jobs" / "sample.xps") + " -o " +
                                          Quote(scratch.Path() / "o.xps"),
                                      scratch.Path());
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_TRUE(fs::exists(scratch.Path() / "o.xps"));
}

// Runs xpspipeline in the background with extra environment entries; its
// standard error goes to errPath.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const fs::path& errPath,
            int stdinFd = -1) {
  std::vector<std::string> environment(env);
  for (char** e = environ; *e; ++e) environment.emplace_back(*e);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (stdinFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdinFd, STDIN_FILENO);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Waits until the job marks that it is under way; false when the process ended
// first (its status is then in raw).
bool WaitForMark(pid_t pid, const fs::path& mark, int& raw) {
  while (!fs::exists(mark)) {
    if (::waitpid(pid, &raw, WNOHANG) == pid) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// SIGINT and SIGTERM cancel the job: the filters' pending reads fail, every
// temporary file goes (the host's partial output and the capture filter's
// temporary capture), the old output stays, and the status tells the signal.
TEST(HostSignals, CancelTheJobAndRemoveItsTemporaryFiles) {
  struct Case {
    int signal;
    int status;
    const char* name;
  } cases[] = {{SIGINT, 130, "SIGINT"}, {SIGTERM, 143, "SIGTERM"}};
  for (const Case& c : cases) {
    ScratchFolder scratch;
    PrinterFolder printer("E2E Signals", {StopperFilter(), ScrivenerFilter()}, "[Debug]\nLogOutput =\n");
    fs::create_directories(scratch.Path() / "tmp");
    fs::create_directories(scratch.Path() / "out");
    WriteAll(scratch.Path() / "in.bin", PatternBytes(4 << 20));
    WriteAll(scratch.Path() / "out" / "in.bin", "old output");
    const fs::path mark = scratch.Path() / "stalled";
    const pid_t pid =
        Spawn({XPSPIPELINE_EXE, "run", "--printer", printer.Path().string(), (scratch.Path() / "in.bin").string(),
               "-o", (scratch.Path() / "out" / "in.bin").string()},
              {"TMPDIR=" + (scratch.Path() / "tmp").string(), "XPS_TEST_STOP_AFTER=3000000",
               "XPS_TEST_STALL_MARK=" + mark.string()},
              scratch.Path() / "err.txt");
    ASSERT_GT(pid, 0);
    // The stopper marks the moment the job is under way (past what the channel to the capture
    // filter holds, so the capture has begun); give up if the process ends first.
    int raw = 0;
    ASSERT_TRUE(WaitForMark(pid, mark, raw)) << ReadAll(scratch.Path() / "err.txt");
    // Mid-job: the partial output and the temporary capture (its name and the
    // private file it is written under) exist.
    EXPECT_EQ(Entries(scratch.Path() / "out").size(), 2u);
    EXPECT_FALSE(fs::is_empty(scratch.Path() / "tmp"));
    ASSERT_EQ(::kill(pid, c.signal), 0);
    ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
    const std::string err = ReadAll(scratch.Path() / "err.txt");
    ASSERT_TRUE(WIFEXITED(raw)) << c.name << " ended the process: " << err;
    EXPECT_EQ(WEXITSTATUS(raw), c.status) << err;
    EXPECT_NE(err.find(std::string("the job was interrupted by ") + c.name +
                       ": 0x800704C7 (The operation was canceled by the user.)"),
              std::string::npos)
        << err;
    EXPECT_EQ(Entries(scratch.Path() / "out"), std::vector<std::string>{"in.bin"});
    EXPECT_EQ(ReadAll(scratch.Path() / "out" / "in.bin"), "old output");
    EXPECT_TRUE(fs::is_empty(scratch.Path() / "tmp")) << Entries(scratch.Path() / "tmp")[0];
  }
}

// A capture job stopped half way (SIGINT, SIGTERM, a filter before the capture
// failing) leaves the capture of an earlier process in place, numbered as its
// own first job; the bytes the job got are kept as "<capture>.incomplete".
TEST(HostSignals, AStoppedCaptureKeepsTheOlderCapture) {
  struct Case {
    int signal;  // 0: the stopper fails the job itself
    int status;
  } cases[] = {{SIGINT, 130}, {SIGTERM, 143}, {0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signal);
    ScratchFolder scratch;
    const fs::path captures = scratch.Path() / "captures";
    PrinterFolder printer("E2E Stopped Capture", {StopperFilter(), ScrivenerFilter()},
                          "[Debug]\nLogOutput = " + (captures / "job%d.bin").string() + "\n");
    fs::create_directories(captures);
    const std::string older = PatternBytes(2500000, 3);
    WriteAll(captures / "job1.bin", older);
    const std::string job = PatternBytes(4 << 20, 4);
    WriteAll(scratch.Path() / "in.bin", job);
    const fs::path mark = scratch.Path() / "stalled";
    std::vector<std::string> env = {"XPS_TEST_STOP_AFTER=3000000"};
    if (c.signal) env.push_back("XPS_TEST_STALL_MARK=" + mark.string());
    const pid_t pid = Spawn({XPSPIPELINE_EXE, "run", "--printer", printer.Path().string(),
                             (scratch.Path() / "in.bin").string(), "-o", (scratch.Path() / "out.bin").string()},
                            env, scratch.Path() / "err.txt");
    ASSERT_GT(pid, 0);
    int raw = 0;
    if (c.signal) {
      ASSERT_TRUE(WaitForMark(pid, mark, raw)) << ReadAll(scratch.Path() / "err.txt");
      ASSERT_EQ(::kill(pid, c.signal), 0);
    }
    ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), c.status) << ReadAll(scratch.Path() / "err.txt");
    EXPECT_TRUE(ReadAll(captures / "job1.bin") == older) << "the older capture is kept";
    const std::string incomplete = ReadAll(captures / "job1.bin.incomplete");
    EXPECT_GT(incomplete.size(), 0u);
    EXPECT_LT(incomplete.size(), job.size());
    EXPECT_TRUE(job.compare(0, incomplete.size(), incomplete) == 0) << "the job's first bytes";
    EXPECT_EQ(Entries(captures), (std::vector<std::string>{"job1.bin", "job1.bin.incomplete"}));
    EXPECT_FALSE(fs::exists(scratch.Path() / "out.bin"));
  }
}

// The folder of the output, or of the capture, swapped for a symlink to another
// folder while the job runs, with files planted there under the names the job
// writes: the job finishes in the folder it started with and changes no file
// of the other folder, neither its bytes nor its mode.
TEST(HostFolders, AFolderSwappedMidJobSendsNothingElsewhere) {
  for (const bool captureFolder : {false, true}) {
    SCOPED_TRACE(captureFolder ? "capture folder" : "output folder");
    ScratchFolder scratch;
    const fs::path work = scratch.Path() / "work";
    const fs::path other = scratch.Path() / "other";
    fs::create_directories(work);
    fs::create_directories(other);
    PrinterFolder printer("E2E Swapped Folder", {StopperFilter(), ScrivenerFilter()},
                          "[Debug]\nLogOutput = " + (work / "job%d.bin").string() + "\n");
    const std::string job = PatternBytes(3 << 20, 5);
    WriteAll(scratch.Path() / "in.bin", job);
    const fs::path output = captureFolder ? scratch.Path() / "out.bin" : work / "out.bin";
    const fs::path mark = scratch.Path() / "stalled";
    const pid_t pid = Spawn({XPSPIPELINE_EXE, "run", "--printer", printer.Path().string(),
                             (scratch.Path() / "in.bin").string(), "-o", output.string()},
                            {"XPS_TEST_STOP_AFTER=2000000", "XPS_TEST_STALL_MARK=" + mark.string()},
                            scratch.Path() / "err.txt");
    ASSERT_GT(pid, 0);
    int raw = 0;
    ASSERT_TRUE(WaitForMark(pid, mark, raw)) << ReadAll(scratch.Path() / "err.txt");
    // Every file the job has in its folder now, and the names it will put in
    // place, planted in the other folder as another user's private files.
    std::vector<std::string> names = {"out.bin", "job1.bin"};
    for (const auto& name : Entries(work)) names.push_back(name);
    for (const auto& name : names) {
      WriteAll(other / name, "other's " + name);
      ASSERT_EQ(::chmod((other / name).c_str(), 0600), 0);
    }
    fs::rename(work, scratch.Path() / "work.old");
    fs::create_directory_symlink(other, work);
    fs::remove(mark);
    ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 0) << ReadAll(scratch.Path() / "err.txt");
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    EXPECT_EQ(Entries(other), names);
    for (const auto& name : names) {
      EXPECT_EQ(ReadAll(other / name), "other's " + name);
      struct stat st {};
      ASSERT_EQ(::stat((other / name).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0600u) << name;
    }
    EXPECT_TRUE(ReadAll(scratch.Path() / "work.old" / "job1.bin") == job);
    if (!captureFolder) {
      EXPECT_TRUE(ReadAll(scratch.Path() / "work.old" / "out.bin") == job);
    }
  }
}

// A write past the file size limit fails the job as a full disk does, naming the user's output.
TEST(HostMessages, AFileTooLargeIsADiskFullErrorOnTheUsersOutput) {
  ScratchFolder scratch;
  PrinterFolder printer("E2E Messages", {StopperFilter()}, "");
  WriteAll(scratch.Path() / "in.bin", PatternBytes(3 << 20));
  WriteAll(scratch.Path() / "out.bin", "old output");
  const CommandResult r = RunCommand("ulimit -f 1024; " + Xpspipeline() + " run --printer " + Quote(printer.Path()) +
                                         " " + Quote(scratch.Path() / "in.bin") + " -o " + Quote(scratch.Path() / "out.bin"),
                                     scratch.Path());
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("cannot write " + (scratch.Path() / "out.bin").string() +
                       ": 0x80070070 (There is not enough space on the disk.)"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find(".part-"), std::string::npos) << r.err;
  EXPECT_EQ(ReadAll(scratch.Path() / "out.bin"), "old output");
  EXPECT_EQ(Entries(scratch.Path()), (std::vector<std::string>{"command.err", "command.out", "in.bin", "out.bin"}));
}

TEST(HostMessages, AnUnknownClassNamesItsHresultOnce) {
  ScratchFolder scratch;
  PipelineFilter wrong = ScrivenerFilter();
  wrong.clsid = "{00000000-0000-0000-0000-000000000001}";
  PrinterFolder printer("E2E Messages", {wrong}, "");
  WriteAll(scratch.Path() / "in.bin", "job");
  const CommandResult r = RunCommand(Xpspipeline() + " run --printer " + Quote(printer.Path()) + " " +
                                         Quote(scratch.Path() / "in.bin") + " -o " + Quote(scratch.Path() / "out.bin"),
                                     scratch.Path());
  EXPECT_EQ(r.status, 1);
  const std::string text = "0x80040111 (ClassFactory cannot supply requested class)";
  const auto first = r.err.find(text);
  ASSERT_NE(first, std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("0x80040111", first + 1), std::string::npos) << r.err;
}

// Log lines name source files by their path in the tree, whatever folder the tree was built in.
TEST(HostMessages, LogLinesNameSourcesByTheirPathInTheTree) {
  ScratchFolder scratch;
  PrinterFolder printer("E2E Messages", {ScrivenerFilter()}, "[Debug]\nLogOutput = " + (scratch.Path() / "c.bin").string() + "\n");
  WriteAll(scratch.Path() / "in.bin", "job");
  const CommandResult r =
      RunCommand(Xpspipeline() + " run --printer " + Quote(printer.Path()) + " --debug-log " +
                     Quote(scratch.Path() / "debug.log") + " " + Quote(scratch.Path() / "in.bin") + " -o " +
                     Quote(scratch.Path() / "out.bin"),
                 scratch.Path());
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string log = ReadAll(scratch.Path() / "debug.log");
  EXPECT_EQ(log.rfind("src/base/xps/filterpipeline/DllMain.cpp(", 0), 0u) << log;
  EXPECT_EQ(log.find(fs::path(EXAMPLES_DIR).parent_path().string()), std::string::npos) << log;
}

// A job blocked writing to a FIFO whose reader does not read is cancelled too.
TEST(HostSignals, CancelAJobWaitingOnAFifoOutput) {
  ScratchFolder scratch;
  PrinterFolder printer("E2E Signals", {ScrivenerFilter()}, "[Debug]\nLogOutput =\n");
  fs::create_directories(scratch.Path() / "tmp");
  WriteAll(scratch.Path() / "in.bin", PatternBytes(3 << 20));
  const fs::path fifo = scratch.Path() / "out.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // opened, never read
  ASSERT_GE(reader, 0);
  const int capacity = ::fcntl(reader, F_GETPIPE_SZ);
  const pid_t pid = Spawn({XPSPIPELINE_EXE, "run", "--printer", printer.Path().string(),
                           (scratch.Path() / "in.bin").string(), "-o", fifo.string()},
                          {"TMPDIR=" + (scratch.Path() / "tmp").string()}, scratch.Path() / "err.txt");
  ASSERT_GT(pid, 0);
  int raw = 0;
  bool ended = false;
  int queued = 0;
  while (queued < capacity && !ended) {  // the pipe is full: the job waits on its write
    ended = ::waitpid(pid, &raw, WNOHANG) == pid;
    ASSERT_EQ(::ioctl(reader, FIONREAD, &queued), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_FALSE(ended) << ReadAll(scratch.Path() / "err.txt");
  ASSERT_EQ(::kill(pid, SIGINT), 0);
  ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
  ::close(reader);
  ASSERT_TRUE(WIFEXITED(raw)) << ReadAll(scratch.Path() / "err.txt");
  EXPECT_EQ(WEXITSTATUS(raw), 130) << ReadAll(scratch.Path() / "err.txt");
  EXPECT_TRUE(fs::is_empty(scratch.Path() / "tmp"));
  EXPECT_TRUE(fs::is_fifo(fifo));
}

// Whether the process has a handler for the signal (its watcher is installed).
bool Catches(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
  }
  return false;
}

// Before a job runs (here: standard input is still being read) nothing
// temporary is left to remove: the process ends at once, with the status.
TEST(HostSignals, AnInterruptWhileStandardInputIsReadEndsAtOnce) {
  ScratchFolder scratch;
  PrinterFolder printer("E2E Signals", {ScrivenerFilter()}, "[Debug]\nLogOutput =\n");
  fs::create_directories(scratch.Path() / "tmp");
  int input[2];
  ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
  ASSERT_EQ(::write(input[1], "part of a job", 13), 13);  // and never the end
  const pid_t pid = Spawn({XPSPIPELINE_EXE, "run", "--printer", printer.Path().string(), "-", "-o",
                           (scratch.Path() / "out.bin").string()},
                          {"TMPDIR=" + (scratch.Path() / "tmp").string()}, scratch.Path() / "err.txt", input[0]);
  ::close(input[0]);
  ASSERT_GT(pid, 0);
  int raw = 0;
  bool ended = false;
  while (!Catches(pid, SIGTERM) && !ended) {
    ended = ::waitpid(pid, &raw, WNOHANG) == pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_FALSE(ended) << ReadAll(scratch.Path() / "err.txt");
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
  ::close(input[1]);
  ASSERT_TRUE(WIFEXITED(raw)) << ReadAll(scratch.Path() / "err.txt");
  EXPECT_EQ(WEXITSTATUS(raw), 143);
  EXPECT_TRUE(fs::is_empty(scratch.Path() / "tmp"));  // the spooled input was never in a folder
  EXPECT_FALSE(fs::exists(scratch.Path() / "out.bin"));
}

}  // namespace
