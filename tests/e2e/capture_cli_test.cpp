// The capture printer end to end: xpspipeline runs jobs through the real
// libscrivener.so, as a user would run it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "support/Files.h"
#include "support/PrinterFolder.h"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;

std::string Xpspipeline() { return Quote(XPSPIPELINE_EXE); }

class CaptureCli : public ::testing::Test {
 protected:
  // A capture printer whose INI gives LogOutput = pattern (under the work folder
  // when the pattern is relative).
  std::unique_ptr<PrinterFolder> Printer(const std::string& logOutput, std::vector<PipelineFilter> filters = {ScrivenerFilter()}) {
    auto printer = std::make_unique<PrinterFolder>("E2E Capture", filters, "[Debug]\nLogOutput = " + logOutput + "\n");
    return printer;
  }
  CommandResult Run(const PrinterFolder& printer, const std::vector<fs::path>& inputs, const fs::path& output,
                    const std::string& env = "") {
    std::string line = env + " " + Xpspipeline() + " run --printer " + Quote(printer.Path()) + " --debug-log " +
                       Quote(printer.Work() / "debug.log");
    for (const auto& in : inputs) line += " " + Quote(in);
    line += " -o " + Quote(output);
    return RunCommand(line, printer.Work());
  }
};

TEST_F(CaptureCli, ForwardsEveryJobUnchangedAndKeepsNumberedCaptures) {
  ScratchFolder scratch;
  auto printer = Printer((scratch.Path() / "captures" / "job%d.bin").string());
  // Sizes around the filter's 102400-byte blocks, and one of several megabytes.
  const std::vector<std::size_t> sizes = {0, 204800, 250000, 5 * 1024 * 1024 + 17};
  std::vector<fs::path> inputs;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    inputs.push_back(scratch.Path() / ("in" + std::to_string(i) + ".bin"));
    WriteAll(inputs.back(), PatternBytes(sizes[i], static_cast<unsigned>(i + 1)));
  }
  fs::create_directories(scratch.Path() / "out");
  const CommandResult r = Run(*printer, inputs, scratch.Path() / "out");
  ASSERT_EQ(r.status, 0) << r.err;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const std::string job = ReadAll(inputs[i]);
    EXPECT_EQ(ReadAll(scratch.Path() / "out" / inputs[i].filename()), job) << sizes[i];
    // One process: the jobs are numbered 1, 2, 3, 4 in order, and the captures stay.
    EXPECT_EQ(ReadAll(scratch.Path() / "captures" / ("job" + std::to_string(i + 1) + ".bin")), job) << sizes[i];
  }
  // The multi-megabyte job reports its progress.
  EXPECT_NE(r.err.find("xpspipeline: in3.bin: 100%"), std::string::npos) << r.err;
  const std::string log = ReadAll(printer->Work() / "debug.log");
  EXPECT_NE(log.find("DLL_PROCESS_ATTACH"), std::string::npos);
  EXPECT_NE(log.find("DLL_PROCESS_DETACH"), std::string::npos);
}

TEST_F(CaptureCli, NumberingStartsAgainInANewProcess) {
  ScratchFolder scratch;
  auto printer = Printer((scratch.Path() / "job%04d.bin").string());
  WriteAll(scratch.Path() / "a.bin", "first");
  WriteAll(scratch.Path() / "b.bin", "second");
  ASSERT_EQ(Run(*printer, {scratch.Path() / "a.bin"}, scratch.Path() / "a.out").status, 0);
  ASSERT_EQ(Run(*printer, {scratch.Path() / "b.bin"}, scratch.Path() / "b.out").status, 0);
  EXPECT_EQ(ReadAll(scratch.Path() / "job0001.bin"), "second");  // emptied and rewritten
  EXPECT_FALSE(fs::exists(scratch.Path() / "job0002.bin"));
}

