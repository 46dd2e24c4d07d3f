// Small XPS packages made at test time: the entries of a valid two-page package
// to change at will, written as a zip with libzip, and a patch that makes a zip
// entry lie about its size.
#pragma once

#include <zip.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/Files.h"

namespace testsupport {

using ZipEntries = std::vector<std::pair<std::string, std::string>>;  // entry name, bytes; in zip order

inline std::string Rels(const std::vector<std::pair<std::string, std::string>>& relationships) {
  std::string xml = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  int id = 0;
  for (const auto& [type, target] : relationships) {
    xml += "<Relationship Id=\"R" + std::to_string(++id) + "\" Type=\"" + type + "\" Target=\"" + target + "\"/>";
  }
  return xml + "</Relationships>";
}

constexpr const char* kStartPartRel = "http://schemas.microsoft.com/xps/2005/06/fixedrepresentation";
constexpr const char* kTicketRel = "http://schemas.microsoft.com/xps/2005/06/printticket";
constexpr const char* kResourceRel = "http://schemas.microsoft.com/xps/2005/06/required-resource";

inline std::string PageMarkup(int width, int height, const std::string& fill) {
  return "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" Width=\"" + std::to_string(width) +
         "\" Height=\"" + std::to_string(height) + "\" xml:lang=\"en\"><Path Data=\"M 10,10 L 100,10 100,100 Z\" Fill=\"" +
         fill + "\"/></FixedPage>";
}

inline std::string Ticket(const std::string& marker) {
  return "<psf:PrintTicket xmlns:psf=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework\" "
         "version=\"1\"><!--" + marker + "--></psf:PrintTicket>";
}

// One fixed document whose pages are given as their markup (Documents/1/Pages/N.fpage),
// with the content types of the package's own parts and of extraTypes (Default elements).
inline ZipEntries OneDocumentPackage(std::vector<std::string> pages, const std::string& extraTypes = "") {
  ZipEntries entries = {
      {"[Content_Types].xml",
       "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
       "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
       "<Default Extension=\"fdseq\" ContentType=\"application/vnd.ms-package.xps-fixeddocumentsequence+xml\"/>"
       "<Default Extension=\"fdoc\" ContentType=\"application/vnd.ms-package.xps-fixeddocument+xml\"/>"
       "<Default Extension=\"fpage\" ContentType=\"application/vnd.ms-package.xps-fixedpage+xml\"/>" +
           extraTypes + "</Types>"},
      {"_rels/.rels", Rels({{kStartPartRel, "/FixedDocumentSequence.fdseq"}})},
      {"FixedDocumentSequence.fdseq",
       "<FixedDocumentSequence xmlns=\"http://schemas.microsoft.com/xps/2005/06\">"
       "<DocumentReference Source=\"/Documents/1/FixedDocument.fdoc\"/></FixedDocumentSequence>"},
  };
  std::string document = "<FixedDocument xmlns=\"http://schemas.microsoft.com/xps/2005/06\">";
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const std::string name = "Pages/" + std::to_string(i + 1) + ".fpage";
    document += "<PageContent Source=\"" + name + "\"/>";
    entries.emplace_back("Documents/1/" + name, std::move(pages[i]));
  }
  entries.emplace_back("Documents/1/FixedDocument.fdoc", document + "</FixedDocument>");
  return entries;
}

// A job shaped like a real one: pages that each draw pathsPerPage paths (other
// ones on every page), carry their own ticket and an image of their own (about
// imageBytes), and share one font of fontBytes.
inline ZipEntries TicketedPagesJob(unsigned pages, unsigned pathsPerPage, std::size_t fontBytes,
                                   std::size_t imageBytes) {
  std::vector<std::string> markup;
  for (unsigned p = 1; p <= pages; ++p) {
    std::string paths;
    for (unsigned i = 0; i < pathsPerPage; ++i) {
      paths += "<Path Data=\"M " + std::to_string(i + p) + ",10 L 100," + std::to_string(i * 3) +
               " 50,50 Z\" Fill=\"#FF" + std::to_string(1000 + (i * p) % 9000) + "\"/>";
    }
    markup.push_back("<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" Width=\"816\" Height=\"1056\" "
                     "xml:lang=\"en\">" + paths + "</FixedPage>");
  }
  ZipEntries entries = OneDocumentPackage(std::move(markup),
                                          "<Default Extension=\"ttf\" ContentType=\"application/vnd.ms-opentype\"/>"
                                          "<Default Extension=\"png\" ContentType=\"image/png\"/>"
                                          "<Default Extension=\"xml\" "
                                          "ContentType=\"application/vnd.ms-printing.printticket+xml\"/>");
  entries.emplace_back("Resources/Shared.ttf", PatternBytes(fontBytes, 7));
  for (unsigned p = 1; p <= pages; ++p) {
    const std::string n = std::to_string(p);
    entries.emplace_back("Documents/1/Pages/_rels/" + n + ".fpage.rels",
                         Rels({{kResourceRel, "/Resources/Shared.ttf"},
                               {kResourceRel, "/Resources/Image" + n + ".png"},
                               {kTicketRel, "/Documents/1/Metadata/Page" + n + "_PT.xml"}}));
    entries.emplace_back("Resources/Image" + n + ".png", PatternBytes(imageBytes + p * 7, p));
    entries.emplace_back("Documents/1/Metadata/Page" + n + "_PT.xml", Ticket("page " + n));
  }
  return entries;
}

