// The PageMediaSize feature: the media-size option id (an id of MediaSizeTable)
// and the media width and height in micrometres, kept consistent through the
// table: a named option brings its size, a size of a named row selects it.
#pragma once

#include "base/xps/printschema/KeywordTables.h"
#include "base/xps/printschema/MediaSizeTable.h"
#include "base/xps/printschema/PrintTicketFunctionOption.h"

namespace base {
namespace xps {
namespace printschema {

class MediaSizeData final : public PrintTicketFunctionOption<MediaSizeSchema::eFeature, MediaSizeSchema::eOption> {
 public:
  // Stored as passed; owners then call SetOptionId and, where they have one, SetSize.
  MediaSizeData(int featureId, int optionId, int width = 0, int height = 0) noexcept
      : PrintTicketFunctionOption(featureId, optionId), m_width(width), m_height(height) {}

  // A named id (2 to 171) takes its row's size (and so the first row of that
  // size); any other id is stored with the size left alone.
  void SetOptionId(int id) override;
  FeatureScope GetScope() override { return FeatureIdOrUnset() == 0 ? FeatureScopePage : FeatureScopeNone; }
  int GetFeatureIdForScope(FeatureScope scope) override;
  const FeatureSchema& GetFeatureSchema() override { return MediaSizeFeature::Instance(); }
  const OptionSchema& GetOptionSchema() override { return MediaSizeOption::Instance(); }
  // Reads MediaSizeHeight and MediaSizeWidth of the feature; without both, a named
  // option gives its row's size and any other throws std::runtime_error.
  void ReadProperties(PrintSchemaHandler& handler, const Qname& feature) override;
  // Appends MediaSizeHeight, then MediaSizeWidth; a named option whose size is
  // not its row's throws std::runtime_error.
  void WriteProperties(PrintSchemaHandler& handler, IXMLDOMElement* pOption, FeatureScope scope) override;

  // GetOptionId / GetFeatureId, or -1 once their error has been logged.
  virtual int TryGetOptionId();
  virtual int TryGetFeatureId();

  // The row of a named option; otherwise the row's (or CustomMediaSize's, for an
  // id without a row) name and id with this object's size. Throws
  // InvalidOptionIdError while an id is not set.
  MediaSize GetMediaSize();
  // Stores the size and picks the option: the first row of exactly this size when
  // it is named; CustomMediaSize for an unknown size unless the option is already
  // a custom or unnamed one; unchanged for 0 by 0.
  void SetSize(const MediaSizeValue& size);

  int GetWidth() const noexcept { return m_width; }
  int GetHeight() const noexcept { return m_height; }

  // Ids 2 to 171: the rows with a fixed size.
  static bool IsNamedId(int id) noexcept { return id >= 2 && id <= 171; }

 private:
  int m_width;
  int m_height;
};

}  // namespace printschema
}  // namespace xps
}  // namespace base
