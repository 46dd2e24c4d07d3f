#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "msxml_test_util.h"
#include "support/FakeStreams.h"

using namespace msxmltest;

namespace {

using testsupport::StringStream;

struct ParseFailure {
  HRESULT result;
  LONG code;
  LONG line;
  LONG linepos;
  std::wstring reason;
  std::wstring srcText;
};

ParseFailure LoadFailing(IXMLDOMDocument2* doc, const wchar_t* xml) {
  VARIANT_BOOL ok = VARIANT_TRUE;
  ParseFailure f{};
  f.result = doc->loadXML(CComBSTR(xml), &ok);
  EXPECT_EQ(ok, VARIANT_FALSE);
  CComPtr<IXMLDOMParseError> error;
  EXPECT_EQ(doc->get_parseError(&error), S_OK);
  CComBSTR reason, src;
  error->get_errorCode(&f.code);
  error->get_line(&f.line);
  error->get_linepos(&f.linepos);
  error->get_reason(&reason);
  error->get_srcText(&src);
  f.reason = Str(reason);
  f.srcText = Str(src);
  return f;
}

TEST(DomLoad, AParseErrorGivesSFalseWithLineColumnReasonAndSource) {
  CComPtr<IXMLDOMDocument2> doc = Parse(L"<old/>");
  const ParseFailure f = LoadFailing(doc, L"<a>\n  <b></a>");
  EXPECT_EQ(f.result, S_FALSE);
  EXPECT_LT(f.code, 0);
  EXPECT_EQ(f.line, 2);
  EXPECT_GT(f.linepos, 0);
  EXPECT_FALSE(f.reason.empty());
  EXPECT_EQ(f.reason.substr(f.reason.size() - 2), L"\r\n");
  EXPECT_EQ(f.srcText, L"  <b></a>");
  // The failed load leaves an empty document.
  CComPtr<IXMLDOMElement> root;
  EXPECT_EQ(doc->get_documentElement(&root), S_FALSE);
  EXPECT_EQ(root.p, nullptr);
  // A good load clears the error.
  VARIANT_BOOL ok = VARIANT_FALSE;
  ASSERT_EQ(doc->loadXML(CComBSTR(L"<fine/>"), &ok), S_OK);
  CComPtr<IXMLDOMParseError> error;
  ASSERT_EQ(doc->get_parseError(&error), S_OK);
  LONG code = 1;
  ASSERT_EQ(error->get_errorCode(&code), S_OK);
  EXPECT_EQ(code, 0);
}

TEST(DomLoad, MalformedAndHostileDocumentsAreRefused) {
  const struct {
    const char* what;
    const wchar_t* xml;
    const wchar_t* reason;  // part of the reason, or null
  } cases[] = {
      {"empty", L"", nullptr},
      {"unclosed", L"<a>", nullptr},
      {"undeclared prefix", L"<p:a/>", nullptr},
      {"undeclared entity", L"<a>&x;</a>", nullptr},
      {"DTD", L"<!DOCTYPE a [<!ELEMENT a ANY>]><a/>", L"DTD is prohibited"},
      {"external entity", L"<!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><a>&x;</a>", L"DTD is prohibited"},
      {"external DTD", L"<!DOCTYPE a SYSTEM \"http://example.invalid/a.dtd\"><a/>", L"DTD is prohibited"},
      {"entity bomb",
       L"<!DOCTYPE l [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
       L"<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
       L"<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">]><l>&f;&f;&f;</l>",
       L"DTD is prohibited"},
  };
  for (const auto& c : cases) {
    CComPtr<IXMLDOMDocument2> doc = NewDocument();
    const ParseFailure f = LoadFailing(doc, c.xml);
    EXPECT_EQ(f.result, S_FALSE) << c.what;
    EXPECT_LT(f.code, 0) << c.what;
    if (c.reason) {
      EXPECT_TRUE(Contains(f.reason, c.reason)) << c.what << ": " << platform::ToUtf8(f.reason);
    }
    CComPtr<IXMLDOMElement> root;
    EXPECT_EQ(doc->get_documentElement(&root), S_FALSE) << c.what;
  }
}

