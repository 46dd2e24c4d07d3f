// The pieces of the N-up benchmark: the documents it runs on, the child processes
// it measures, and the bare 4-up pipeline it measures tessera against.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ChildProcess.h"

namespace nupbench {

using benchsupport::ChildOptions;
using benchsupport::Measure;
using benchsupport::RunChild;

// A benchmark document in both forms, made by Ghostscript from pages.ps.
struct Document {
  std::filesystem::path pdf;  // empty when only the XPS form was asked for
  std::filesystem::path xps;
  unsigned pages = 0;
};

// Gives the document of `pages` pages from cacheDir, making it first when it is
// missing or older than the PostScript program. With `repeat` > 1 the XPS holds the
// pages of the PDF that many times (a longer job without a longer Ghostscript run);
// its pages are then pages * repeat and it has no PDF of its own.
// Throws std::runtime_error when Ghostscript fails or is missing.
Document MakeDocument(const std::filesystem::path& cacheDir, const std::filesystem::path& program, unsigned pages,
                      unsigned repeat = 1);

// A document made by Ghostscript (xpswrite) from the first `pages` pages of a real
// PDF (all of them when it has fewer), kept in cacheDir under the PDF's name and
// made again when the PDF is newer. Its pdf is the given one (its own pages
// beyond `pages` included); its pages are those the XPS holds. Throws
// std::runtime_error when Ghostscript fails or is missing.
Document MakeDocumentFromPdf(const std::filesystem::path& cacheDir, const std::filesystem::path& pdf, unsigned pages);

// The first readable file of the list, or an empty path.
std::filesystem::path FirstExisting(const std::vector<std::filesystem::path>& candidates);

// The fixed pages of an XPS package in reading order (part names without the
// leading slash), found from the start part through the sequence and its documents.
std::vector<std::string> ListPages(const std::filesystem::path& xps);

struct BaselineResult {
  std::size_t pages = 0;
  std::size_t sheets = 0;
  std::size_t resources = 0;
};

// The work no N-up filter can avoid: reads each page of `in` (libzip), parses it
// (libxml2's xmlReader), writes it into 4-up A4 sheets (a FixedPage of four Canvas
// elements with a RenderTransform) and zips them entry by entry at deflate level 1
// (libarchive), with the resources the pages require and the parts that make the
// output a package. Throws std::runtime_error naming the file or part at fault.
BaselineResult ImposeFourUp(const std::filesystem::path& in, const std::filesystem::path& out);

// The command line that runs CUPS's pdftopdf on `pdf` with number-up=4 on A4, and
// the environment it wants when it runs outside CUPS.
std::vector<std::string> PdftopdfCommand(const std::filesystem::path& filter, const std::filesystem::path& pdf);
ChildOptions PdftopdfEnvironment(const std::filesystem::path& outPdf);

}  // namespace nupbench
