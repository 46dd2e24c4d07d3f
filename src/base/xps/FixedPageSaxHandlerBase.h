// Helpers of SAX content handlers that copy FixedPage markup into new markup:
// reading the attributes the reader reports, writing them back as markup text,
// escaping XML special characters. They keep no state.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "platform/windows.h"

namespace base {
namespace xps {

class FixedPageSaxHandlerBase {
 public:
  // Attributes by qualified name, ordered code unit by code unit.
  using AttributeMap = std::map<std::wstring, std::wstring>;
  // Called with an attribute's local name and its value before the value is
  // written; it may change the value.
  using ValueRewriter = std::function<void(const std::wstring& localName, std::wstring& value)>;

  // Replaces, in place, every &, <, >, " and ' by its entity (& first, so the
  // entities inserted are not escaped again), and every tab, line feed and
  // carriage return by its character reference (&#9; &#10; &#13;), which an
  // attribute value needs to keep them.
  static void EscapeXml(std::wstring& text);

  // Clears map, then reads the attributes into it; a later repeat of a name
  // wins. A failing reader call stops the reading and keeps what was read.
  static void GetAttributes(ISAXAttributes* attributes, AttributeMap& map);

  // The attributes as markup, each as ` name="value"`: from the map in map
  // order, from the reader in document order. The reader reports values with
  // their entities decoded, so every value is escaped once here; otherwise an
  // &, < or " in a value would make the output malformed. From the reader a
  // failing call gives the empty text.
  static std::wstring FormatAttributes(const AttributeMap& map);
  static std::wstring FormatAttributes(ISAXAttributes* attributes);
  static std::wstring FormatAttributes(ISAXAttributes* attributes, const ValueRewriter& rewrite);

  // Which attributes, by local name and value, a rewriter is to see; the others
  // are written as they stand, without a copy of their value.
  using RewriteFilter = bool (*)(std::wstring_view localName, std::wstring_view value);
  // The same filter for attributes read in UTF-8.
  using RewriteFilterUtf8 = bool (*)(std::string_view localName, std::string_view value);
  // FormatAttributes(attributes, rewrite) in UTF-8, appended to out; rewrite is
  // asked only about the attributes wanted accepts (all when it is null). A
  // failing reader call appends nothing. When the reader offers the attributes
  // in UTF-8 (ISAXAttributesUtf8) and there is no rewriter, or wantedUtf8 tells
  // the attributes it wants, they are copied from their UTF-8 form; only those
  // that go to the rewriter are read in wide text.
  static void AppendAttributesUtf8(ISAXAttributes* attributes, std::string& out,
                                   const ValueRewriter& rewrite = ValueRewriter(), RewriteFilter wanted = nullptr,
                                   RewriteFilterUtf8 wantedUtf8 = nullptr);
  // Appends the UTF-8 form of text escaped as EscapeXml does.
  static void AppendEscapedUtf8(std::string& out, std::wstring_view text);
  // Appends UTF-8 text escaped as EscapeXml does.
  static void AppendEscapedUtf8(std::string& out, std::string_view utf8);
};

}  // namespace xps
}  // namespace base