TEST(DomLoad, ElementDepthIsLimited) {
  auto nested = [](int depth) {
    std::wstring xml;
    for (int i = 0; i < depth; ++i) xml += L"<e>";
    for (int i = 0; i < depth; ++i) xml += L"</e>";
    return xml;
  };
  CComPtr<IXMLDOMDocument2> doc = NewDocument();
  VARIANT_BOOL ok = VARIANT_FALSE;
  EXPECT_EQ(doc->loadXML(CComBSTR(nested(256).c_str()), &ok), S_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);
  EXPECT_EQ(LoadFailing(doc, nested(300).c_str()).result, S_FALSE);
}

TEST(DomLoad, LoadXmlIgnoresTheEncodingDeclaration) {
  CComPtr<IXMLDOMDocument2> doc = Parse(L"<?xml version=\"1.0\" encoding=\"UTF-16\"?><r>\u00e9\u4e2d</r>");
  EXPECT_EQ(Text(Root(doc)), L"\u00e9\u4e2d");
}

TEST(DomLoad, ReadsASequentialStreamInBlocksFromItsPosition) {
  std::string xml = "<r>";
  for (int i = 0; i < 5000; ++i) xml += "<item n=\"" + std::to_string(i) + "\"/>";
  xml += "</r>";
  StringStream stream(xml, 1000);
  CComPtr<IXMLDOMDocument2> doc = NewDocument();
  VARIANT_BOOL ok = VARIANT_FALSE;
  CComVariant source(static_cast<IUnknown*>(&stream));
  ASSERT_EQ(doc->load(source, &ok), S_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);
  EXPECT_GT(stream.Reads(), 50);
  CComPtr<IXMLDOMNodeList> items;
  ASSERT_EQ(Root(doc)->get_childNodes(&items), S_OK);
  LONG length = 0;
  ASSERT_EQ(items->get_length(&length), S_OK);
  EXPECT_EQ(length, 5000);
  source.Clear();
  EXPECT_EQ(stream.refs, 1);  // the document keeps no reference
}

TEST(DomLoad, AFailingStreamFailsTheLoadWithItsResult) {
  StringStream stream("<r><a/><b/></r>", 4, 2);
  CComPtr<IXMLDOMDocument2> doc = NewDocument();
  VARIANT_BOOL ok = VARIANT_TRUE;
  EXPECT_EQ(doc->load(CComVariant(static_cast<IUnknown*>(&stream)), &ok), E_ACCESSDENIED);
  EXPECT_EQ(ok, VARIANT_FALSE);
  EXPECT_EQ(doc->load(CComVariant(7), &ok), E_INVALIDARG);
}

// load, save and parse take an object by its IStream or else its ISequentialStream.
TEST(DomLoad, LoadSaveAndParseTakeEitherKindOfStream) {
  const std::string xml = "<r><a>x</a></r>";
  CComPtr<IStream> memory;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &memory), S_OK);
  ASSERT_EQ(memory->Write(xml.data(), static_cast<ULONG>(xml.size()), nullptr), S_OK);
  auto rewound = [&]() -> IUnknown* {
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    EXPECT_EQ(memory->Seek(zero, STREAM_SEEK_SET, nullptr), S_OK);
    return memory.p;
  };
  CComPtr<IXMLDOMDocument2> doc = NewDocument();
  VARIANT_BOOL ok = VARIANT_FALSE;
  ASSERT_EQ(doc->load(CComVariant(rewound()), &ok), S_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);
  StringStream sequential(xml);
  ASSERT_EQ(doc->load(CComVariant(static_cast<IUnknown*>(&sequential)), &ok), S_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);
  EXPECT_EQ(Xml(Root(doc)), L"<r><a>x</a></r>");

  ASSERT_EQ(doc->save(CComVariant(static_cast<IUnknown*>(&sequential))), S_OK);
  EXPECT_EQ(sequential.written, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r><a>x</a></r>\n");

  CComPtr<ISAXXMLReader> reader;
  ASSERT_EQ(CoCreateInstance(CLSID_SAXXMLReader60, nullptr, CLSCTX_ALL, IID_ISAXXMLReader,
                             reinterpret_cast<void**>(&reader)),
            S_OK);
  EXPECT_EQ(reader->parse(CComVariant(rewound())), S_OK);
  StringStream again(xml);
  EXPECT_EQ(reader->parse(CComVariant(static_cast<IUnknown*>(&again))), S_OK);

  // Neither kind of stream, or none at all.
  CComPtr<IXMLDOMElement> element = Root(doc);
  for (IUnknown* notAStream : {static_cast<IUnknown*>(element.p), static_cast<IUnknown*>(nullptr)}) {
    EXPECT_EQ(doc->load(CComVariant(notAStream), &ok), E_INVALIDARG);
    EXPECT_EQ(ok, VARIANT_FALSE);
    EXPECT_EQ(doc->save(CComVariant(notAStream)), E_INVALIDARG);
    EXPECT_EQ(reader->parse(CComVariant(notAStream)), E_INVALIDARG);
  }
  EXPECT_EQ(sequential.refs, 1);
  EXPECT_EQ(again.refs, 1);
}

