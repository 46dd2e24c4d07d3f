// XPS packages in the host: part names, the package reader (job order, tickets,
// resources, pieces, content types, damaged packages), the streamed writer,
// GetNewEmptyPart and the part objects, and the bounded part queue.
#include <gtest/gtest.h>
#include <zip.h>

#include <atomic>
#include <sstream>
#include <thread>

#include "host/files/FileStreams.h"
#include "host/core/HostError.h"
#include "host/package/PackageNames.h"
#include "host/pipeline/PartChannel.h"
#include "host/package/PartNames.h"
#include "host/package/XpsPackageInfo.h"
#include "host/package/XpsPackageReader.h"
#include "host/package/XpsPackageWriter.h"
#include "host/package/XpsParts.h"
#include "platform/utf8.h"
#include "support/FakeStreams.h"
#include "support/HostErrors.h"
#include "support/ScratchFolder.h"
#include "support/XpsFiles.h"
#include "support/XpsSummary.h"

namespace {

using namespace testsupport;
namespace fs = std::filesystem;

TEST(PartNames, ResolveAgainstTheSourcePart) {
  struct Case {
    const char* source;
    const char* target;
    const char* resolved;  // null: refused
  } cases[] = {
      {"/", "/FixedDocumentSequence.fdseq", "/FixedDocumentSequence.fdseq"},
      {"/", "Documents/1/FixedDocument.fdoc", "/Documents/1/FixedDocument.fdoc"},
      {"/Documents/1/FixedDocument.fdoc", "Pages/1.fpage", "/Documents/1/Pages/1.fpage"},
      {"/Documents/FixedDocument_1.fdoc", "../Pages/FixedPage_1.fpage", "/Pages/FixedPage_1.fpage"},
      {"/Documents/1/Pages/1.fpage", "./../../../Resources/a.odttf#frag", "/Resources/a.odttf"},
      {"/Documents/1/Pages/1.fpage", "../../../../etc/passwd", nullptr},
      {"/a.fpage", "file:///etc/passwd", nullptr},
      {"/a.fpage", "//server/share/x", nullptr},
      {"/a.fpage", "http://example.com/x.png", nullptr},
      {"/a.fpage", "", nullptr},
      {"/a.fpage", "folder/", nullptr},
      {"/a.fpage", "a\\b.png", nullptr},
  };
  for (const Case& c : cases) {
    if (c.resolved) {
      EXPECT_EQ(host::ResolvePartName(c.source, c.target), c.resolved) << c.target;
    } else {
      EXPECT_THROW(host::ResolvePartName(c.source, c.target), host::HostError) << c.target;
    }
  }
}

TEST(PartNames, CompareCaseInsensitivelyAfterPercentDecoding) {
  EXPECT_EQ(host::PartNameKey("/Resources/Font%20A.ODTTF"), host::PartNameKey("/resources/font a.odttf"));
  EXPECT_EQ(host::PartNameKey("/a%2Fb"), "/a/b");
  EXPECT_NE(host::PartNameKey("/a.fpage"), host::PartNameKey("/b.fpage"));
  EXPECT_EQ(host::PartNameKey("/100%"), "/100%");  // a stray percent sign stays
  EXPECT_EQ(host::RelationshipsPartName("/Documents/1/Pages/1.fpage"), "/Documents/1/Pages/_rels/1.fpage.rels");
  EXPECT_EQ(host::RelationshipsPartName("/"), "/_rels/.rels");
}

TEST(PartNames, ThePackagesOwnNamesAreReserved) {
  for (const char* name : {"/[Content_Types].xml", "/%5bcontent_types%5D.XML", "/_rels/.rels", "/_RELS/a.fpage.Rels",
                           "/Documents/1/Pages/_rels/1.fpage.rels", "/a/_rels/b%2Erels"}) {
    EXPECT_TRUE(host::IsReservedPartName(name)) << name;
  }
  for (const char* name : {"/[Content_Types].xml.bak", "/Content_Types.xml", "/x_rels/a.rels", "/_rels/a.rel",
                           "/_rels", "/_rels/a.rels/b.png", "/a.rels", "/Resources/_rels.png"}) {
    EXPECT_FALSE(host::IsReservedPartName(name)) << name;
  }
}

TEST(PartNames, AWriterClaimsEachNameOnceAndCountsSuffixesPerName) {
  host::PackageNames names;
  names.Claim("/Pages/1.fpage", "the page '/Pages/1.fpage'");
  const auto e = FailsWith([&] { names.Claim("/pages/1%2Efpage", "the resource '/pages/1%2Efpage'"); },
                           "twice: the page '/Pages/1.fpage' and the resource '/pages/1%2Efpage'", "a second claim");
  if (e) {
    EXPECT_EQ(e->Hresult(), HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS));
  }
  names.Claim("/Pages/1_3.fpage", "a page");
  EXPECT_EQ(names.Unique("/Pages/1.fpage"), "/Pages/1_2.fpage");  // not claimed: asked again, the same answer
  names.Claim("/Pages/1_2.fpage", "a page");
  EXPECT_EQ(names.Unique("/Pages/1.fpage"), "/Pages/1_4.fpage");  // 1_3 is taken
  EXPECT_EQ(names.Unique("/Pages/2.fpage", {host::PartNameKey("/Pages/2.fpage")}), "/Pages/2_2.fpage");
  names.Claim("/a.b/c", "a part without extension");
  EXPECT_EQ(names.Unique("/a.b/c"), "/a.b/c_2");  // the suffix goes at the end, not into the folder name
}