// Two pages in one document: page 1 with a font, an image and its own ticket,
// page 2 stored in two interleaved pieces; a job ticket on the sequence.
inline ZipEntries MinimalXps() {
  return {
      {"[Content_Types].xml",
       "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
       "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
       "<Default Extension=\"FDSEQ\" ContentType=\"application/vnd.ms-package.xps-fixeddocumentsequence+xml\"/>"
       "<Default Extension=\"fdoc\" ContentType=\"application/vnd.ms-package.xps-fixeddocument+xml\"/>"
       "<Default Extension=\"fpage\" ContentType=\"application/vnd.ms-package.xps-fixedpage+xml\"/>"
       "<Default Extension=\"odttf\" ContentType=\"application/vnd.ms-package.obfuscated-opentype\"/>"
       "<Default Extension=\"png\" ContentType=\"image/png\"/>"
       "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
       "<Override PartName=\"/Metadata/Job_PT.xml\" ContentType=\"application/vnd.ms-printing.printticket+xml\"/>"
       "<Override PartName=\"/Documents/1/Metadata/Page1_PT.xml\" "
       "ContentType=\"application/vnd.ms-printing.printticket+xml\"/>"
       "</Types>"},
      {"_rels/.rels", Rels({{kStartPartRel, "/FixedDocumentSequence.fdseq"}})},
      {"FixedDocumentSequence.fdseq",
       "<FixedDocumentSequence xmlns=\"http://schemas.microsoft.com/xps/2005/06\">"
       "<DocumentReference Source=\"Documents/1/FixedDocument.fdoc\"/></FixedDocumentSequence>"},
      {"_rels/FixedDocumentSequence.fdseq.rels", Rels({{kTicketRel, "Metadata/Job_PT.xml"}})},
      {"Metadata/Job_PT.xml", Ticket("job")},
      {"Documents/1/FixedDocument.fdoc",
       "<FixedDocument xmlns=\"http://schemas.microsoft.com/xps/2005/06\">"
       "<PageContent Source=\"Pages/1.fpage\"/><PageContent Source=\"Pages/2.fpage\"/></FixedDocument>"},
      {"Documents/1/Pages/1.fpage", PageMarkup(816, 1056, "#FF0000")},
      {"Documents/1/Pages/_rels/1.fpage.rels",
       Rels({{kResourceRel, "../../../Resources/Font%20A.odttf"},
             {kResourceRel, "/Resources/Image.png"},
             {kTicketRel, "../Metadata/Page1_PT.xml"}})},
      {"Documents/1/Metadata/Page1_PT.xml", Ticket("page 1")},
      {"Resources/Font A.odttf", std::string("font bytes \0\1\2", 14)},
      {"Resources/Image.png", std::string("\x89PNG not really", 15)},
      {"Documents/1/Pages/2.fpage/[0].piece", PageMarkup(1056, 816, "#00FF00").substr(0, 40)},
      {"Documents/1/Pages/2.fpage/[1].last.piece", PageMarkup(1056, 816, "#00FF00").substr(40)},
  };
}

inline void Replace(ZipEntries& entries, const std::string& name, const std::string& bytes) {
  for (auto& e : entries) {
    if (e.first == name) {
      e.second = bytes;
      return;
    }
  }
  entries.emplace_back(name, bytes);
}

inline void Remove(ZipEntries& entries, const std::string& name) {
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (it->first == name) {
      entries.erase(it);
      return;
    }
  }
}

// Writes the entries as a zip; stored (not compressed) when store is set.
inline void WriteZip(const std::filesystem::path& path, const ZipEntries& entries, bool store = false) {
  int error = 0;
  zip_t* zip = zip_open(path.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!zip) throw std::runtime_error("cannot create " + path.string());
  for (const auto& [name, bytes] : entries) {
    zip_source_t* source = zip_source_buffer(zip, bytes.data(), bytes.size(), 0);
    const zip_int64_t index = zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(source);
      zip_discard(zip);
      throw std::runtime_error("cannot add " + name);
    }
    zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 1);
  }
  if (zip_close(zip) != 0) throw std::runtime_error("cannot write " + path.string());
}

