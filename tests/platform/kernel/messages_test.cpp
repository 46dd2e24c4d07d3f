// The texts FormatMessageA gives for the codes the platform's own services
// answer: the MSXML stand-in's parse errors and the PrintTicket API's results.
#include <gtest/gtest.h>

#include <string>

#include "platform/windows.h"

namespace {

std::string SystemText(HRESULT hr) {
  char* buffer = nullptr;
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, static_cast<DWORD>(hr), LANG_USER_DEFAULT, reinterpret_cast<LPSTR>(&buffer), 0,
                                 nullptr);
  if (n == 0) return "<none>";
  std::string text(buffer, n);
  LocalFree(buffer);
  return text;
}

// The error code the MSXML stand-in answers for a document.
LONG ParseErrorCode(const std::wstring& xml) {
  CComPtr<IXMLDOMDocument2> doc;
  EXPECT_EQ(CoCreateInstance(CLSID_DOMDocument60, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument2,
                             reinterpret_cast<void**>(&doc)),
            S_OK);
  VARIANT_BOOL ok = VARIANT_TRUE;
  doc->loadXML(CComBSTR(xml.c_str()), &ok);
  EXPECT_EQ(ok, VARIANT_FALSE);
  CComPtr<IXMLDOMParseError> error;
  EXPECT_EQ(doc->get_parseError(&error), S_OK);
  LONG code = 0;
  if (error) error->get_errorCode(&code);
  return code;
}

TEST(FormatMessageA, NamesTheParseErrorsOfTheMsxmlStandIn) {
  std::wstring deep;
  for (int i = 0; i < 300; ++i) deep += L"<a>";
  const struct {
    std::wstring xml;
    const char* text;  // null: any text
  } cases[] = {
      {L"<a><b></a>", "End tag does not match the start tag.\r\n"},
      {L"<a x=1/>", "A string literal was expected, but no opening quote character was found.\r\n"},
      {L"<a x='1' x='2'/>", "Duplicate attribute.\r\n"},
      {L"<a/><b/>", "The document ends early or holds more than its top level element.\r\n"},
      {L"", "The document ends early or holds more than its top level element.\r\n"},
      {L"<!DOCTYPE a><a/>", "DTD is prohibited.\r\n"},
      {deep, "The maximum element depth was exceeded.\r\n"},
      {L"<a>&unknown;</a>", nullptr},
      {L"<a", nullptr},
      {L"<a x='<'/>", nullptr},
      {L"<a>\x01</a>", nullptr},
      {L"<a><!-- x</a>", nullptr},
      {L"<1a/>", nullptr},
  };
  for (const auto& c : cases) {
    const LONG code = ParseErrorCode(c.xml);
    const std::string text = SystemText(code);
    EXPECT_NE(text, "<none>") << std::hex << code << " for " << c.xml.size() << " characters";
    if (c.text) {
      EXPECT_EQ(text, c.text) << std::hex << code;
    }
  }
}

TEST(FormatMessageA, NamesThePrintTicketResults) {
  EXPECT_EQ(SystemText(static_cast<HRESULT>(0x80040003u)), "The PrintTicket is not valid.\r\n");
  EXPECT_EQ(SystemText(static_cast<HRESULT>(0x80040004u)), "The PrintCapabilities document is not valid.\r\n");
  EXPECT_EQ(SystemText(static_cast<HRESULT>(0x80040005u)), "The delta PrintTicket is not valid.\r\n");
  EXPECT_EQ(SystemText(static_cast<HRESULT>(0xC00CFFFFu)), "<none>");  // no such parse error
}

}  // namespace