TEST(DomLoad, LoadsAndSavesFiles) {
  char dir[] = "/tmp/msxmltestXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/t.xml";
  {
    std::ofstream f(path, std::ios::binary);
    f << "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r>\n  <a>x</a>\n</r>\n";
  }
  CComPtr<IXMLDOMDocument2> doc = NewDocument();
  VARIANT_BOOL ok = VARIANT_FALSE;
  ASSERT_EQ(doc->load(CComVariant(platform::FromUtf8(path).c_str()), &ok), S_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);
  EXPECT_EQ(Xml(Root(doc)), L"<r><a>x</a></r>");

  const std::string saved = std::string(dir) + "/saved.xml";
  ASSERT_EQ(doc->save(CComVariant(platform::FromUtf8(saved).c_str())), S_OK);
  std::ifstream in(saved, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r><a>x</a></r>\n");

  // A missing file and a network address.
  const struct {
    std::wstring source;
    LONG code;
  } failures[] = {
      {platform::FromUtf8(std::string(dir) + "/missing.xml"), static_cast<LONG>(0x800C0006u)},
      {L"http://127.0.0.1/ticket.xml", static_cast<LONG>(0x80070005u)},
  };
  for (const auto& f : failures) {
    ok = VARIANT_TRUE;
    EXPECT_EQ(doc->load(CComVariant(f.source.c_str()), &ok), S_FALSE);
    EXPECT_EQ(ok, VARIANT_FALSE);
    CComPtr<IXMLDOMParseError> error;
    ASSERT_EQ(doc->get_parseError(&error), S_OK);
    LONG code = 0;
    error->get_errorCode(&code);
    EXPECT_EQ(code, f.code);
    CComBSTR url;
    error->get_url(&url);
    EXPECT_EQ(Str(url), f.source);
  }
  std::remove(path.c_str());
  std::remove(saved.c_str());

  // A name that is not UTF-8 is loaded and saved under its own bytes.
  const std::string latin1 = std::string(dir) + "/caf\xE9.xml";
  std::ofstream(latin1, std::ios::binary) << "<r><a>y</a></r>";
  CComPtr<IXMLDOMDocument2> again = NewDocument();
  ok = VARIANT_FALSE;
  ASSERT_EQ(again->load(CComVariant(platform::FromFileSystemName(latin1).c_str()), &ok), S_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);
  EXPECT_EQ(Xml(Root(again)), L"<r><a>y</a></r>");
  const std::string latin1Saved = std::string(dir) + "/\xFFsaved.xml";
  ASSERT_EQ(again->save(CComVariant(platform::FromFileSystemName(latin1Saved).c_str())), S_OK);
  EXPECT_EQ(std::remove(latin1.c_str()), 0);
  EXPECT_EQ(std::remove(latin1Saved.c_str()), 0);
  rmdir(dir);
}

}  // namespace

