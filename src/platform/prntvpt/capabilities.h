// A printer's PrintCapabilities as the provider reads them: features and their
// options (with the default option of each), media sizes and the imageable
// margins.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "schemadoc.h"

namespace platform {
namespace prntvpt {

// A ScoredProperty of an option: a value, or a reference to a parameter.
struct Scored {
  QName name;
  bool isParameterRef = false;
  QName parameter;   // when isParameterRef
  std::string text;  // the value's text
  bool isQName = false;
  QName qname;  // the value, when it is an xsd:QName
};

struct OptionCaps {
  xmlNode* node = nullptr;
  bool named = false;
  QName name;
  bool constrained = false;  // constrained other than psk:None: not available
  bool isDefault = false;
  std::vector<Scored> scored;
};

struct FeatureCaps {
  xmlNode* node = nullptr;
  QName name;
  std::vector<OptionCaps> options;
  std::vector<FeatureCaps> features;
  int defaultOption = -1;  // index into options, -1 when there is none

  const OptionCaps* Default() const { return defaultOption < 0 ? nullptr : &options[defaultOption]; }
  const FeatureCaps* Find(const QName& feature) const;
  // The option of these capabilities that a ticket's option stands for, or null.
  const OptionCaps* Match(xmlNode* ticketOption) const;
};

// Margins of the media in micrometres, in its feed (portrait) orientation.
struct Margins {
  long left = 0;
  long top = 0;
  long right = 0;
  long bottom = 0;
};

struct MediaSize {
  long width = 0;
  long height = 0;
};

class Capabilities {
 public:
  // Throws SchemaError when the document is not a PrintCapabilities document the
  // provider can serve (no PageMediaSize option of a known size, no margins).
  static std::unique_ptr<Capabilities> Parse(const std::string& text);

  xmlDoc* Doc() const { return m_doc.get(); }
  const FeatureCaps* Find(const QName& feature) const;
  const Margins& PageMargins() const { return m_margins; }
  // The size of a PageMediaSize option; false when it has none.
  static bool SizeOf(const OptionCaps& option, MediaSize* size);

 private:
  DocPtr m_doc;
  FeatureCaps m_root;  // the document's top-level features, as sub-features
  Margins m_margins;
};

// The ScoredProperty children of an option, read in its document.
std::vector<Scored> ReadScored(xmlNode* option);
// A psf:Value as a positive number of micrometres; false otherwise.
bool ReadLength(const std::string& text, long* out);

}  // namespace prntvpt
}  // namespace platform
