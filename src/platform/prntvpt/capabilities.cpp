#include "capabilities.h"

#include <cerrno>
#include <cstdlib>

namespace platform {
namespace prntvpt {

namespace {

bool SameValue(const Scored& a, const Scored& b) {
  if (a.isQName && b.isQName) return a.qname == b.qname;
  return a.text == b.text;
}

// An option marks itself as the default with a Property named IsDefault (in any
// namespace) whose value is true.
bool MarkedDefault(xmlNode* option) {
  for (xmlNode* child = option->children; child; child = child->next) {
    QName name;
    if (!IsFramework(child, "Property") || !NameOf(child, &name) || name.local != "IsDefault") continue;
    const std::string value = TextOf(FirstFrameworkChild(child, "Value"));
    return value == "true" || value == "True" || value == "1";
  }
  return false;
}

FeatureCaps ReadFeature(xmlNode* node) {
  FeatureCaps feature;
  feature.node = node;
  NameOf(node, &feature.name);
  for (xmlNode* child = node->children; child; child = child->next) {
    if (IsFramework(child, "Feature")) {
      feature.features.push_back(ReadFeature(child));
    } else if (IsFramework(child, "Option")) {
      OptionCaps option;
      option.node = child;
      option.named = NameOf(child, &option.name);
      const std::string constrained = Attribute(child, "constrained");
      QName constraint;
      option.constrained = !constrained.empty() && ResolveQName(child, constrained, &constraint) &&
                           constraint != QName{kKeywordsNs, "None"};
      option.isDefault = MarkedDefault(child);
      option.scored = ReadScored(child);
      feature.options.push_back(std::move(option));
    }
  }
  for (std::size_t i = 0; i < feature.options.size() && feature.defaultOption < 0; ++i) {
    if (feature.options[i].isDefault) feature.defaultOption = static_cast<int>(i);
  }
  // Unmarked: the first option that is available.
  for (std::size_t i = 0; i < feature.options.size() && feature.defaultOption < 0; ++i) {
    if (!feature.options[i].constrained) feature.defaultOption = static_cast<int>(i);
  }
  return feature;
}

const Scored* FindScored(const std::vector<Scored>& scored, const QName& name) {
  for (const Scored& s : scored) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

long ReadProperty(xmlNode* parent, const QName& name, const std::string& label) {
  xmlNode* property = NamedChild(parent, "Property", name);
  long value = 0;
  const std::string text = property ? TextOf(FirstFrameworkChild(property, "Value")) : std::string();
  if (!property || (text != "0" && !ReadLength(text, &value))) {
    throw SchemaError(label + " lacks a non-negative " + name.local + " in micrometres");
  }
  return value;
}

}  // namespace

std::vector<Scored> ReadScored(xmlNode* option) {
  std::vector<Scored> scored;
  for (xmlNode* child = option->children; child; child = child->next) {
    Scored s;
    if (!IsFramework(child, "ScoredProperty") || !NameOf(child, &s.name)) continue;
    if (xmlNode* ref = FirstFrameworkChild(child, "ParameterRef")) {
      s.isParameterRef = NameOf(ref, &s.parameter);
    } else if (xmlNode* value = FirstFrameworkChild(child, "Value")) {
      s.text = TextOf(value);
      s.isQName = HoldsQName(value) && ResolveQName(value, s.text, &s.qname);
    } else {
      continue;
    }
    scored.push_back(std::move(s));
  }
  return scored;
}

bool ReadLength(const std::string& text, long* out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  // Up to a hundred metres: a length beyond any medium is not a length.
  if (errno || *end || value <= 0 || value > 100000000L) return false;
  *out = value;
  return true;
}

const FeatureCaps* FeatureCaps::Find(const QName& feature) const {
  for (const FeatureCaps& f : features) {
    if (f.name == feature) return &f;
  }
  return nullptr;
}

const OptionCaps* FeatureCaps::Match(xmlNode* ticketOption) const {
  QName optionName;
  if (NameOf(ticketOption, &optionName)) {
    for (const OptionCaps& option : options) {
      if (option.named && option.name == optionName) return &option;
    }
    return nullptr;
  }
  // An option without a name stands for the one whose scored values it carries
  // (a parameter reference takes any value).
  const std::vector<Scored> scored = ReadScored(ticketOption);
  for (const OptionCaps& option : options) {
    if (option.scored.empty()) continue;
    bool all = true;
    for (const Scored& wanted : option.scored) {
      if (wanted.isParameterRef) continue;
      const Scored* given = FindScored(scored, wanted.name);
      if (!given || given->isParameterRef || !SameValue(*given, wanted)) {
        all = false;
        break;
      }
    }
    if (all) return &option;
  }
  return nullptr;
}

std::unique_ptr<Capabilities> Capabilities::Parse(const std::string& text) {
  auto caps = std::make_unique<Capabilities>();
  caps->m_doc = ParseSchemaDocument(text, "PrintCapabilities");
  xmlNode* root = xmlDocGetRootElement(caps->m_doc.get());
  caps->m_root.node = root;
  for (xmlNode* child = root->children; child; child = child->next) {
    if (IsFramework(child, "Feature")) caps->m_root.features.push_back(ReadFeature(child));
  }

  const FeatureCaps* media = caps->Find(QName{kKeywordsNs, "PageMediaSize"});
  if (!media) throw SchemaError("the PrintCapabilities have no psk:PageMediaSize feature");
  bool sized = false;
  for (const OptionCaps& option : media->options) {
    MediaSize size;
    sized = sized || SizeOf(option, &size);
  }
  if (!sized) {
    throw SchemaError("no psk:PageMediaSize option has a known size (psk:MediaSizeWidth and psk:MediaSizeHeight)");
  }

  // The margins: a private PageMargins property, else the PageImageableSize the
  // document carries for its default media in portrait.
  xmlNode* margins = nullptr;
  for (xmlNode* child = root->children; child && !margins; child = child->next) {
    QName name;
    if (IsFramework(child, "Property") && NameOf(child, &name) && name.local == "PageMargins" &&
        name.ns != kKeywordsNs && name.ns != kFrameworkNs) {
      margins = child;
    }
  }
  if (margins) {
    QName name;  // the four sides share the property's namespace
    NameOf(margins, &name);
    const std::string label = "the margins property";
    caps->m_margins.left = ReadProperty(margins, QName{name.ns, "Left"}, label);
    caps->m_margins.top = ReadProperty(margins, QName{name.ns, "Top"}, label);
    caps->m_margins.right = ReadProperty(margins, QName{name.ns, "Right"}, label);
    caps->m_margins.bottom = ReadProperty(margins, QName{name.ns, "Bottom"}, label);
    return caps;
  }
  xmlNode* imageable = NamedChild(root, "Property", QName{kKeywordsNs, "PageImageableSize"});
  if (!imageable) {
    throw SchemaError(
        "the PrintCapabilities give no margins (a private PageMargins property or psk:PageImageableSize)");
  }
  const std::string label = "psk:PageImageableSize";
  const long width = ReadProperty(imageable, QName{kKeywordsNs, "ImageableSizeWidth"}, label);
  const long height = ReadProperty(imageable, QName{kKeywordsNs, "ImageableSizeHeight"}, label);
  xmlNode* area = NamedChild(imageable, "Property", QName{kKeywordsNs, "ImageableArea"});
  if (!area) throw SchemaError("psk:PageImageableSize lacks psk:ImageableArea");
  const long originWidth = ReadProperty(area, QName{kKeywordsNs, "OriginWidth"}, label);
  const long originHeight = ReadProperty(area, QName{kKeywordsNs, "OriginHeight"}, label);
  const long extentWidth = ReadProperty(area, QName{kKeywordsNs, "ExtentWidth"}, label);
  const long extentHeight = ReadProperty(area, QName{kKeywordsNs, "ExtentHeight"}, label);
  const long right = width - originWidth - extentWidth;
  const long bottom = height - originHeight - extentHeight;
  if (right < 0 || bottom < 0) throw SchemaError("psk:ImageableArea does not fit psk:PageImageableSize");
  caps->m_margins = Margins{originWidth, originHeight, right, bottom};
  return caps;
}

const FeatureCaps* Capabilities::Find(const QName& feature) const { return m_root.Find(feature); }

bool Capabilities::SizeOf(const OptionCaps& option, MediaSize* size) {
  const Scored* width = FindScored(option.scored, QName{kKeywordsNs, "MediaSizeWidth"});
  const Scored* height = FindScored(option.scored, QName{kKeywordsNs, "MediaSizeHeight"});
  return width && height && !width->isParameterRef && !height->isParameterRef &&
         ReadLength(width->text, &size->width) && ReadLength(height->text, &size->height);
}

}  // namespace prntvpt
}  // namespace platform