TEST_F(CaptureCli, PatternsNameTheCapture) {
  struct Case {
    const char* pattern;
    const char* capture;
  } cases[] = {
      {"deep/er/job%04d.xps", "deep/er/job0001.xps"},  // missing folders are created
      {"job%1%-%1%.xps", "job1-1.xps"},
      {"fixed.xps", "fixed.xps"},
      {"job%d-%d.xps", "job1-1.xps"},  // two arguments get the same number
  };
  for (const Case& c : cases) {
    ScratchFolder scratch;
    auto printer = Printer((scratch.Path() / c.pattern).string());
    WriteAll(scratch.Path() / "in.xps", "payload");
    const CommandResult r = Run(*printer, {scratch.Path() / "in.xps"}, scratch.Path() / "out.xps");
    EXPECT_EQ(r.status, 0) << c.pattern << ": " << r.err;
    EXPECT_EQ(ReadAll(scratch.Path() / c.capture), "payload") << c.pattern;
  }
}

TEST_F(CaptureCli, TemporaryFileModeLeavesNothingBehind) {
  // One capture filter, and two in one pipeline, which share the job's property bag.
  PipelineFilter second = ScrivenerFilter();
  second.name = "capture again";
  for (const auto& filters : {std::vector<PipelineFilter>{ScrivenerFilter()}, {ScrivenerFilter(), second}}) {
    SCOPED_TRACE(filters.size());
    ScratchFolder scratch;
    fs::create_directories(scratch.Path() / "tmp");
    auto printer = Printer("", filters);
    WriteAll(scratch.Path() / "in.bin", PatternBytes(300000));
    const CommandResult r = Run(*printer, {scratch.Path() / "in.bin"}, scratch.Path() / "out.bin",
                                "TMPDIR=" + Quote(scratch.Path() / "tmp"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadAll(scratch.Path() / "out.bin"), ReadAll(scratch.Path() / "in.bin"));
    EXPECT_TRUE(fs::is_empty(scratch.Path() / "tmp"));  // every kes*.tmp capture was deleted at shutdown
  }
}

TEST_F(CaptureCli, AFolderThatCannotBeMadeFailsTheJob) {
  ScratchFolder scratch;
  WriteAll(scratch.Path() / "afile", "a file where a folder is needed");
  auto printer = Printer((scratch.Path() / "afile" / "sub" / "job%d.xps").string());
  WriteAll(scratch.Path() / "in.xps", "payload");
  const CommandResult r = Run(*printer, {scratch.Path() / "in.xps"}, scratch.Path() / "out.xps");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("0x80004005 (Unspecified error)"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(scratch.Path() / "out.xps"));  // nothing in place of the output
  const std::string log = ReadAll(printer->Work() / "debug.log");
  EXPECT_NE(log.find("create_director"), std::string::npos) << log;  // Boost.Filesystem's text
}

TEST_F(CaptureCli, AnUnwritableCaptureFailsTheJobAndForwardsNothing) {
  ScratchFolder scratch;
  // A folder stands where the capture file would be: it cannot be opened for
  // writing, even by root.
  fs::create_directories(scratch.Path() / "job1.xps");
  auto printer = Printer((scratch.Path() / "job%d.xps").string());
  WriteAll(scratch.Path() / "in.xps", "payload");
  const CommandResult r = Run(*printer, {scratch.Path() / "in.xps"}, scratch.Path() / "out.xps");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("stopped by filter 'capture'"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(scratch.Path() / "out.xps"));
}

TEST_F(CaptureCli, AShutdownRequestOfOneFilterStopsTheWholeJob) {
  ScratchFolder scratch;
  auto printer = Printer((scratch.Path() / "job%d.bin").string(), {StopperFilter(), ScrivenerFilter()});
  WriteAll(scratch.Path() / "in.bin", PatternBytes(3 << 20));
  const CommandResult r = Run(*printer, {scratch.Path() / "in.bin"}, scratch.Path() / "out.bin",
                              "XPS_TEST_STOP_AFTER=1000000 XPS_TEST_STOP_HR=80004004");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("stopped by filter 'stopper': 0x80004004 (Operation aborted)"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(scratch.Path() / "out.bin"));
}

// Files left beside the captures: private files of jobs that did not finish.
std::vector<std::string> Leftovers(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.find(".part") != std::string::npos) names.push_back(name);
  }
  return names;
}