class XpsPackage : public ::testing::Test {
 protected:
  fs::path Write(const ZipEntries& entries, const std::string& name = "in.xps", bool store = false) {
    const fs::path path = m_folder.Path() / name;
    WriteZip(path, entries, store);
    return path;
  }
  ScratchFolder m_folder;
};

TEST_F(XpsPackage, ReaderGivesThePartsInJobOrderWithTicketsAndResources) {
  const JobSummary job = Summarise(Write(MinimalXps()).string());
  const std::vector<std::string> order = {"document", "sequence /FixedDocumentSequence.fdseq",
                                          "fixed document /Documents/1/FixedDocument.fdoc",
                                          "page /Documents/1/Pages/1.fpage", "page /Documents/1/Pages/2.fpage"};
  EXPECT_EQ(job.order, order);
  ASSERT_EQ(job.tickets.size(), 2u);
  ASSERT_EQ(job.tickets[0].size(), 1u);
  EXPECT_EQ(job.tickets[0][0].name, "/Metadata/Job_PT.xml");
  EXPECT_EQ(job.tickets[0][0].bytes, Ticket("job"));
  EXPECT_TRUE(job.tickets[1].empty());

  ASSERT_EQ(job.pages.size(), 2u);
  const PageSummary& first = job.pages[0];
  EXPECT_EQ(first.markup, PageMarkup(816, 1056, "#FF0000"));
  ASSERT_EQ(first.ticket.size(), 1u);
  EXPECT_EQ(first.ticket[0].name, "/Documents/1/Metadata/Page1_PT.xml");
  EXPECT_EQ(first.ticket[0].contentType, host::content_type::kPrintTicket);  // from the Override
  ASSERT_EQ(first.resources.size(), 2u);
  // The percent-encoded target finds the entry with the blank.
  EXPECT_EQ(first.resources[0].name, "/Resources/Font A.odttf");
  EXPECT_EQ(first.resources[0].contentType, host::content_type::kObfuscatedFont);
  EXPECT_EQ(first.resources[0].bytes, std::string("font bytes \0\1\2", 14));
  EXPECT_EQ(first.resources[1].contentType, "image/png");
  // The second page is joined from its interleaved pieces.
  EXPECT_EQ(job.pages[1].markup, PageMarkup(1056, 816, "#00FF00"));
  EXPECT_TRUE(job.pages[1].ticket.empty());
}

