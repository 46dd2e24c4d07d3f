// Writes a start tag to a stream at once and keeps the matching end tag until it is
// popped or the stacker is destroyed (the N-up sheet writer writes every element of
// a sheet with one). The stream is not owned and is never flushed.
#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace base {
namespace xml {

template <class CharT>
class XmlTagStackerBase {
 public:
  using string_type = std::basic_string<CharT>;

  explicit XmlTagStackerBase(std::basic_ostream<CharT>& stream) : m_pStream(&stream) {}
  XmlTagStackerBase(const XmlTagStackerBase&) = delete;
  XmlTagStackerBase& operator=(const XmlTagStackerBase&) = delete;

  // Writes the pending end tags, the most recent first.
  virtual ~XmlTagStackerBase() {
    while (Pop()) {
    }
  }

  virtual string_type Normalize(const string_type& text) const = 0;
  virtual string_type MakeStartTag(const string_type& text) const = 0;
  virtual string_type MakeEndTag(const string_type& text) const = 0;

  // Writes the start tag of text (one stream write) and keeps its end tag.
  void Push(const string_type& text) { PushTag(text); }

  // Forgets the pending end tags without writing them (markup cut short by a
  // failure stays as far as it was written).
  void Discard() { m_pendingEndTags.clear(); }

  // Writes the most recent pending end tag; false when none is pending.
  bool Pop() {
    if (m_pendingEndTags.empty()) return false;
    const string_type& end = m_pendingEndTags.back();
    m_pStream->write(end.data(), static_cast<std::streamsize>(end.size()));
    m_pendingEndTags.pop_back();
    return true;
  }

 protected:
  // Push's work: the start tag of Normalize(text) as MakeStartTag makes it,
  // written at once, and the end tag as MakeEndTag makes it, kept.
  virtual void PushTag(const string_type& text) {
    const string_type normalized = Normalize(text);
    const string_type start = MakeStartTag(normalized);
    Write(start);
    Keep(MakeEndTag(normalized));
  }
  void Write(const string_type& tag) { m_pStream->write(tag.data(), static_cast<std::streamsize>(tag.size())); }
  void Keep(string_type endTag) { m_pendingEndTags.push_back(std::move(endTag)); }

 private:
  // A vector keeps its room as tags come and go; the short end tags need none of their own.
  std::vector<string_type> m_pendingEndTags;
  std::basic_ostream<CharT>* m_pStream;
};

class XmlTagStacker final : public XmlTagStackerBase<char> {
 public:
  explicit XmlTagStacker(std::ostream& stream) : XmlTagStackerBase<char>(stream) {}

  // The text trimmed of white space, then of '<' and '>', at both ends.
  std::string Normalize(const std::string& text) const override;
  // "<text>".
  std::string MakeStartTag(const std::string& text) const override;
  // "</name>", name being the text up to its first blank (U+0020).
  std::string MakeEndTag(const std::string& text) const override;

 protected:
  // The tags the sheet writer makes need no trimming: those are composed in a
  // reused buffer, without the copies of the general way.
  void PushTag(const std::string& text) override;

 private:
  std::string m_startTag;
};

}  // namespace xml
}  // namespace base
