// The fixed list of paper sizes the print schema layer knows: 173 rows, each a
// Print Schema media size keyword with its id (the MediaSizeSchema::eOption
// value) and its width and height in micrometres. Built once while the module
// loads, read-only afterwards.
#pragma once

#include <map>
#include <string>

#include <boost/shared_ptr.hpp>

namespace base {
namespace xps {
namespace printschema {

// A media width and height in micrometres, passed around together.
struct MediaSizeValue {
  int width;
  int height;
};

inline bool operator==(const MediaSizeValue& a, const MediaSizeValue& b) {
  return a.width == b.width && a.height == b.height;
}

// One row. Callers that keep a row copy it.
struct MediaSize {
  int ns;             // SchemaNamespace of the name: the keywords namespace in every row
  std::wstring name;  // the keyword without prefix, e.g. "ISOA4"
  int id;             // -1 (OptionUnknown) to 171
  MediaSizeValue size;
};

// Ordered by id, so OptionUnknown (-1) comes first.
using MediaSizeMap = std::map<int, boost::shared_ptr<MediaSize>>;

// Builds the table anew: an empty table, then the 173 rows in id order.
void InitializeMediaSizeTable();

// Adds a row named by text, which holds "MediaSizeSchema::" followed by the name
// (a stringised enumerator); an id added again replaces its row. Any other text
// throws std::logic_error "Encounterd unexpect state." and adds nothing.
void AddMediaSize(const wchar_t* text, int id, const MediaSizeValue& size);

// The row of the id; an id without a row gives the OptionUnknown row.
const MediaSize& GetMediaSizeById(int id);

// The first row in ascending id with exactly this width and height (orientation
// matters); none gives the OptionUnknown row.
const MediaSize& GetMediaSizeBySize(const MediaSizeValue& size);

// The whole table, built first if it is not yet.
const MediaSizeMap& GetMediaSizeTable();

}  // namespace printschema
}  // namespace xps
}  // namespace base