TEST_F(XpsPackage, PartsAnswerTheInterfacesOfTheirKind) {
  host::XpsPackageReader reader(Write(MinimalXps()).string());
  CComPtr<IUnknown> part;
  CComQIPtr<IFixedPage> page;
  while (!page && (part = reader.Next())) page = CComQIPtr<IFixedPage>(part.p);
  ASSERT_TRUE(page);
  CComPtr<IUnknown> font;
  ASSERT_EQ(page->GetPagePart(L"/resources/FONT%20a.odttf", &font), S_OK);
  CComQIPtr<IPartFont> asFont(font.p);
  ASSERT_TRUE(asFont);
  BSTR type = nullptr;
  EXpsFontOptions options = Font_Normal;
  ASSERT_EQ(asFont->GetFontProperties(&type, &options), S_OK);
  EXPECT_EQ(platform::ToUtf8(type), host::content_type::kObfuscatedFont);
  EXPECT_EQ(options, Font_Obfuscate);
  ::SysFreeString(type);
  EXPECT_TRUE(CComQIPtr<IPartBase>(font.p));
  EXPECT_FALSE(CComQIPtr<IPartImage>(font.p));

  CComPtr<IUnknown> missing;
  EXPECT_EQ(page->GetPagePart(L"/Resources/None.png", &missing), HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
  EXPECT_EQ(page->DeleteResource(L"/Resources/Image.png"), S_OK);
  EXPECT_EQ(page->DeleteResource(L"/Resources/Image.png"), HRESULT_FROM_WIN32(ERROR_NOT_FOUND));

  // A new ticket replaces the page's; a null one removes it.
  CComPtr<IPartPrintTicket> ticket;
  ASSERT_EQ(page->GetPrintTicket(&ticket), S_OK);
  EXPECT_EQ(page->SetPrintTicket(nullptr), S_OK);
  CComPtr<IPartPrintTicket> none;
  EXPECT_EQ(page->GetPrintTicket(&none), HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
  EXPECT_EQ(page->SetPrintTicket(ticket), S_OK);

  // GetWriteStream replaces the markup when its stream closes.
  CComPtr<IPrintWriteStream> stream;
  ASSERT_EQ(page->GetWriteStream(&stream), S_OK);
  ULONG written = 0;
  ASSERT_EQ(stream->WriteBytes("<FixedPage/>", 12, &written), S_OK);
  EXPECT_EQ(ReadPartBytes(page), PageMarkup(816, 1056, "#FF0000"));
  stream->Close();
  EXPECT_EQ(ReadPartBytes(page), "<FixedPage/>");
  EXPECT_EQ(stream->WriteBytes("x", 1, &written), E_UNEXPECTED);

  BSTR uri = nullptr;
  ASSERT_EQ(page->GetUri(&uri), S_OK);
  EXPECT_EQ(platform::ToUtf8(uri), "/Documents/1/Pages/1.fpage");
  ::SysFreeString(uri);
}

// Reads every part of a package as a filter would; throws what the reader throws.
void ReadWholePackage(const fs::path& path, std::string* damage) {
  host::XpsPackageReader reader(path.string());
  reader.OnDamage([damage](HRESULT, const std::string& message) { *damage = message; });
  for (CComPtr<IUnknown> part = reader.Next(); part; part = reader.Next()) {
    if (CComQIPtr<IFixedPage> page{part.p}) {
      ForEachResource(page, [](IUnknown* resource) { ReadPartBytes(resource); });
      ReadPartBytes(part);
    }
  }
}

TEST_F(XpsPackage, DamagedPackagesFailNamingThePart) {
  struct Case {
    const char* what;
    std::function<void(ZipEntries&)> damage;
    const char* message;  // a piece of the error
  } cases[] = {
      {"no start part relationship", [](ZipEntries& e) { Replace(e, "_rels/.rels", Rels({})); },
       "names no fixed document sequence in '/_rels/.rels'"},
      {"start part missing", [](ZipEntries& e) { Remove(e, "FixedDocumentSequence.fdseq"); },
       "'/FixedDocumentSequence.fdseq' is missing"},
      {"document missing", [](ZipEntries& e) { Remove(e, "Documents/1/FixedDocument.fdoc"); },
       "'/Documents/1/FixedDocument.fdoc'"},
      {"page missing", [](ZipEntries& e) { Remove(e, "Documents/1/Pages/1.fpage"); },
       "'/Documents/1/Pages/1.fpage' is missing"},
      {"resource missing", [](ZipEntries& e) { Remove(e, "Resources/Image.png"); },
       "'/Resources/Image.png' of the page '/Documents/1/Pages/1.fpage' is missing"},
      {"ticket missing", [](ZipEntries& e) { Remove(e, "Metadata/Job_PT.xml"); }, "'/Metadata/Job_PT.xml' is missing"},
      {"target climbs out",
       [](ZipEntries& e) { Replace(e, "Documents/1/Pages/_rels/1.fpage.rels", Rels({{kResourceRel, "../../../../../etc/passwd"}})); },
       "'../../../../../etc/passwd' escapes the package"},
      {"target outside",
       [](ZipEntries& e) { Replace(e, "Documents/1/Pages/_rels/1.fpage.rels", Rels({{kResourceRel, "file:///etc/passwd"}})); },
       "'file:///etc/passwd' points outside the package"},
      {"page outside", [](ZipEntries& e) {
         Replace(e, "Documents/1/FixedDocument.fdoc",
                 "<FixedDocument xmlns=\"http://schemas.microsoft.com/xps/2005/06\"><PageContent Source=\"/../../etc/hosts\"/></FixedDocument>");
       }, "escapes the package"},
      {"page without a source", [](ZipEntries& e) {
         Replace(e, "Documents/1/FixedDocument.fdoc",
                 "<FixedDocument xmlns=\"http://schemas.microsoft.com/xps/2005/06\"><PageContent/></FixedDocument>");
       }, "in '/Documents/1/FixedDocument.fdoc', the part name '' is empty"},
      {"entry climbs out", [](ZipEntries& e) { Replace(e, "../evil.fpage", "x"); }, "'../evil.fpage' has a name that escapes"},
      {"entry absolute", [](ZipEntries& e) { Replace(e, "/etc/evil.fpage", "x"); }, "'/etc/evil.fpage' has a name that escapes"},
      {"sequence not XML", [](ZipEntries& e) { Replace(e, "FixedDocumentSequence.fdseq", "<FixedDocumentSequence"); },
       "'/FixedDocumentSequence.fdseq' is not well-formed XML"},
      {"document not XML", [](ZipEntries& e) { Replace(e, "Documents/1/FixedDocument.fdoc", "not xml"); },
       "'/Documents/1/FixedDocument.fdoc' is not well-formed XML"},
      {"relationships not XML", [](ZipEntries& e) { Replace(e, "Documents/1/Pages/_rels/1.fpage.rels", "<Relationships><"); },
       "'/Documents/1/Pages/_rels/1.fpage.rels' is not well-formed XML"},
      {"content types not XML", [](ZipEntries& e) { Replace(e, "[Content_Types].xml", "&"); },
       "'/[Content_Types].xml' is not well-formed XML"},
      {"content types missing", [](ZipEntries& e) { Remove(e, "[Content_Types].xml"); }, "'/[Content_Types].xml'"},
      {"DTD in the sequence", [](ZipEntries& e) {
         Replace(e, "FixedDocumentSequence.fdseq",
                 "<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><FixedDocumentSequence>&e;</FixedDocumentSequence>");
       }, "'/FixedDocumentSequence.fdseq'"},
      {"sequence of the wrong kind", [](ZipEntries& e) { Replace(e, "FixedDocumentSequence.fdseq", "<FixedPage/>"); },
       "'/FixedDocumentSequence.fdseq' is not a fixed document sequence"},
      {"first piece missing", [](ZipEntries& e) { Remove(e, "Documents/1/Pages/2.fpage/[0].piece"); },
       "'/Documents/1/Pages/2.fpage' is missing pieces"},
      {"last piece missing", [](ZipEntries& e) { Remove(e, "Documents/1/Pages/2.fpage/[1].last.piece"); },
       "'/Documents/1/Pages/2.fpage' has no last piece"},
      {"resource named the content types",
       [](ZipEntries& e) { Replace(e, "Documents/1/Pages/_rels/1.fpage.rels", Rels({{kResourceRel, "/%5BContent_Types%5D.xml"}})); },
       "'/[Content_Types].xml' has a name that the package keeps for its own structure"},
      {"resource named the package relationships",
       [](ZipEntries& e) { Replace(e, "Documents/1/Pages/_rels/1.fpage.rels", Rels({{kResourceRel, "/_rels/.rels"}})); },
       "'/_rels/.rels' has a name that the package keeps"},
      {"ticket named a relationships part",
       [](ZipEntries& e) { Replace(e, "Documents/1/Pages/_rels/1.fpage.rels", Rels({{kTicketRel, "_rels/1.fpage.rels"}})); },
       "the PrintTicket '/Documents/1/Pages/_rels/1.fpage.rels' has a name that the package keeps"},
      {"page named the package relationships", [](ZipEntries& e) {
         Replace(e, "Documents/1/FixedDocument.fdoc",
                 "<FixedDocument xmlns=\"http://schemas.microsoft.com/xps/2005/06\"><PageContent Source=\"/_RELS/.rels\"/></FixedDocument>");
       }, "the fixed page '/_rels/.rels' has a name that the package keeps"},
      {"page named the content types", [](ZipEntries& e) {
         Replace(e, "Documents/1/FixedDocument.fdoc",
                 "<FixedDocument xmlns=\"http://schemas.microsoft.com/xps/2005/06\"><PageContent Source=\"../../[Content_Types].xml\"/></FixedDocument>");
       }, "the fixed page '/[Content_Types].xml' has a name that the package keeps"},
      {"page that is the sequence", [](ZipEntries& e) {
         Replace(e, "Documents/1/FixedDocument.fdoc",
                 "<FixedDocument xmlns=\"http://schemas.microsoft.com/xps/2005/06\"><PageContent Source=\"/FixedDocumentSequence.fdseq\"/></FixedDocument>");
       }, "the part '/FixedDocumentSequence.fdseq' that a page of '/Documents/1/FixedDocument.fdoc' names is not a fixed page "
          "(content type application/vnd.ms-package.xps-fixeddocumentsequence+xml)"},
      {"page that is its own document", [](ZipEntries& e) {
         Replace(e, "Documents/1/FixedDocument.fdoc",
                 "<FixedDocument xmlns=\"http://schemas.microsoft.com/xps/2005/06\"><PageContent Source=\"FixedDocument.fdoc\"/></FixedDocument>");
       }, "'/Documents/1/FixedDocument.fdoc' that a page of '/Documents/1/FixedDocument.fdoc' names is not a fixed page"},
      {"page that is an image", [](ZipEntries& e) {
         Replace(e, "Documents/1/FixedDocument.fdoc",
                 "<FixedDocument xmlns=\"http://schemas.microsoft.com/xps/2005/06\"><PageContent Source=\"/Resources/Image.png\"/></FixedDocument>");
       }, "'/Resources/Image.png' that a page of '/Documents/1/FixedDocument.fdoc' names is not a fixed page (content type image/png)"},
      {"page whose content type says otherwise", [](ZipEntries& e) {
         std::string types = e[0].second;
         types.insert(types.find("</Types>"), "<Override PartName=\"/Documents/1/Pages/1.fpage\" ContentType=\"application/xml\"/>");
         Replace(e, "[Content_Types].xml", types);
       }, "'/Documents/1/Pages/1.fpage' that a page of '/Documents/1/FixedDocument.fdoc' names is not a fixed page (content type application/xml)"},
      {"zip bomb", [](ZipEntries& e) { Replace(e, "Resources/Image.png", std::string(40u << 20, '\0')); },
       "'Resources/Image.png' claims to expand"},
      {"zip bomb of small entries", [](ZipEntries& e) {
         for (int i = 0; i < 20; ++i) Replace(e, "Resources/Filler" + std::to_string(i) + ".bin", std::string(1u << 20, '\0'));
       }, "the package claims to expand"},
  };
  for (const Case& c : cases) {
    ZipEntries entries = MinimalXps();
    c.damage(entries);
    const fs::path path = Write(entries);
    std::string damage;
    const auto e = FailsWith([&] { ReadWholePackage(path, &damage); }, c.message, c.what);
    if (e) {
      EXPECT_EQ(e->Hresult(), HRESULT_FROM_WIN32(ERROR_INVALID_DATA)) << c.what;
    }
  }
}

TEST_F(XpsPackage, NotAZipFails) {
  const fs::path path = m_folder.Write("in.xps", "this is not a zip file at all");
  FailsWith([&] { host::XpsPackageReader reader(path.string()); }, "not a readable XPS package", "not a zip");
}

TEST_F(XpsPackage, AnEntryThatLiesAboutItsSizeIsDamage) {
  // Smaller than it is: the read fails naming the part. Larger: the zip's
  // consistency check refuses the whole package when it opens.
  const std::pair<std::uint32_t, const char*> cases[] = {{5u, "the part '/Resources/Image.png' is damaged"},
                                                         {15000u, "not a readable XPS package"}};
  for (const auto& [lie, message] : cases) {
    const fs::path path = Write(MinimalXps(), "lie.xps", true);
    PatchDeclaredSize(path, "Resources/Image.png", lie);
    std::string damage;
    bool failed = false;
    try {
      ReadWholePackage(path, &damage);
    } catch (const std::exception& e) {
      failed = true;
      if (damage.empty()) damage = e.what();
    }
    EXPECT_TRUE(failed) << lie;
    EXPECT_NE(damage.find(message), std::string::npos) << lie << ": " << damage;
  }
}

// A consumer that writes a package into a file.
struct PackageOut {
  PackageOut(const fs::path& path) : job(std::make_shared<host::JobControl>()) {
    file = host::MakeCom<host::FileWriteStream>(path.string(), job);
    consumer = host::MakeCom<host::PackageConsumer>(file.p, job).p;
  }
  std::shared_ptr<host::JobControl> job;
  CComPtr<host::FileWriteStream> file;
  CComPtr<host::ConsumerBase> consumer;
};

void SendAll(const fs::path& input, IXpsDocumentConsumer* consumer) {
  host::XpsPackageReader reader(input.string());
  for (CComPtr<IUnknown> part = reader.Next(); part; part = reader.Next()) {
    HRESULT hr = E_FAIL;
    if (CComQIPtr<IXpsDocument> d{part.p}) {
      hr = consumer->SendXpsDocument(d);
    } else if (CComQIPtr<IFixedDocumentSequence> s{part.p}) {
      hr = consumer->SendFixedDocumentSequence(s);
    } else if (CComQIPtr<IFixedDocument> f{part.p}) {
      hr = consumer->SendFixedDocument(f);
    } else if (CComQIPtr<IFixedPage> p{part.p}) {
      hr = consumer->SendFixedPage(p);
    }
    ASSERT_EQ(hr, S_OK);
  }
}

TEST_F(XpsPackage, OpenXpsStartPartAndAThumbnailAreRead) {
  ZipEntries entries = MinimalXps();
  Replace(entries, "_rels/.rels",
          Rels({{"http://schemas.openxmlformats.org/package/2006/relationships/metadata/thumbnail", "/Thumb.png"},
                {"http://schemas.openxps.org/oxps/v1.0/fixedrepresentation", "/FixedDocumentSequence.fdseq"}}));
  Replace(entries, "Thumb.png", "thumbnail");
  const fs::path in = Write(entries);
  host::XpsPackageReader reader(in.string());
  EXPECT_EQ(reader.SequenceName(), "/FixedDocumentSequence.fdseq");
  CComQIPtr<IXpsDocument> document(reader.Next().p);
  ASSERT_TRUE(document);
  CComPtr<IPartThumbnail> thumbnail;
  ASSERT_EQ(document->GetThumbnail(&thumbnail), S_OK);
  EXPECT_EQ(host::PartNameOf(thumbnail), "/Thumb.png");
  EXPECT_EQ(host::ContentTypeOf(thumbnail), "image/png");
  EXPECT_EQ(ReadPartBytes(thumbnail), "thumbnail");

  // The thumbnail goes into the written package with its relationship.
  const fs::path out = m_folder.Path() / "out.xps";
  {
    PackageOut writer(out);
    SendAll(in, writer.consumer);
    ASSERT_EQ(writer.consumer->CloseSender(), S_OK);
  }
  host::XpsPackageReader written(out.string());
  CComQIPtr<IXpsDocument> again(written.Next().p);
  CComPtr<IPartThumbnail> copied;
  ASSERT_EQ(again->GetThumbnail(&copied), S_OK);
  EXPECT_EQ(ReadPartBytes(copied), "thumbnail");
  EXPECT_EQ(Summarise(out.string()), Summarise(in.string()));
}

TEST_F(XpsPackage, WriterRoundTripKeepsPagesResourcesAndTickets) {
  const fs::path in = Write(MinimalXps());
  const fs::path out = m_folder.Path() / "out.xps";
  {
    PackageOut writer(out);
    SendAll(in, writer.consumer);
    EXPECT_EQ(writer.consumer->CloseSender(), S_OK);
    EXPECT_EQ(writer.consumer->CloseSender(), S_OK);  // again: nothing changes
    EXPECT_TRUE(writer.file->IsClosed());
    EXPECT_EQ(writer.file->Status(), S_OK);
    CComPtr<IFixedPage> late = host::MakeFixedPagePart("/late.fpage", host::MemoryContent({}), nullptr, {});
    EXPECT_EQ(writer.consumer->SendFixedPage(late), E_UNEXPECTED);
  }
  EXPECT_EQ(Summarise(out.string()), Summarise(in.string()));

  // Every entry is deflated, and each resource is there once.
  int error = 0;
  zip_t* zip = zip_open(out.string().c_str(), ZIP_RDONLY, &error);
  ASSERT_TRUE(zip);
  for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &st);
    EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE) << st.name;
  }
  EXPECT_EQ(zip_name_locate(zip, "Resources/Font A.odttf", 0) >= 0, true);
  zip_discard(zip);
}

