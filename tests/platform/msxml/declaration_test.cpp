#include <gtest/gtest.h>

#include <string>

#include "msxml_test_util.h"
#include "support/FakeStreams.h"

using namespace msxmltest;

namespace {

using testsupport::StringStream;

std::string Saved(IXMLDOMDocument* doc) {
  StringStream out("");
  EXPECT_EQ(doc->save(CComVariant(static_cast<IUnknown*>(&out))), S_OK);
  return out.written;
}

CComPtr<IXMLDOMNode> Child(IXMLDOMNode* parent, LONG index) {
  CComPtr<IXMLDOMNodeList> children;
  EXPECT_EQ(parent->get_childNodes(&children), S_OK);
  CComPtr<IXMLDOMNode> child;
  EXPECT_EQ(children->get_item(index, &child), S_OK);
  return child;
}

LONG ChildCount(IXMLDOMNode* parent) {
  CComPtr<IXMLDOMNodeList> children;
  EXPECT_EQ(parent->get_childNodes(&children), S_OK);
  LONG n = -1;
  EXPECT_EQ(children->get_length(&n), S_OK);
  return n;
}

DOMNodeType TypeOf(IXMLDOMNode* n) {
  DOMNodeType type = NODE_INVALID;
  EXPECT_EQ(n->get_nodeType(&type), S_OK);
  return type;
}

// Loads bytes through load() of a stream, as files and parts are read.
CComPtr<IXMLDOMDocument2> LoadBytes(const std::string& bytes) {
  CComPtr<IXMLDOMDocument2> doc = NewDocument();
  StringStream in(bytes);
  VARIANT_BOOL ok = VARIANT_FALSE;
  EXPECT_EQ(doc->load(CComVariant(static_cast<IUnknown*>(&in)), &ok), S_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);
  return doc;
}

std::string Utf16Le(const std::string& ascii) {
  std::string out("\xFF\xFE", 2);
  for (char c : ascii) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

TEST(DomDeclaration, ALoadedDeclarationIsTheFirstChild) {
  const struct {
    const char* name;
    CComPtr<IXMLDOMDocument2> doc;
    const wchar_t* content;    // the node's text, as the source wrote it
    const wchar_t* documentXml;  // the document's markup: no encoding
  } cases[] = {
      {"loadXML", Parse(L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r><a>x</a></r>"),
       L"version=\"1.0\" encoding=\"UTF-8\"", L"<?xml version=\"1.0\"?>\r\n<r><a>x</a></r>\r\n"},
      {"single quotes and standalone", Parse(L"<?xml version='1.0' standalone='yes' ?><r><a>x</a></r>"),
       L"version='1.0' standalone='yes'", L"<?xml version='1.0' standalone='yes'?>\r\n<r><a>x</a></r>\r\n"},
      {"stream", LoadBytes("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?><r><a>x</a></r>"),
       L"version=\"1.0\" encoding=\"utf-8\"", L"<?xml version=\"1.0\"?>\r\n<r><a>x</a></r>\r\n"},
      {"UTF-16 stream", LoadBytes(Utf16Le("<?xml version=\"1.0\" encoding=\"UTF-16\"?><r><a>x</a></r>")),
       L"version=\"1.0\" encoding=\"UTF-16\"", L"<?xml version=\"1.0\"?>\r\n<r><a>x</a></r>\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(ChildCount(c.doc), 2);
    CComPtr<IXMLDOMNode> declaration = Child(c.doc, 0);
    EXPECT_EQ(TypeOf(declaration), NODE_PROCESSING_INSTRUCTION);
    EXPECT_EQ(Name(declaration), L"xml");
    EXPECT_EQ(Text(declaration), c.content);
    EXPECT_EQ(Value(declaration), c.content);
    EXPECT_EQ(Xml(declaration), std::wstring(L"<?xml ") + c.content + L"?>");
    EXPECT_EQ(Xml(c.doc), c.documentXml);
    // The element is still the document element, the second child and the XPath root.
    EXPECT_EQ(Name(Root(c.doc)), L"r");
    EXPECT_EQ(Name(Child(c.doc, 1)), L"r");
    EXPECT_EQ(Name(One(c.doc, L"/*")), L"r");
    EXPECT_EQ(Name(One(c.doc, L"/processing-instruction('xml')")), L"xml");
    CComPtr<IXMLDOMNodeList> top;
    ASSERT_EQ(c.doc->selectNodes(CComBSTR(L"/node()"), &top), S_OK);
    EXPECT_EQ(Names(top), (std::vector<std::wstring>{L"xml", L"r"}));
  }
}

TEST(DomDeclaration, BytesWrittenIntoTheDocumentsStreamKeepTheirDeclaration) {
  CComPtr<IXMLDOMDocument2> doc = NewDocument();
  CComPtr<IStream> stream;
  ASSERT_EQ(doc->QueryInterface(IID_IStream, reinterpret_cast<void**>(&stream)), S_OK);
  const std::string bytes = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<r/>";
  ASSERT_EQ(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr), S_OK);
  ASSERT_EQ(ChildCount(doc), 2);
  EXPECT_EQ(Text(Child(doc, 0)), L"version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"");
  EXPECT_EQ(Xml(doc), L"<?xml version=\"1.0\" standalone=\"yes\"?>\r\n<r/>\r\n");
}

TEST(DomDeclaration, WithoutADeclarationTheElementIsFirst) {
  CComPtr<IXMLDOMDocument2> doc = Parse(L"<r/>");
  EXPECT_EQ(ChildCount(doc), 1);
  EXPECT_EQ(TypeOf(Child(doc, 0)), NODE_ELEMENT);
  EXPECT_EQ(Xml(doc), L"<r/>\r\n");
  EXPECT_EQ(Saved(doc), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r/>\n");
}

TEST(DomDeclaration, SaveWritesTheDocumentsOwnDeclarationOnce) {
  const struct {
    const wchar_t* xml;
    const char* saved;
  } cases[] = {
      {L"<?xml version=\"1.0\" encoding=\"UTF-8\"?><r/>", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r/>\n"},
      {L"<?xml version=\"1.0\" standalone=\"yes\"?><r/>", "<?xml version=\"1.0\" standalone=\"yes\"?>\n<r/>\n"},
      // The bytes are UTF-8, so the declaration says so.
      {L"<?xml version=\"1.0\" encoding=\"UTF-16\"?><r>\u00e9</r>",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r>\xc3\xa9</r>\n"},
      {L"<?xml version='1.0' encoding='ISO-8859-1' standalone='no'?><r/>",
       "<?xml version='1.0' encoding='UTF-8' standalone='no'?>\n<r/>\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::ToUtf8(c.xml));
    CComPtr<IXMLDOMDocument2> doc = Parse(c.xml);
    const std::string saved = Saved(doc);
    EXPECT_EQ(saved, c.saved);
    // What was saved loads again, with the same declaration.
    CComPtr<IXMLDOMDocument2> again = LoadBytes(saved);
    EXPECT_EQ(Saved(again), saved);
    // The document's stream reads the same bytes.
    CComPtr<IStream> stream;
    ASSERT_EQ(doc->QueryInterface(IID_IStream, reinterpret_cast<void**>(&stream)), S_OK);
    std::string read(512, '\0');
    ULONG n = 0;
    ASSERT_EQ(stream->Read(&read[0], 512, &n), S_OK);
    read.resize(n);
    EXPECT_EQ(read, saved);
  }
}

TEST(DomDeclaration, OneDeclarationFirstInADocument) {
  CComPtr<IXMLDOMDocument2> doc = Parse(L"<?xml version=\"1.0\"?><r><a/></r>");
  CComPtr<IXMLDOMNode> declaration = Child(doc, 0);
  CComPtr<IXMLDOMNode> a = One(doc, L"/r/a");

  // A copy of it is refused anywhere: after the element, inside an element.
  CComPtr<IXMLDOMNode> copy;
  ASSERT_EQ(declaration->cloneNode(VARIANT_TRUE, &copy), S_OK);
  EXPECT_EQ(Xml(copy), L"<?xml version=\"1.0\"?>");
  EXPECT_EQ(doc->appendChild(copy, nullptr), E_FAIL);
  EXPECT_EQ(a->appendChild(copy, nullptr), E_FAIL);
  EXPECT_EQ(a->appendChild(declaration, nullptr), E_FAIL);
  // Moving it behind the element is refused too; it stays first.
  EXPECT_EQ(doc->appendChild(declaration, nullptr), E_FAIL);
  EXPECT_EQ(Name(Child(doc, 0)), L"xml");
  // Other processing instructions go anywhere.
  CComPtr<IXMLDOMNode> style;
  ASSERT_EQ(doc->createNode(CComVariant(NODE_PROCESSING_INSTRUCTION), CComBSTR(L"xml-stylesheet"), nullptr, &style),
            S_OK);
  ASSERT_EQ(style->put_text(CComBSTR(L"href=\"s.xsl\"")), S_OK);
  EXPECT_EQ(a->appendChild(style, nullptr), S_OK);
  EXPECT_EQ(Xml(Root(doc)), L"<r><a><?xml-stylesheet href=\"s.xsl\"?></a></r>");

  // A deep clone of the document keeps it.
  CComPtr<IXMLDOMNode> twin;
  ASSERT_EQ(doc->cloneNode(VARIANT_TRUE, &twin), S_OK);
  EXPECT_EQ(Name(Child(twin, 0)), L"xml");

  // Removed, the document has none and save writes the default one.
  EXPECT_EQ(doc->removeChild(declaration, nullptr), S_OK);
  EXPECT_EQ(ChildCount(doc), 1);
  EXPECT_EQ(Xml(doc), L"<r><a><?xml-stylesheet href=\"s.xsl\"?></a></r>\r\n");
  EXPECT_EQ(Saved(doc), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r><a><?xml-stylesheet href=\"s.xsl\"?></a></r>\n");
}

TEST(DomDeclaration, ACreatedDeclarationGoesIntoAnEmptyDocument) {
  CComPtr<IXMLDOMDocument2> doc = NewDocument();
  CComPtr<IXMLDOMNode> declaration;
  ASSERT_EQ(doc->createNode(CComVariant(L"processinginstruction"), CComBSTR(L"xml"), nullptr, &declaration), S_OK);
  ASSERT_EQ(declaration->put_text(CComBSTR(L"version=\"1.0\" standalone=\"yes\"")), S_OK);
  ASSERT_EQ(doc->appendChild(declaration, nullptr), S_OK);
  CComPtr<IXMLDOMElement> root;
  ASSERT_EQ(doc->createElement(CComBSTR(L"r"), &root), S_OK);
  ASSERT_EQ(doc->appendChild(root, nullptr), S_OK);
  EXPECT_EQ(Saved(doc), "<?xml version=\"1.0\" standalone=\"yes\"?>\n<r/>\n");
  EXPECT_EQ(Xml(doc), L"<?xml version=\"1.0\" standalone=\"yes\"?>\r\n<r/>\r\n");

  CComPtr<IXMLDOMNode> bad;
  EXPECT_EQ(doc->createNode(CComVariant(NODE_PROCESSING_INSTRUCTION), CComBSTR(L"1x"), nullptr, &bad), E_FAIL);
  EXPECT_EQ(bad.p, nullptr);
}

TEST(DomDeclaration, ADeclarationInADocumentHoldsADeclarationsText) {
  const struct {
    const wchar_t* text;
    bool valid;
  } cases[] = {
      {L"version=\"1.0\"", true},
      {L"version='1.1' encoding='ISO-8859-1' standalone='no' ", true},
      {L"", false},
      {L"encoding=\"UTF-8\"", false},
      {L"version=\"2.0\"", false},
      {L"version=\"1.0\"encoding=\"UTF-8\"", false},
      {L"version=\"1.0\" standalone=\"maybe\"", false},
      {L"version=\"1.0\" standalone=\"yes\" encoding=\"UTF-8\"", false},
      {L"version=\"1.0\" encoding=\"8bit\"", false},
      {L"version=\"1.0\" other=\"x\"", false},
      {L"version=\"1.0", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::ToUtf8(c.text));
    // Appended to an empty document.
    CComPtr<IXMLDOMDocument2> doc = NewDocument();
    CComPtr<IXMLDOMNode> declaration;
    ASSERT_EQ(doc->createNode(CComVariant(NODE_PROCESSING_INSTRUCTION), CComBSTR(L"xml"), nullptr, &declaration), S_OK);
    ASSERT_EQ(declaration->put_text(CComBSTR(c.text)), S_OK);  // unattached, any text
    EXPECT_EQ(doc->appendChild(declaration, nullptr), c.valid ? S_OK : E_FAIL);
    // Set on a loaded one: refused text leaves it as it was.
    CComPtr<IXMLDOMDocument2> loaded = Parse(L"<?xml version=\"1.0\"?><r/>");
    EXPECT_EQ(Child(loaded, 0)->put_text(CComBSTR(c.text)), c.valid ? S_OK : E_FAIL);
    const std::string saved = Saved(loaded);
    EXPECT_EQ(Text(Child(loaded, 0)), c.valid ? std::wstring(c.text) : L"version=\"1.0\"");
    // Whatever was accepted is written so that it loads again.
    CComPtr<IXMLDOMDocument2> again = LoadBytes(saved);
    EXPECT_EQ(Name(Root(again)), L"r");
  }
}

}  // namespace
