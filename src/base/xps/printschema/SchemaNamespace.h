// The namespace id of a Print Schema name. Tables hold ids, never prefixes or
// URIs; the document handler turns an id into the prefix the document uses.
#pragma once

namespace base {
namespace xps {
namespace printschema {

enum SchemaNamespace : int {
  // The Print Schema keywords namespace, under the prefix the document declares.
  SchemaNamespaceKeywords = 0,
  // The Print Schema framework namespace, under the prefix the document declares.
  SchemaNamespaceFramework = 1,
  // Names private to the driver, under its configurable private prefix.
  SchemaNamespacePrivate = 2,
  // Names private to the driver, always under "ns0000".
  SchemaNamespaceFixedPrivate = 3,
};

}  // namespace printschema
}  // namespace xps
}  // namespace base