TEST_F(CaptureCli, JobsRunAtTheSameTimeInOneFolderNeverMix) {
  // The sample capture printer: every process numbers its first job 1, so all
  // of them name captures/job0001.xps.
  ScratchFolder scratch;
  constexpr int kJobs = 8;
  std::vector<std::string> inputs;
  std::string line = "cd " + Quote(scratch.Path()) + " && { ";
  for (int i = 0; i < kJobs; ++i) {
    const std::string in = "in" + std::to_string(i) + ".xps";
    inputs.push_back(PatternBytes(20 << 20, static_cast<unsigned>(i + 100)));
    WriteAll(scratch.Path() / in, inputs.back());
    line += "{ " + Xpspipeline() + " run --printer " + Quote(fs::path(EXAMPLES_DIR) / "printers" / "capture") + " " +
            in + " -o out" + std::to_string(i) + ".xps 2>err" + std::to_string(i) + "; echo $? >status" +
            std::to_string(i) + "; } & ";
  }
  line += "wait; }";
  ASSERT_EQ(RunCommand(line, scratch.Path()).status, 0);
  for (int i = 0; i < kJobs; ++i) {
    SCOPED_TRACE(i);
    const std::string n = std::to_string(i);
    const std::string status = ReadAll(scratch.Path() / ("status" + n));
    if (status == "0\n") {
      EXPECT_TRUE(ReadAll(scratch.Path() / ("out" + n + ".xps")) == inputs[i]) << "the job's output is its own input";
    } else {
      // A job that cannot run says so and writes no output.
      EXPECT_NE(ReadAll(scratch.Path() / ("err" + n)), "");
      EXPECT_FALSE(fs::exists(scratch.Path() / ("out" + n + ".xps")));
    }
    EXPECT_EQ(status, "0\n") << ReadAll(scratch.Path() / ("err" + n));
  }
  const std::string capture = ReadAll(scratch.Path() / "captures" / "job0001.xps");
  EXPECT_EQ(std::count(inputs.begin(), inputs.end(), capture), 1) << "the capture holds exactly one whole job";
  EXPECT_TRUE(Leftovers(scratch.Path() / "captures").empty());
}

