#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "xpspipeline/CommandLine.h"

namespace {

using xpspipeline::CommandLine;
using xpspipeline::ParseCommandLine;

// Parses words as the shell would pass them, after the program name.
CommandLine Parse(std::vector<std::string> words) {
  words.insert(words.begin(), "xpspipeline");
  std::vector<const char*> argv;
  for (const auto& w : words) argv.push_back(w.c_str());
  return ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Joined(const std::vector<std::string>& words) {
  std::string text;
  for (const auto& w : words) text += (text.empty() ? "" : " ") + w;
  return text;
}

const std::vector<std::string> kRequired = {"--printer", "p", "-o", "out.xps", "in.xps"};

std::vector<std::string> RunWith(std::vector<std::string> options) {
  std::vector<std::string> words = {"run"};
  words.insert(words.end(), options.begin(), options.end());
  words.insert(words.end(), kRequired.begin(), kRequired.end());
  return words;
}

TEST(CommandLine, EveryOptionTakesItsValueInEachSpelling) {
  struct Case {
    std::vector<std::string> spellings[2];
    std::string (*field)(const CommandLine&);
    std::string expected;
  } cases[] = {
      {{{"--printer", "P"}, {"--printer=P"}}, [](const CommandLine& c) { return c.run.printer; }, "P"},
      {{{"-o", "O"}, {"-oO"}}, [](const CommandLine& c) { return c.run.output; }, "O"},
      {{{"--output", "O"}, {"--output=O"}}, [](const CommandLine& c) { return c.run.output; }, "O"},
      {{{"--ticket", "t.xml"}, {"--ticket=t.xml"}}, [](const CommandLine& c) { return c.run.ticket; }, "t.xml"},
      {{{"--nup", "4"}, {"--nup=4"}},
       [](const CommandLine& c) { return std::to_string(c.run.settings.pagesPerSheet); }, "4"},
      {{{"--order", "topleft"}, {"--order=TopLeft"}}, [](const CommandLine& c) { return c.run.settings.order; },
       "TopLeft"},
      {{{"--media", "a3"}, {"--media=iso_a3_297x420mm"}}, [](const CommandLine& c) { return c.run.settings.media; },
       "ISOA3"},
      {{{"--orientation", "landscape"}, {"--orientation=Landscape"}},
       [](const CommandLine& c) { return c.run.settings.orientation; }, "Landscape"},
      {{{"--user", "ann"}, {"--user=ann"}}, [](const CommandLine& c) { return c.run.user; }, "ann"},
      {{{"--debug-log", "d.log"}, {"--debug-log=d.log"}}, [](const CommandLine& c) { return c.run.debugLog; },
       "d.log"},
      {{{"--module-dir", "m1", "--module-dir", "m2"}, {"--module-dir=m1", "--module-dir=m2"}},
       [](const CommandLine& c) { return Joined(c.run.moduleDirs); }, "m1 m2"},
  };
  for (const Case& c : cases) {
    for (const auto& spelling : c.spellings) {
      // The option after the required ones, so it wins where it repeats one.
      std::vector<std::string> words = {"run"};
      words.insert(words.end(), kRequired.begin(), kRequired.end() - 1);
      if (spelling[0].rfind("--printer", 0) == 0) words.erase(words.begin() + 1, words.begin() + 3);
      if (spelling[0].rfind("-o", 0) == 0 || spelling[0].rfind("--output", 0) == 0) words.erase(words.end() - 2, words.end());
      words.insert(words.end(), spelling.begin(), spelling.end());
      words.push_back("in.xps");
      SCOPED_TRACE(Joined(words));
      const CommandLine line = Parse(words);
      ASSERT_EQ(line.exitStatus, -1) << line.err;
      EXPECT_EQ(line.command, CommandLine::Run);
      EXPECT_EQ(c.field(line), c.expected);
      EXPECT_EQ(Joined(line.run.inputs), "in.xps");
    }
  }
}

TEST(CommandLine, InputsAreWordsAfterDoubleDashAndDashIsStandardInput) {
  CommandLine line = Parse({"run", "--printer", "p", "-o", "-", "a.xps", "-", "--", "-odd.xps", "--nup"});
  ASSERT_EQ(line.exitStatus, -1) << line.err;
  EXPECT_EQ(line.run.output, "-");
  EXPECT_EQ(Joined(line.run.inputs), "a.xps - -odd.xps --nup");
  EXPECT_EQ(line.run.settings.pagesPerSheet, 0);

  line = Parse({"info", "--", "-x.xps"});
  ASSERT_EQ(line.exitStatus, -1) << line.err;
  EXPECT_EQ(line.command, CommandLine::Info);
  EXPECT_EQ(line.infoFile, "-x.xps");
}

TEST(CommandLine, VersionAndEachHelpGoToStandardOutput) {
  const CommandLine version = Parse({"--version"});
  EXPECT_EQ(version.exitStatus, 0);
  EXPECT_EQ(version.out, std::string("xpspipeline ") + XPS_PROJECT_VERSION + "\n");
  EXPECT_EQ(version.err, "");

  const struct {
    std::vector<std::string> words;
    std::vector<std::string> shown;
  } helps[] = {
      {{"--help"}, {"Usage: xpspipeline [OPTIONS] SUBCOMMAND", "run", "info", "xpspipeline run --help"}},
      {{"-h"}, {"Usage: xpspipeline [OPTIONS] SUBCOMMAND"}},
      {{"run", "--help"},
       {"Usage: xpspipeline run [OPTIONS] INPUT...", "--printer DIR", "-o,--output", "--ticket", "--nup", "--order",
        "--media", "--orientation", "--user", "--debug-log", "--module-dir",
        "RightorBottom one column, page 1 at the top, page 2 below it (--nup 2 only)",
        "LeftorTop     one column, page 1 at the bottom, page 2 above it (--nup 2 only)",
        "RightBottom   page 1 top left; rows left to right, top to bottom (default)", "iso_a4_210x297mm"}},
      // Help wins over what else is missing or wrong.
      {{"run", "--nup", "3", "-h"}, {"Usage: xpspipeline run"}},
      {{"info", "--help"}, {"Usage: xpspipeline info [OPTIONS] FILE", "Lists what an XPS package holds"}},
  };
  for (const auto& h : helps) {
    SCOPED_TRACE(Joined(h.words));
    const CommandLine line = Parse(h.words);
    EXPECT_EQ(line.exitStatus, 0);
    EXPECT_EQ(line.err, "");
    for (const auto& text : h.shown) EXPECT_NE(line.out.find(text), std::string::npos) << text << "\n" << line.out;
  }
}

TEST(CommandLine, EachUsageErrorIsOneLineAndTheHint) {
  const struct {
    std::vector<std::string> words;
    std::string problem;
  } cases[] = {
      {{}, "no command given (the commands are run and info)"},
      {{"print", "a.xps"}, "unknown command print (the commands are run and info)"},
      {{"--bogus"}, "unknown option --bogus (the commands are run and info)"},
      {{"info", "a.xps", "--", "b.xps"}, "info takes one FILE"},
      {{"run", "-o", "o", "in.xps"}, "--printer is required"},
      {{"run", "--printer", "p", "in.xps"}, "--output is required"},
      {{"run", "--printer", "p", "-o", "o"}, "INPUT is required"},
      {{"run", "-o", "o", "in.xps", "--printer"}, "--printer: 1 required DIR missing"},
      {RunWith({"--bogus"}), "The following argument was not expected: --bogus"},
      {RunWith({"--printer", "q"}), "--printer: At Most 1 required but received 2"},
      {RunWith({"--nup", "3"}), "--nup 3 is not known; known values: 1, 2, 4, 6, 8, 9, 16"},
      {RunWith({"--order", "Diagonal"}),
       "--order Diagonal is not known; known values: RightorBottom, LeftorTop, RightBottom, BottomRight, LeftBottom, "
       "BottomLeft, RightTop, TopRight, LeftTop, TopLeft"},
      {RunWith({"--orientation", "up"}),
       "--orientation up is not known; known values: Landscape, Portrait, ReverseLandscape, ReversePortrait"},
      {RunWith({"--media", "A11"}),
       "--media A11 is not known; known values: the Print Schema media size names (ISOA4, NorthAmericaLetter, ...), "
       "short names (A4, Letter, DL, #10, ...) and PWG self-describing names (iso_a4_210x297mm, "
       "na_letter_8.5x11in, ...)"},
      // The one-column orders have two cells a sheet.
      {RunWith({"--nup", "4", "--order", "RightorBottom"}),
       "--order RightorBottom fills one column of two cells, so it needs --nup 2, not --nup 4"},
      {RunWith({"--order", "leftortop", "--nup", "16"}),
       "--order LeftorTop fills one column of two cells, so it needs --nup 2, not --nup 16"},
      {RunWith({"--order", "LeftorTop", "--nup", "1"}),
       "--order LeftorTop fills one column of two cells, so it needs --nup 2, not --nup 1"},
      {RunWith({"--media", ""}),
       "--media  is not known; known values: the Print Schema media size names (ISOA4, NorthAmericaLetter, ...), "
       "short names (A4, Letter, DL, #10, ...) and PWG self-describing names (iso_a4_210x297mm, "
       "na_letter_8.5x11in, ...)"},
      {RunWith({"--nup", ""}), "--nup  is not known; known values: 1, 2, 4, 6, 8, 9, 16"},
      {{"info"}, "FILE is required"},
      {{"info", "a.xps", "b.xps"}, "The following argument was not expected: b.xps"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Joined(c.words));
    const CommandLine line = Parse(c.words);
    EXPECT_EQ(line.exitStatus, 2);
    EXPECT_EQ(line.out, "");
    EXPECT_EQ(Lines(line.err), (std::vector<std::string>{"xpspipeline: " + c.problem, "Try 'xpspipeline --help'."}));
  }
  // Both one-column orders are fine at two pages a sheet, and without --nup.
  for (const char* order : {"RightorBottom", "LeftorTop"}) {
    EXPECT_EQ(Parse(RunWith({"--nup", "2", "--order", order})).exitStatus, -1) << order;
    EXPECT_EQ(Parse(RunWith({"--order", order})).exitStatus, -1) << order;
  }
}

}  // namespace
