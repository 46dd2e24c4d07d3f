// Part names of an XPS package, as the Open Packaging Conventions define them:
// absolute paths inside the package ("/Documents/1/Pages/1.fpage"), compared
// case-insensitively (ASCII) after percent-decoding.
#pragma once

#include <string>

namespace host {

// The key two equivalent part names share: percent-decoded, ASCII lower case.
std::string PartNameKey(const std::string& name);

// Resolves a relationship target or markup reference against the part that
// holds it ("/" for the package). Throws HostError for an external URI (a
// scheme, a network path), an empty target, or one that climbs above the root.
std::string ResolvePartName(const std::string& sourcePart, const std::string& target);

// The relationships part of a part: "/a/b.fpage" -> "/a/_rels/b.fpage.rels";
// "/" -> "/_rels/.rels".
std::string RelationshipsPartName(const std::string& part);

// Whether a name is one the package keeps for its own structure: the content
// types ("/[Content_Types].xml") or a relationships part ("/a/_rels/b.rels").
// No page, resource or PrintTicket may carry such a name.
bool IsReservedPartName(const std::string& name);

// The zip entry name of a part (no leading slash).
inline std::string ZipEntryName(const std::string& part) { return part.empty() || part[0] != '/' ? part : part.substr(1); }

// The lower-case extension of a part name without the dot ("" when none).
std::string PartExtension(const std::string& name);

// Escapes text for an XML attribute value.
std::string XmlAttributeText(const std::string& text);

}  // namespace host