TEST_F(CaptureCli, PrintingACaptureAgainKeepsIt) {
  // A job whose input is the very file its capture is named.
  ScratchFolder scratch;
  fs::create_directories(scratch.Path() / "captures");
  const std::string job = PatternBytes(3 << 20, 7);
  WriteAll(scratch.Path() / "captures" / "job0001.xps", job);
  const std::string line = "cd " + Quote(scratch.Path()) + " && timeout 60 " + Xpspipeline() + " run --printer " +
                           Quote(fs::path(EXAMPLES_DIR) / "printers" / "capture") + " captures/job0001.xps -o out.xps";
  const CommandResult r = RunCommand(line, scratch.Path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(ReadAll(scratch.Path() / "out.xps") == job);
  EXPECT_TRUE(ReadAll(scratch.Path() / "captures" / "job0001.xps") == job);
  EXPECT_TRUE(Leftovers(scratch.Path() / "captures").empty());
}

TEST_F(CaptureCli, TheDefaultCaptureNeverWritesThroughASymlink) {
  // A driver without INI file captures to log1.xps in the temporary folder,
  // where another user planted a symlink to a file of the job's user.
  ScratchFolder scratch;
  fs::create_directories(scratch.Path() / "tmp");
  WriteAll(scratch.Path() / "victim", "precious");
  fs::create_symlink(scratch.Path() / "victim", scratch.Path() / "tmp" / "log1.xps");
  PrinterFolder printer("E2E No Ini", {ScrivenerFilter()}, "", "");
  WriteAll(scratch.Path() / "in.xps", "payload");
  const CommandResult r = Run(printer, {scratch.Path() / "in.xps"}, scratch.Path() / "out.xps",
                              "TMPDIR=" + Quote(scratch.Path() / "tmp"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadAll(scratch.Path() / "out.xps"), "payload");
  EXPECT_EQ(ReadAll(scratch.Path() / "victim"), "precious");
  EXPECT_FALSE(fs::is_symlink(scratch.Path() / "tmp" / "log1.xps"));
  EXPECT_EQ(ReadAll(scratch.Path() / "tmp" / "log1.xps"), "payload");
}

TEST_F(CaptureCli, APrinterFolderWhoseNameIsNotUtf8KeepsItsLogOutput) {
  ScratchFolder scratch;
  auto printer = Printer((scratch.Path() / "captures" / "job%d.bin").string());
  // The same printer under a Latin-1 name.
  const fs::path folder = scratch.Path() / "printer-caf\xE9-\xFF";
  fs::copy(printer->Path(), folder, fs::copy_options::recursive);
  WriteAll(scratch.Path() / "in.bin", "payload");
  const CommandResult r = RunCommand(Xpspipeline() + " run --printer " + Quote(folder) + " " +
                                         Quote(scratch.Path() / "in.bin") + " -o " + Quote(scratch.Path() / "out.bin"),
                                     scratch.Path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadAll(scratch.Path() / "out.bin"), "payload");
  EXPECT_EQ(ReadAll(scratch.Path() / "captures" / "job1.bin"), "payload") << "the driver INI was read";
}

TEST_F(CaptureCli, ReportsBadInvocationsClearly) {
  ScratchFolder scratch;
  auto printer = Printer("job%d.xps");
  WriteAll(scratch.Path() / "in.xps", "x");
  const std::string inOut = " " + Quote(scratch.Path() / "in.xps") + " -o " + Quote(scratch.Path() / "o.xps");
  struct Case {
    std::string args;
    int status;
    const char* message;
  } cases[] = {
      {"", 2, "no command given"},
      {"frobnicate", 2, "unknown command frobnicate"},
      {"run " + Quote(scratch.Path() / "in.xps") + " -o x", 2, "--printer is required"},
      {"run --printer " + Quote(printer->Path()) + " -o " + Quote(scratch.Path() / "o.xps"), 2, "INPUT is required"},
      {"run --printer " + Quote(printer->Path()) + " --bogus" + inOut, 2, "The following argument was not expected: --bogus"},
      {"run --printer " + Quote(scratch.Path() / "nowhere") + " " + Quote(scratch.Path() / "in.xps") + " -o " +
           Quote(scratch.Path() / "o.xps"),
       1, "0x80070002 (The system cannot find the file specified.)"},
      {"run --printer " + Quote(printer->Path()) + " " + Quote(scratch.Path() / "missing.xps") + " -o " +
           Quote(scratch.Path() / "o.xps"),
       1, "cannot open"},
      // The ticket shorthand refuses what it does not know and lists what it does.
      {"run --printer " + Quote(printer->Path()) + " --nup 3" + inOut, 2, "--nup 3 is not known; known values: 1, 2, 4"},
      {"run --printer " + Quote(printer->Path()) + " --order Diagonal" + inOut, 2, "RightBottom, BottomRight"},
      {"run --printer " + Quote(printer->Path()) + " --media A11" + inOut, 2, "--media A11 is not known; known values:"},
      {"run --printer " + Quote(printer->Path()) + " --orientation up" + inOut, 2,
       "Landscape, Portrait, ReverseLandscape, ReversePortrait"},
      {"run --printer " + Quote(printer->Path()) + " --nup", 2, "--nup: 1 required N missing"},
  };
  for (const Case& c : cases) {
    const CommandResult r = RunCommand(Xpspipeline() + " " + c.args, scratch.Path());
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
  }
}

}  // namespace
