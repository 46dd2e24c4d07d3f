#include "xpspipeline/CommandLine.h"

#include <CLI/CLI.hpp>

#include <cstddef>
#include <sstream>
#include <stdexcept>

#ifndef XPSPIPELINE_VERSION
#define XPSPIPELINE_VERSION "unknown"
#endif

namespace xpspipeline {
namespace {

const char* const kDescription =
    "xpspipeline runs print jobs through a printer's XPS filter pipeline and tells\n"
    "what an XPS package holds.";

const char* const kFooter =
    "Each command has its own help: xpspipeline run --help, xpspipeline info --help.\n"
    "The exit status is 0 only when every job succeeded: 1 when a job failed, 2 for\n"
    "a bad invocation, 130 or 143 when SIGINT or SIGTERM cancelled the job.";

const char* const kRunSummary = "runs each INPUT as a job through a printer's filter pipeline";
const char* const kInfoSummary = "lists what an XPS package holds";

const char* const kRunDescription =
    "Runs each INPUT as one job through the printer's filter pipeline. OUTPUT is the\n"
    "output file, or an existing folder that receives one output per input under\n"
    "the input's file name (several inputs need a folder). An INPUT '-' is standard\n"
    "input, an OUTPUT '-' standard output. --nup, --order, --media and --orientation\n"
    "write their features into the user's PrintTicket.";

const char* const kRunFooter =
    "Presentation orders (--order), on the sheet as its pages read:\n"
    "  RightBottom   page 1 top left; rows left to right, top to bottom (default)\n"
    "  BottomRight   page 1 top left; columns top to bottom, left to right\n"
    "  LeftBottom    page 1 top right; rows right to left, top to bottom\n"
    "  BottomLeft    page 1 top right; columns top to bottom, right to left\n"
    "  RightTop      page 1 bottom left; rows left to right, bottom to top\n"
    "  TopRight      page 1 bottom left; columns bottom to top, left to right\n"
    "  LeftTop       page 1 bottom right; rows right to left, bottom to top\n"
    "  TopLeft       page 1 bottom right; columns bottom to top, right to left\n"
    "  RightorBottom one column, page 1 at the top, page 2 below it (--nup 2 only)\n"
    "  LeftorTop     one column, page 1 at the bottom, page 2 above it (--nup 2 only)\n"
    "Media sizes (--media), without regard to case: the Print Schema names (ISOA4,\n"
    "NorthAmericaLetter, ...), short names (A4, A3, A5, Letter, Legal, Tabloid, DL,\n"
    "C5, #10, ...) and PWG self-describing names (iso_a4_210x297mm,\n"
    "na_letter_8.5x11in, ...); the printer must offer the size.";

const char* const kInfoDescription =
    "Lists what an XPS package holds: its documents, their pages with their sizes\n"
    "(in 1/96 inch and mm), PrintTickets and resources.";

// Orders that fill the first column of the grid only: every cell of a 2-up
// sheet, but two cells of any larger grid, so the third page would fail.
bool FillsOneColumn(const std::string& order) { return order == "RightorBottom" || order == "LeftorTop"; }

// A command's help with its whole description and the program's name in the usage line.
std::string CommandHelp(const CLI::App& command, const std::string& summary, const std::string& description) {
  std::string help = command.help();
  const std::string usage = "Usage: " + command.get_name();
  const std::size_t at = help.find(usage);
  if (at != std::string::npos) help.replace(at, usage.size(), "Usage: xpspipeline " + command.get_name());
  if (help.compare(0, summary.size(), summary) == 0) help.replace(0, summary.size(), description);
  return help;
}

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

template <class F>
auto Checked(F&& parse) -> decltype(parse()) {
  try {
    return parse();
  } catch (const std::invalid_argument& e) {
    throw UsageError(e.what());
  }
}

void CheckSettings(const RunOptions& run) {
  const TicketSettings& s = run.settings;
  if (FillsOneColumn(s.order) && s.pagesPerSheet != 0 && s.pagesPerSheet != 2) {
    throw UsageError("--order " + s.order + " fills one column of two cells, so it needs --nup 2, not --nup " +
                     std::to_string(s.pagesPerSheet));
  }
}

}  // namespace

std::string UsageErrorText(const std::string& problem) {
  return "xpspipeline: " + problem + "\nTry 'xpspipeline --help'.\n";
}

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  CommandLine result;
  RunOptions& run = result.run;
  std::string nup;
  std::string order;
  std::string media;
  std::string orientation;

  CLI::App app(kDescription, "xpspipeline");
  app.set_version_flag("--version", std::string("xpspipeline ") + XPSPIPELINE_VERSION);
  app.require_subcommand(1);
  app.footer(kFooter);