// Makes the local and central headers of a zip entry declare size bytes (both
// the compressed and the real size, as a stored entry has).
inline void PatchDeclaredSize(const std::filesystem::path& path, const std::string& name, std::uint32_t size) {
  std::ifstream in(path, std::ios::binary);
  std::string zip((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  auto u16 = [&](std::size_t at) { return static_cast<std::size_t>(static_cast<unsigned char>(zip[at]) | static_cast<unsigned char>(zip[at + 1]) << 8); };
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) zip[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
  };
  int patched = 0;
  for (std::size_t at = 0; at + 46 < zip.size(); ++at) {
    if (zip.compare(at, 4, "PK\3\4") == 0 && zip.compare(at + 30, name.size(), name) == 0 && u16(at + 26) == name.size()) {
      put32(at + 18, size);
      put32(at + 22, size);
      ++patched;
    } else if (zip.compare(at, 4, "PK\1\2") == 0 && zip.compare(at + 46, name.size(), name) == 0 &&
               u16(at + 28) == name.size()) {
      put32(at + 20, size);
      put32(at + 24, size);
      ++patched;
    }
  }
  if (patched != 2) throw std::runtime_error("entry " + name + " not found in " + path.string());
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(zip.data(), static_cast<std::streamsize>(zip.size()));
}

// A TrueType font the system has, or empty.
inline std::filesystem::path SystemTrueTypeFont() {
  const std::filesystem::path preferred = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  std::error_code ec;
  if (std::filesystem::is_regular_file(preferred, ec)) return preferred;
  for (auto it = std::filesystem::recursive_directory_iterator("/usr/share/fonts", ec); !ec && it != std::filesystem::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->path().extension() == ".ttf" && std::filesystem::is_regular_file(it->path(), ec)) return it->path();
  }
  return {};
}

// Two pages in Documents/1/Pages whose font and image are in
// Documents/1/Resources, named relative to the pages; the text holds & and <.
inline ZipEntries RelativeReferencePackage(const std::string& font, const std::string& png) {
  const std::string types =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><Types "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"fdseq\" ContentType=\"application/vnd.ms-package.xps-fixeddocumentsequence+xml\"/>"
      "<Default Extension=\"fdoc\" ContentType=\"application/vnd.ms-package.xps-fixeddocument+xml\"/>"
      "<Default Extension=\"fpage\" ContentType=\"application/vnd.ms-package.xps-fixedpage+xml\"/>"
      "<Default Extension=\"ttf\" ContentType=\"application/vnd.ms-opentype\"/>"
      "<Default Extension=\"png\" ContentType=\"image/png\"/></Types>";
  ZipEntries entries{
      {"[Content_Types].xml", types},
      {"_rels/.rels", Rels({{kStartPartRel, "/FixedDocumentSequence.fdseq"}})},
      {"FixedDocumentSequence.fdseq",
       "<FixedDocumentSequence xmlns=\"http://schemas.microsoft.com/xps/2005/06\"><DocumentReference "
       "Source=\"Documents/1/FixedDocument.fdoc\"/></FixedDocumentSequence>"},
      {"Documents/1/FixedDocument.fdoc",
       "<FixedDocument xmlns=\"http://schemas.microsoft.com/xps/2005/06\"><PageContent Source=\"Pages/1.fpage\"/>"
       "<PageContent Source=\"Pages/2.fpage\"/></FixedDocument>"},
      {"Documents/1/Resources/Fonts/face.ttf", font},
      {"Documents/1/Resources/Images/mark.png", png},
  };
  for (int page = 1; page <= 2; ++page) {
    const std::string n = std::to_string(page);
    // The picture sits on the left of page 1 and on the right of page 2.
    const std::string left = page == 1 ? "60" : "420";
    entries.push_back(
        {"Documents/1/Pages/" + n + ".fpage",
         "<FixedPage Width=\"816\" Height=\"1056\" xmlns=\"http://schemas.microsoft.com/xps/2005/06\" "
         "xml:lang=\"en-US\"><Glyphs FontUri=\"../Resources/Fonts/face.ttf\" FontRenderingEmSize=\"120\" "
         "OriginX=\"60\" OriginY=\"220\" UnicodeString=\"&amp;&lt;" + n + "&amp;\" Fill=\"#FF000000\"/>"
         "<Path Data=\"M " + left + ",400 l 320,0 0,480 -320,0 Z\"><Path.Fill><ImageBrush "
         "ImageSource=\"../Resources/Images/mark.png\" Viewbox=\"0,0,8,8\" ViewboxUnits=\"Absolute\" "
         "Viewport=\"" + left + ",400,320,480\" ViewportUnits=\"Absolute\"/></Path.Fill></Path></FixedPage>"});
    entries.push_back({"Documents/1/Pages/_rels/" + n + ".fpage.rels",
                       Rels({{kResourceRel, "../Resources/Fonts/face.ttf"},
                             {kResourceRel, "../Resources/Images/mark.png"}})});
  }
  return entries;
}

}  // namespace testsupport