TEST_F(XpsPackage, AFailingOutputFailsTheSendAndNamesThePart) {
  host::XpsPackageReader reader(Write(MinimalXps()).string());
  FakeWriteStream out;
  out.failAtCall = 2;
  auto job = std::make_shared<host::JobControl>();
  CComPtr<host::ConsumerBase> consumer(host::MakeCom<host::PackageConsumer>(&out, job).p);
  HRESULT failed = S_OK;
  for (CComPtr<IUnknown> part = reader.Next(); part && SUCCEEDED(failed); part = reader.Next()) {
    if (CComQIPtr<IFixedPage> page{part.p}) failed = consumer->SendFixedPage(page);
  }
  EXPECT_EQ(failed, E_FAIL);
  EXPECT_NE(job->Message().find("'/Documents/1/Pages/"), std::string::npos) << job->Message();
  EXPECT_TRUE(job->IsCancelled());
  EXPECT_EQ(consumer->CloseSender(), E_FAIL);
  EXPECT_TRUE(out.closed);
}

TEST_F(XpsPackage, SharedResourcesAreWrittenOnceAndPageNamesStayUnique) {
  const fs::path in = Write(MinimalXps());
  const fs::path out = m_folder.Path() / "out.xps";
  {
    PackageOut writer(out);
    SendAll(in, writer.consumer);
    SendAll(in, writer.consumer);  // the same pages and resources again
    ASSERT_EQ(writer.consumer->CloseSender(), S_OK);
  }
  int error = 0;
  zip_t* zip = zip_open(out.string().c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  ASSERT_TRUE(zip) << error;  // no duplicate entry names
  EXPECT_GE(zip_name_locate(zip, "Documents/1/Pages/1_2.fpage", 0), 0);
  EXPECT_GE(zip_name_locate(zip, "Documents/1/FixedDocument_2.fdoc", 0), 0);
  zip_discard(zip);
  const JobSummary job = Summarise(out.string());
  ASSERT_EQ(job.pages.size(), 4u);
  EXPECT_EQ(job.pages[2].resources, job.pages[0].resources);
  EXPECT_EQ(job.pages[3].markup, job.pages[1].markup);
}

std::shared_ptr<host::PartContent> Content(const std::string& bytes) {
  return host::MemoryContent(std::vector<BYTE>(bytes.begin(), bytes.end()));
}

CComPtr<IFixedPage> NewPage(const std::string& name, const std::vector<CComPtr<IUnknown>>& resources = {},
                            IPartPrintTicket* ticket = nullptr) {
  return host::MakeFixedPagePart(name, Content(PageMarkup(100, 100, "#000000")), ticket, resources);
}

CComPtr<IUnknown> NewImage(const std::string& name, const std::string& bytes) {
  return host::MakeResourcePart(name, "image/png", Content(bytes));
}

// Sends the pages in one document; gives the first failure (S_OK when none) and the job's message.
std::pair<HRESULT, std::string> SendPages(const fs::path& out, const std::vector<CComPtr<IFixedPage>>& pages) {
  PackageOut writer(out);
  HRESULT hr = S_OK;
  for (const auto& page : pages) {
    if (SUCCEEDED(hr)) hr = writer.consumer->SendFixedPage(page);
  }
  const HRESULT closed = writer.consumer->CloseSender();
  if (SUCCEEDED(hr)) hr = closed;
  return {hr, writer.job->Message()};
}

TEST_F(XpsPackage, WriterRefusesPartsUnderTheNamesOfThePackagesOwnParts) {
  struct Case {
    const char* what;
    CComPtr<IFixedPage> page;
    const char* message;
  } cases[] = {
      {"page named the content types", NewPage("/[Content_Types].xml"), "the page '/[Content_Types].xml' has a name that the package keeps"},
      {"page named the package relationships", NewPage("/_rels/.rels"), "the page '/_rels/.rels' has a name"},
      {"resource named a page's relationships",
       NewPage("/a.fpage", {NewImage("/_rels/a.fpage.rels", "image")}),
       "the resource '/_rels/a.fpage.rels' of the page '/a.fpage' has a name that the package keeps"},
      {"ticket named the content types",
       NewPage("/a.fpage", {}, host::MakePrintTicketPart("/%5Bcontent_types%5D.xml", Content(Ticket("t")))),
       "the PrintTicket '/%5Bcontent_types%5D.xml' of '/a.fpage' has a name that the package keeps"},
  };
  for (const Case& c : cases) {
    const auto [hr, message] = SendPages(m_folder.Path() / "out.xps", {c.page});
    EXPECT_EQ(hr, HRESULT_FROM_WIN32(ERROR_INVALID_DATA)) << c.what;
    EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
  }
}

TEST_F(XpsPackage, WriterKeepsEveryPartWhenNamesMeet) {
  // A resource named like the document still to be written, a sheet named like
  // its own image, and two different tickets under one name: every part stays,
  // the writer's own markup, the sheet and the second ticket taking new names.
  const fs::path out = m_folder.Path() / "out.xps";
  CComPtr<IUnknown> docNamed = NewImage("/Documents/1/FixedDocument.fdoc", "image 1");
  CComPtr<IUnknown> sheetNamed = NewImage("/Generated/s_2.xaml", "image 2");
  CComPtr<IPartPrintTicket> ticketA = host::MakePrintTicketPart("/Metadata/PT.xml", Content(Ticket("a")));
  CComPtr<IPartPrintTicket> ticketB = host::MakePrintTicketPart("/Metadata/PT.xml", Content(Ticket("b")));
  const auto [hr, message] = SendPages(out, {NewPage("/Generated/s_1.xaml", {docNamed}, ticketA),
                                             NewPage("/Generated/s_2.xaml", {sheetNamed, docNamed}, ticketB)});
  ASSERT_EQ(hr, S_OK) << message;
  int error = 0;
  zip_t* zip = zip_open(out.string().c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  ASSERT_TRUE(zip) << error;
  zip_discard(zip);
  const JobSummary job = Summarise(out.string());
  const std::vector<std::string> order = {"document", "sequence /FixedDocumentSequence.fdseq",
                                          "fixed document /Documents/1/FixedDocument_2.fdoc",
                                          "page /Generated/s_1.xaml", "page /Generated/s_2_2.xaml"};
  EXPECT_EQ(job.order, order);
  ASSERT_EQ(job.pages.size(), 2u);
  ASSERT_EQ(job.pages[1].resources.size(), 2u);
  EXPECT_EQ(job.pages[1].resources[0].name, "/Generated/s_2.xaml");
  EXPECT_EQ(job.pages[1].resources[0].bytes, "image 2");
  EXPECT_EQ(job.pages[1].resources[1].bytes, "image 1");
  EXPECT_EQ(job.pages[0].resources, std::vector<PartSummary>{job.pages[1].resources[1]});
  ASSERT_EQ(job.pages[0].ticket.size(), 1u);
  ASSERT_EQ(job.pages[1].ticket.size(), 1u);
  EXPECT_EQ(job.pages[0].ticket[0].name, "/Metadata/PT.xml");
  EXPECT_EQ(job.pages[0].ticket[0].bytes, Ticket("a"));
  EXPECT_EQ(job.pages[1].ticket[0].name, "/Metadata/PT_2.xml");
  EXPECT_EQ(job.pages[1].ticket[0].bytes, Ticket("b"));
}

TEST_F(XpsPackage, DifferentResourcesUnderOneNameFailTheJobNamingBoth) {
  struct Case {
    const char* what;
    std::vector<CComPtr<IFixedPage>> pages;
    const char* first;
    const char* second;
  } cases[] = {
      {"two images", {NewPage("/a.fpage", {NewImage("/Resources/x.png", "one")}), NewPage("/b.fpage", {NewImage("/resources/X.png", "two")})},
       "the resource '/Resources/x.png' of the page '/a.fpage'", "the resource '/resources/X.png' of the page '/b.fpage'"},
      {"an image named like an earlier sheet",
       {NewPage("/Generated/s_2.xaml"), NewPage("/Generated/s_3.xaml", {NewImage("/Generated/s_2.xaml", "image")})},
       "the page '/Generated/s_2.xaml'", "the resource '/Generated/s_2.xaml' of the page '/Generated/s_3.xaml'"},
  };
  for (const Case& c : cases) {
    const auto [hr, message] = SendPages(m_folder.Path() / "out.xps", c.pages);
    EXPECT_EQ(hr, HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS)) << c.what;
    EXPECT_NE(message.find(c.first), std::string::npos) << c.what << ": " << message;
    EXPECT_NE(message.find(c.second), std::string::npos) << c.what << ": " << message;
  }
}

TEST_F(XpsPackage, OnePageSentManyTimesTakesTheNextFreeNames) {
  // 20,000 sends of one page once took minutes: each new name searched from "_2".
  const fs::path out = m_folder.Path() / "out.xps";
  std::vector<CComPtr<IFixedPage>> pages = {NewPage("/p_3.fpage")};
  CComPtr<IFixedPage> page = NewPage("/p.fpage");
  for (int i = 0; i < 20000; ++i) pages.push_back(page);
  const auto [hr, message] = SendPages(out, pages);
  ASSERT_EQ(hr, S_OK) << message;
  int error = 0;
  zip_t* zip = zip_open(out.string().c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  ASSERT_TRUE(zip) << error;
  EXPECT_EQ(zip_get_num_entries(zip, 0), 20001 + 4);  // the pages, a document, the sequence, relationships, types
  for (const char* name : {"p.fpage", "p_2.fpage", "p_3.fpage", "p_4.fpage", "p_20001.fpage"}) {
    EXPECT_GE(zip_name_locate(zip, name, 0), 0) << name;
  }
  EXPECT_LT(zip_name_locate(zip, "p_20002.fpage", 0), 0);
  zip_discard(zip);
}

TEST_F(XpsPackage, NewEmptyPartsKeepTheirNamesAndReachTheOutput) {
  const fs::path out = m_folder.Path() / "out.xps";
  PackageOut writer(out);
  struct Case {
    const wchar_t* given;
    const char* name;  // null: refused
  } cases[] = {
      {L"tessera__1.xaml", "/Generated/tessera__1.xaml"},
      {L"tessera__1.xaml", "/Generated/tessera__1_2.xaml"},
      {L"/Documents/1/Pages/new.fpage", "/Documents/1/Pages/new.fpage"},
      {L"Pages/a.fpage", "/Pages/a.fpage"},
      {L"../outside.fpage", nullptr},
      {L"http://example.com/x.fpage", nullptr},
  };
  for (const Case& c : cases) {
    CComPtr<IUnknown> part;
    CComPtr<IPrintWriteStream> stream;
    const HRESULT hr = writer.consumer->GetNewEmptyPart(c.given, IID_IFixedPage, reinterpret_cast<void**>(&part), &stream);
    if (!c.name) {
      EXPECT_EQ(hr, E_INVALIDARG) << platform::ToUtf8(c.given);
      EXPECT_FALSE(part);
      continue;
    }
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(host::PartNameOf(part), c.name);
  }
  CComPtr<IUnknown> unknownKind;
  CComPtr<IPrintWriteStream> unusedStream;
  EXPECT_EQ(writer.consumer->GetNewEmptyPart(L"x.bin", IID_IPrintReadStream, reinterpret_cast<void**>(&unknownKind),
                                             &unusedStream),
            E_NOINTERFACE);

  // A new document, then a sheet with a new font and ticket, with no sequence before them.
  CComPtr<IFixedDocument> newDocument;
  CComPtr<IPrintWriteStream> documentStream;
  ASSERT_EQ(writer.consumer->GetNewEmptyPart(L"/Documents/7/FixedDocument.fdoc", IID_IFixedDocument,
                                             reinterpret_cast<void**>(&newDocument), &documentStream),
            S_OK);
  documentStream->Close();
  ASSERT_EQ(writer.consumer->SendFixedDocument(newDocument), S_OK);
  CComPtr<IFixedPage> sheet;
  CComPtr<IPrintWriteStream> markup;
  ASSERT_EQ(writer.consumer->GetNewEmptyPart(L"sheet.xaml", IID_IFixedPage, reinterpret_cast<void**>(&sheet), &markup), S_OK);
  const std::string page = PageMarkup(100, 200, "#0000FF");
  ULONG written = 0;
  markup->WriteBytes(page.data(), static_cast<ULONG>(page.size()), &written);
  markup->Close();
  CComPtr<IPartFont> font;
  CComPtr<IPrintWriteStream> fontStream;
  ASSERT_EQ(writer.consumer->GetNewEmptyPart(L"/Resources/new.ttf", IID_IPartFont, reinterpret_cast<void**>(&font), &fontStream), S_OK);
  fontStream->WriteBytes("ttf", 3, &written);
  fontStream->Close();
  CComPtr<IPartPrintTicket> ticket;
  CComPtr<IPrintWriteStream> ticketStream;
  ASSERT_EQ(writer.consumer->GetNewEmptyPart(L"/Metadata/sheet_PT.xml", IID_IPartPrintTicket, reinterpret_cast<void**>(&ticket), &ticketStream), S_OK);
  const std::string ticketXml = Ticket("sheet");
  ticketStream->WriteBytes(ticketXml.data(), static_cast<ULONG>(ticketXml.size()), &written);
  ticketStream->Close();
  ASSERT_EQ(font->SetPartCompression(Compression_NotCompressed), S_OK);  // stored as it is
  ASSERT_EQ(sheet->SetPagePart(font), S_OK);
  ASSERT_EQ(sheet->SetPrintTicket(ticket), S_OK);
  ASSERT_EQ(writer.consumer->SendFixedPage(sheet), S_OK);
  ASSERT_EQ(writer.consumer->CloseSender(), S_OK);
  EXPECT_EQ(writer.consumer->GetNewEmptyPart(L"late.xaml", IID_IFixedPage, reinterpret_cast<void**>(&unknownKind), &unusedStream),
            E_UNEXPECTED);

  const JobSummary job = Summarise(out.string());
  const std::vector<std::string> order = {"document", "sequence /FixedDocumentSequence.fdseq",
                                          "fixed document /Documents/7/FixedDocument.fdoc", "page /Generated/sheet.xaml"};
  EXPECT_EQ(job.order, order);
  ASSERT_EQ(job.pages.size(), 1u);
  EXPECT_EQ(job.pages[0].markup, page);
  ASSERT_EQ(job.pages[0].resources.size(), 1u);
  EXPECT_EQ(job.pages[0].resources[0].name, "/Resources/new.ttf");
  EXPECT_EQ(job.pages[0].resources[0].contentType, host::content_type::kFont);
  EXPECT_EQ(job.pages[0].resources[0].bytes, "ttf");
  ASSERT_EQ(job.pages[0].ticket.size(), 1u);
  EXPECT_EQ(job.pages[0].ticket[0].bytes, ticketXml);
  int error = 0;
  zip_t* zip = zip_open(out.string().c_str(), ZIP_RDONLY, &error);
  ASSERT_TRUE(zip);
  zip_stat_t st;
  ASSERT_EQ(zip_stat(zip, "Resources/new.ttf", 0, &st), 0);
  EXPECT_EQ(st.comp_method, ZIP_CM_STORE);
  ASSERT_EQ(zip_stat(zip, "Generated/sheet.xaml", 0, &st), 0);
  EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE);
  zip_discard(zip);
}

TEST_F(XpsPackage, DescriptionListsDocumentsPagesTicketsAndResources) {
  std::ostringstream text;
  host::DescribePackage(Write(MinimalXps()).string(), text);
  EXPECT_EQ(text.str(),
            "sequence /FixedDocumentSequence.fdseq, ticket /Metadata/Job_PT.xml, 1 document\n"
            "document 1: /Documents/1/FixedDocument.fdoc, ticket none\n"
            "  page 1: /Documents/1/Pages/1.fpage, 816 x 1056 (215.9 x 279.4 mm), ticket /Documents/1/Metadata/Page1_PT.xml\n"
            "    font (obfuscated): /Resources/Font A.odttf\n"
            "    image (png): /Resources/Image.png\n"
            "  page 2: /Documents/1/Pages/2.fpage, 1056 x 816 (279.4 x 215.9 mm), ticket none\n"
            "1 document, 2 pages\n");
  ZipEntries broken = MinimalXps();
  Replace(broken, "Documents/1/Pages/1.fpage", "<FixedPage Width=");
  std::ostringstream ignored;
  EXPECT_THROW(host::DescribePackage(Write(broken, "broken.xps").string(), ignored), host::HostError);
}

TEST(PartChannel, AFullQueueHoldsTheProducerBack) {
  auto job = std::make_shared<host::JobControl>();
  auto channel = std::make_shared<host::PartChannel>(job, 2);
  std::atomic<int> pushed{0};
  std::thread producer([&] {
    for (int i = 0; i < 3; ++i) {
      CComPtr<IFixedPage> page = host::MakeFixedPagePart("/" + std::to_string(i) + ".fpage", host::MemoryContent({}), nullptr, {});
      EXPECT_EQ(channel->Push(page), S_OK);
      ++pushed;
    }
    channel->Close();
  });
  while (channel->Queued() < 2) std::this_thread::yield();
  EXPECT_LE(pushed.load(), 2);  // the third part waits for room
  std::vector<std::string> names;
  for (;;) {
    CComPtr<IUnknown> part;
    ASSERT_EQ(channel->Pop(&part), S_OK);
    if (!part) break;
    names.push_back(host::PartNameOf(part));
  }
  producer.join();
  EXPECT_EQ(names, (std::vector<std::string>{"/0.fpage", "/1.fpage", "/2.fpage"}));
  CComPtr<IFixedPage> late = host::MakeFixedPagePart("/late.fpage", host::MemoryContent({}), nullptr, {});
  EXPECT_EQ(channel->Push(late), E_UNEXPECTED);
}

TEST(PartChannel, CancellingTheJobWakesBothEnds) {
  auto job = std::make_shared<host::JobControl>();
  auto channel = std::make_shared<host::PartChannel>(job, 1);
  // A weak reference: the job holding the channel that holds the job would leak both.
  job->AddWaker([weak = std::weak_ptr<host::PartChannel>(channel)] {
    if (auto c = weak.lock()) c->Wake();
  });
  std::thread consumer([&] {
    CComPtr<IUnknown> part;
    EXPECT_EQ(channel->Pop(&part), E_ABORT);
  });
  job->Cancel(E_ABORT, "test");
  consumer.join();
  CComPtr<IFixedPage> page = host::MakeFixedPagePart("/a.fpage", host::MemoryContent({}), nullptr, {});
  EXPECT_EQ(channel->Push(page), E_ABORT);
}

}  // namespace