  CLI::App* runCommand = app.add_subcommand("run", kRunSummary);
  runCommand->footer(kRunFooter);
  runCommand->add_option("--printer", run.printer, "the printer definition folder (printer.ini, driver/)")
      ->type_name("DIR")
      ->required();
  runCommand->add_option("-o,--output", run.output, "the output file, or folder for several inputs")
      ->type_name("OUTPUT")
      ->required();
  runCommand->add_option("--ticket", run.ticket, "the user's PrintTicket (default: the printer's default ticket)")
      ->type_name("FILE");
  runCommand->add_option("--nup", nup, "pages per sheet: 1, 2, 4, 6, 8, 9 or 16")->type_name("N");
  runCommand->add_option("--order", order, "the N-up presentation order (see below)")->type_name("NAME");
  runCommand->add_option("--media", media, "the media size (see below)")->type_name("NAME");
  runCommand->add_option("--orientation", orientation, "Portrait, Landscape, ReversePortrait or ReverseLandscape")
      ->type_name("NAME");
  runCommand->add_option("--user", run.user, "the user the job runs for (default: the login name)")->type_name("NAME");
  runCommand->add_option("--debug-log", run.debugLog, "append the filters' debugger output to FILE ('stderr': the terminal)")
      ->type_name("FILE");
  runCommand->add_option("--module-dir", run.moduleDirs, "where filter modules are looked for after the driver folder")
      ->type_name("DIR")
      ->allow_extra_args(false);
  runCommand->add_option("INPUT", run.inputs, "the jobs' XPS files ('-': standard input)")
      ->type_name("FILE")
      ->required();

  CLI::App* infoCommand = app.add_subcommand("info", kInfoSummary);
  infoCommand->add_option("FILE", result.infoFile, "the XPS package")->type_name("")->required();

  // CLI11 would take an unknown command for a stray argument.
  if (argc < 2) {
    result.err = UsageErrorText("no command given (the commands are run and info)");
    result.exitStatus = 2;
    return result;
  }
  const std::string first = argv[1];
  if (first != "run" && first != "info" && first != "-h" && first != "--help" && first != "--version") {
    result.err = UsageErrorText((first.empty() || first[0] != '-' ? "unknown command " : "unknown option ") + first +
                                " (the commands are run and info)");
    result.exitStatus = 2;
    return result;
  }
  // The words after "--" are inputs, whatever they look like; CLI11 would hand
  // them to the program rather than to the command.
  std::vector<const char*> words(argv, argv + argc);
  std::vector<std::string> operands;
  for (std::size_t i = 2; i < words.size(); ++i) {
    if (std::string(words[i]) != "--") continue;
    operands.assign(words.begin() + static_cast<std::ptrdiff_t>(i) + 1, words.end());
    words.resize(i);
    break;
  }

  try {
    if (!operands.empty() && first == "run") runCommand->get_option("INPUT")->required(false);
    if (!operands.empty() && first == "info") infoCommand->get_option("FILE")->required(false);
    app.parse(static_cast<int>(words.size()), words.data());
    if (!operands.empty()) {
      if (first == "run") run.inputs.insert(run.inputs.end(), operands.begin(), operands.end());
      if (first == "info" && (!result.infoFile.empty() || operands.size() > 1)) {
        throw UsageError("info takes one FILE");
      }
      if (first == "info") result.infoFile = operands.front();
    }
    if (runCommand->parsed()) {
      result.command = CommandLine::Run;
      // Given, even as an empty word, is parsed (and an empty one refused).
      auto given = [&](const char* name) { return runCommand->count(name) > 0; };
      if (given("--nup")) run.settings.pagesPerSheet = Checked([&] { return ParsePagesPerSheet(nup); });
      if (given("--order")) run.settings.order = Checked([&] { return ParseOrder(order); });
      if (given("--media")) run.settings.media = Checked([&] { return ParseMedia(media); });
      if (given("--orientation")) run.settings.orientation = Checked([&] { return ParseOrientation(orientation); });
      CheckSettings(run);
    } else {
      result.command = CommandLine::Info;
    }
  } catch (const CLI::CallForHelp&) {
    // The help of the command given, else of the program.
    result.out = runCommand->parsed()    ? CommandHelp(*runCommand, kRunSummary, kRunDescription)
                 : infoCommand->parsed() ? CommandHelp(*infoCommand, kInfoSummary, kInfoDescription)
                                         : app.help();
    result.exitStatus = 0;
  } catch (const CLI::CallForVersion& e) {
    result.out = std::string(e.what()) + "\n";
    result.exitStatus = 0;
  } catch (const CLI::ParseError& e) {
    result.err = UsageErrorText(e.what());
    result.exitStatus = 2;
  } catch (const UsageError& e) {
    result.err = UsageErrorText(e.what());
    result.exitStatus = 2;
  }
  return result;
}

}  // namespace xpspipeline
