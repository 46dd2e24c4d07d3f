#include "host/package/PartNames.h"

#include <vector>

#include "host/core/HostError.h"

namespace host {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

[[noreturn]] void Refuse(const std::string& target, const std::string& why) {
  throw HostError(HRESULT_FROM_WIN32(ERROR_INVALID_DATA), "the part name '" + target + "' " + why);
}

}  // namespace

std::string PartNameKey(const std::string& name) {
  std::string key;
  key.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c == '%' && i + 2 < name.size() && HexValue(name[i + 1]) >= 0 && HexValue(name[i + 2]) >= 0) {
      c = static_cast<char>(HexValue(name[i + 1]) * 16 + HexValue(name[i + 2]));
      i += 2;
    }
    key.push_back(AsciiLower(c));
  }
  return key;
}

std::string ResolvePartName(const std::string& sourcePart, const std::string& target) {
  std::string path = target.substr(0, target.find_first_of("#?"));
  if (path.empty()) Refuse(target, "is empty");
  if (path.find('\\') != std::string::npos) Refuse(target, "holds a backslash");
  const std::size_t colon = path.find(':');
  if ((colon != std::string::npos && colon < path.find('/')) || path.compare(0, 2, "//") == 0) {
    Refuse(target, "points outside the package");
  }
  std::string joined;
  if (path[0] == '/') {
    joined = path;
  } else {
    const std::size_t slash = sourcePart.rfind('/');
    joined = (slash == std::string::npos ? std::string("/") : sourcePart.substr(0, slash + 1)) + path;
  }
  std::vector<std::string> segments;
  std::size_t start = 1;
  while (start <= joined.size()) {
    std::size_t end = joined.find('/', start);
    if (end == std::string::npos) end = joined.size();
    const std::string segment = joined.substr(start, end - start);
    if (segment == "..") {
      if (segments.empty()) Refuse(target, "escapes the package");
      segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    start = end + 1;
  }
  if (segments.empty() || joined.back() == '/') Refuse(target, "names no part");
  std::string resolved;
  for (const auto& s : segments) resolved += "/" + s;
  return resolved;
}

std::string RelationshipsPartName(const std::string& part) {
  const std::size_t slash = part.rfind('/');
  if (slash == std::string::npos || part.size() <= 1) return "/_rels/.rels";
  return part.substr(0, slash + 1) + "_rels/" + part.substr(slash + 1) + ".rels";
}

bool IsReservedPartName(const std::string& name) {
  const std::string key = PartNameKey(name);
  if (key == "/[content_types].xml") return true;
  const std::size_t slash = key.rfind('/');
  const std::size_t suffix = 5;  // ".rels"
  return slash != std::string::npos && slash >= 6 && key.compare(slash - 6, 7, "/_rels/") == 0 &&
         key.size() >= slash + 1 + suffix && key.compare(key.size() - suffix, suffix, ".rels") == 0;
}

std::string PartExtension(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) c = AsciiLower(c);
  return ext;
}

std::string XmlAttributeText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

}  // namespace host