namespace {

TEST(DomLoad, BytesThatDoNotFitTheDeclaredEncodingFailTheLoad) {
  const char* const bad[] = {
      "<?xml version=\"1.0\" encoding=\"UTF-7\"?><r a=\"\xc3\xdd\"/>",
      "<?xml version=\"1.0\" encoding=\"UTF-7\"?>\n<r>x\xff</r>",
      "<?xml version=\"1.0\" encoding=\"US-ASCII\"?><r>\xc3\xa9</r>",
  };
  for (const char* bytes : bad) {
    SCOPED_TRACE(bytes);
    CComPtr<IXMLDOMDocument2> doc = NewDocument();
    StringStream in(bytes);
    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_EQ(doc->load(CComVariant(static_cast<IUnknown*>(&in)), &ok), S_FALSE);
    EXPECT_EQ(ok, VARIANT_FALSE);
    CComPtr<IXMLDOMParseError> error;
    ASSERT_EQ(doc->get_parseError(&error), S_OK);
    LONG code = 0;
    ASSERT_EQ(error->get_errorCode(&code), S_OK);
    EXPECT_NE(code, 0);
    CComPtr<IXMLDOMNodeList> children;
    ASSERT_EQ(doc->get_childNodes(&children), S_OK);
    EXPECT_TRUE(Items(children).empty());  // nothing half-read is left

    CComPtr<ISAXXMLReader> reader;
    ASSERT_EQ(CoCreateInstance(CLSID_SAXXMLReader60, nullptr, CLSCTX_ALL, IID_ISAXXMLReader,
                               reinterpret_cast<void**>(&reader)),
              S_OK);
    StringStream again(bytes);
    EXPECT_TRUE(FAILED(reader->parse(CComVariant(static_cast<IUnknown*>(&again)))));
  }
  // Bytes in the encoding they declare load.
  CComPtr<IXMLDOMDocument2> doc = NewDocument();
  StringStream latin("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\xe9</r>");
  VARIANT_BOOL ok = VARIANT_FALSE;
  ASSERT_EQ(doc->load(CComVariant(static_cast<IUnknown*>(&latin)), &ok), S_OK);
  EXPECT_EQ(Text(Root(doc)), L"\u00e9");
}

}  // namespace

namespace {

// A load by path opens without blocking and reads only a regular file within
// the size limit (16 MiB): a FIFO without writer, a device, a folder and an
// oversized file each fail at once with S_FALSE and a parse error.
TEST(DomLoad, OnlyRegularFilesWithinTheSizeLimitAreRead) {
  char dir[] = "/tmp/msxmltestXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string folder = dir;
  const std::string fifo = folder + "/fifo.xml";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string large = folder + "/large.xml";
  {
    std::ofstream f(large, std::ios::binary);
    f << "<r>";
  }
  ASSERT_EQ(truncate(large.c_str(), (16 << 20) + 1), 0);  // sparse: nothing written
  const std::string limit = folder + "/limit.xml";
  {
    std::ofstream f(limit, std::ios::binary);
    f << "<r/>" << std::string((16 << 20) - 4, ' ');
  }
  const struct {
    const char* what;
    std::string path;
    LONG code;
  } cases[] = {
      {"a FIFO", fifo, static_cast<LONG>(0x80070005u)},
      {"a device", "/dev/zero", static_cast<LONG>(0x80070005u)},
      {"a folder", folder, static_cast<LONG>(0x80070005u)},
      {"over the size limit", large, static_cast<LONG>(0x800700DFu)},  // ERROR_FILE_TOO_LARGE
  };
  CComPtr<IXMLDOMDocument2> doc = NewDocument();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_EQ(doc->load(CComVariant(platform::FromUtf8(c.path).c_str()), &ok), S_FALSE);
    EXPECT_EQ(ok, VARIANT_FALSE);
    CComPtr<IXMLDOMParseError> error;
    ASSERT_EQ(doc->get_parseError(&error), S_OK);
    LONG code = 0;
    error->get_errorCode(&code);
    EXPECT_EQ(code, c.code);
  }
  // A file of exactly the limit is read.
  VARIANT_BOOL ok = VARIANT_FALSE;
  EXPECT_EQ(doc->load(CComVariant(platform::FromUtf8(limit).c_str()), &ok), S_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);
  std::remove(fifo.c_str());
  std::remove(large.c_str());
  std::remove(limit.c_str());
  rmdir(dir);
}

}  // namespace
