// The MSXML stand-in's DOM over arbitrary bytes: load of a stream and loadXML of
// the bytes taken as UTF-8 text; what loads is then walked, selected, cloned and
// written out.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/utf8.h"
#include "platform/windows.h"

#include "FuzzSupport.h"

namespace {

void Walk(IXMLDOMNode* node, int depth) {
  if (!node || depth > 64) return;
  CComBSTR text;
  node->get_text(&text);
  CComBSTR name;
  node->get_nodeName(&name);
  CComPtr<IXMLDOMNamedNodeMap> map;
  if (node->get_attributes(&map) == S_OK && map) {
    LONG length = 0;
    map->get_length(&length);
    for (LONG i = 0; i < length && i < 64; ++i) {
      CComPtr<IXMLDOMNode> item;
      if (map->get_item(i, &item) == S_OK) {
        CComBSTR itemName;
        item->get_nodeName(&itemName);
        CComPtr<IXMLDOMNode> named;
        map->getNamedItem(itemName, &named);
        CComBSTR xml;
        item->get_xml(&xml);
      }
    }
  }
  CComPtr<IXMLDOMNodeList> children;
  if (node->get_childNodes(&children) == S_OK) {
    LONG length = 0;
    children->get_length(&length);
    for (LONG i = 0; i < length && i < 64; ++i) {
      CComPtr<IXMLDOMNode> child;
      if (children->get_item(i, &child) == S_OK) Walk(child, depth + 1);
    }
  }
}

void Exercise(IXMLDOMDocument2* doc) {
  Walk(doc, 0);
  CComBSTR xml;
  doc->get_xml(&xml);
  CComPtr<IXMLDOMNodeList> all;
  doc->selectNodes(CComBSTR(L"//node() | //@*"), &all);
  CComPtr<IXMLDOMNode> copy;
  if (doc->cloneNode(VARIANT_TRUE, &copy) == S_OK) {
    CComBSTR copyXml;
    copy->get_xml(&copyXml);
  }
  // What is saved loads again.
  CComPtr<IStream> saved;
  if (CreateStreamOnHGlobal(nullptr, TRUE, &saved) != S_OK) return;
  if (doc->save(CComVariant(static_cast<IUnknown*>(saved.p))) != S_OK) return;
  fuzzsupport::Rewind(saved);
  CComPtr<IXMLDOMDocument2> again;
  CoCreateInstance(CLSID_DOMDocument60, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument2,
                   reinterpret_cast<void**>(&again));
  VARIANT_BOOL ok = VARIANT_FALSE;
  again->load(CComVariant(static_cast<IUnknown*>(saved.p)), &ok);
  if (ok != VARIANT_TRUE) __builtin_trap();  // the stand-in wrote what it cannot read
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CComPtr<IXMLDOMDocument2> doc;
  if (CoCreateInstance(CLSID_DOMDocument60, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument2,
                       reinterpret_cast<void**>(&doc)) != S_OK) {
    return 0;
  }
  CComPtr<IStream> stream = fuzzsupport::MemoryStream(data, size);
  if (!stream) return 0;
  VARIANT_BOOL ok = VARIANT_FALSE;
  doc->load(CComVariant(static_cast<IUnknown*>(stream.p)), &ok);
  if (ok == VARIANT_TRUE) Exercise(doc);

  const std::wstring text = platform::FromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
  ok = VARIANT_FALSE;
  doc->loadXML(CComBSTR(static_cast<int>(text.size()), text.data()), &ok);
  if (ok == VARIANT_TRUE) Exercise(doc);
  return 0;
}
