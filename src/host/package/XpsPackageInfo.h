// What an XPS package holds, for a person: documents, pages with their sizes,
// PrintTickets and resources (xpspipeline info).
#pragma once

#include <ostream>
#include <string>

namespace host {

// Writes the description of the package at path; throws HostError naming the
// part at fault when the package is damaged.
void DescribePackage(const std::string& path, std::ostream& out);

}  // namespace host
