#include "platform/prntvpt.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cwctype>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "capabilities.h"
#include "platform/kernel.h"
#include "platform/security.h"
#include "platform/utf8.h"
#include "schemadoc.h"

namespace platform {
namespace prntvpt {
namespace {

struct Printer {
  std::wstring name;
  std::string capabilities;  // the PrintCapabilities text, parsed afresh by each call
};

}  // namespace
}  // namespace prntvpt
}  // namespace platform

struct HPTPROVIDER__ {
  std::shared_ptr<const platform::prntvpt::Printer> printer;
  std::wstring user;  // whom the thread impersonated when it opened the provider
  std::thread::id thread;  // the thread that opened it: the only one that may use it
};

namespace platform {
namespace prntvpt {
namespace {

// Printer names compare without regard to case, as the spooler's do.
std::wstring FoldName(const std::wstring& name) {
  std::wstring folded(name);
  for (wchar_t& c : folded) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return folded;
}

struct Registry {
  static Registry& Instance() {
    static Registry* registry = new Registry();  // never destroyed: modules may call late at exit
    return *registry;
  }
  std::mutex mutex;
  std::map<std::wstring, std::shared_ptr<const Printer>> printers;  // by folded name
  std::set<HPTPROVIDER> providers;
  std::function<void(const char*, HRESULT, bool)> observer;
};

std::shared_ptr<const Printer> FindPrinter(const std::wstring& name) {
  Registry& r = Registry::Instance();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.printers.find(FoldName(name));
  return it == r.printers.end() ? nullptr : it->second;
}

bool IsOpen(HPTPROVIDER provider) {
  Registry& r = Registry::Instance();
  std::lock_guard<std::mutex> lock(r.mutex);
  return provider && r.providers.count(provider) != 0;
}

// Runs one call of the API: no exception leaves it, and the observer hears of
// it at its end.
template <class Body>
HRESULT Call(const char* name, Body body) {
  HRESULT hr;
  try {
    hr = body();
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  } catch (...) {
    hr = E_FAIL;
  }
  std::function<void(const char*, HRESULT, bool)> observer;
  {
    Registry& r = Registry::Instance();
    std::lock_guard<std::mutex> lock(r.mutex);
    observer = r.observer;
  }
  if (observer) observer(name, hr, platform::IsImpersonating());
  return hr;
}

// The calling thread must impersonate a token the host issued, and the user
// who opened the provider (when there is one).
HRESULT CheckCaller(const HPTPROVIDER__* provider, std::wstring* user = nullptr) {
  HANDLE token = platform::CurrentThreadToken();
  if (!token || !platform::IsIssuedToken(token)) return E_ACCESSDENIED;
  const std::wstring name = platform::TokenUserName(token);
  if (provider && name != provider->user) return E_ACCESSDENIED;
  if (user) *user = name;
  return S_OK;
}

void SetMessage(BSTR* message, const std::string& text) {
  if (!message) return;
  *message = SysAllocString(platform::FromUtf8(text).c_str());
}

// The stream's bytes from its current position to its end.
HRESULT ReadAll(IStream* stream, std::string* out) {
  char buffer[65536];
  for (;;) {
    ULONG read = 0;
    const HRESULT hr = stream->Read(buffer, sizeof buffer, &read);
    if (FAILED(hr)) return hr;
    out->append(buffer, read);
    if (read == 0 || hr == S_FALSE) return S_OK;
  }
}

HRESULT WriteAll(IStream* stream, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const std::size_t chunk = std::min<std::size_t>(text.size() - done, 1u << 30);
    ULONG written = 0;
    const HRESULT hr = stream->Write(text.data() + done, static_cast<ULONG>(chunk), &written);
    if (FAILED(hr)) return hr;
    if (written == 0) return STG_E_MEDIUMFULL;
    done += written;
  }
  return S_OK;
}

// The scopes a setting belongs to, from its keyword's Job, Document or Page
// prefix; a keyword without one belongs to every scope.
bool InScope(const QName& name, EPrintTicketScope scope) {
  auto starts = [&](const char* prefix) {
    const std::string p(prefix);
    if (name.local.compare(0, p.size(), p) != 0) return false;
    return name.local.size() == p.size() || !std::islower(static_cast<unsigned char>(name.local[p.size()]));
  };
  if (starts("Job")) return scope == kPTJobScope;
  if (starts("Document")) return scope == kPTJobScope || scope == kPTDocumentScope;
  return true;  // Page settings, and the rest, serve every scope
}

bool IsSetting(xmlNode* node) {
  return IsFramework(node, "Feature") || IsFramework(node, "ParameterInit") || IsFramework(node, "Property");
}

// The base's settings of the scope in a new document whose root declares every
// namespace they use (a declaration further down is moved up, under another
// prefix where the root binds that one to another namespace).
DocPtr BaseInScope(xmlDoc* base, EPrintTicketScope scope) {
  xmlNode* baseRoot = xmlDocGetRootElement(base);
  DocPtr doc(xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0")));
  xmlNode* root = doc ? xmlDocCopyNode(baseRoot, doc.get(), 2) : nullptr;  // attributes and declarations
  if (!root) throw std::bad_alloc();
  xmlDocSetRootElement(doc.get(), root);
  for (xmlNode* child = baseRoot->children; child; child = child->next) {
    QName name;
    if (child->type != XML_ELEMENT_NODE) {
      if (xmlNode* copy = xmlDocCopyNode(child, doc.get(), 1)) xmlAddChild(root, copy);
    } else if (!IsSetting(child) || !NameOf(child, &name) || InScope(name, scope)) {
      xmlAddChild(root, ImportElement(root, child));
    }
  }
  return doc;
}

// Every Feature and ParameterInit of the delta replaces the same-named one of
// the result (the first of that name), or joins it. The result's settings are
// looked up by name, so a merge costs one step per setting.
void MergeDelta(xmlNode* root, xmlNode* deltaRoot, EPrintTicketScope scope) {
  std::map<std::pair<std::string, QName>, xmlNode*> named;
  for (xmlNode* child = root->children; child; child = child->next) {
    QName name;
    for (const char* kind : {"Feature", "ParameterInit"}) {
      if (IsFramework(child, kind) && NameOf(child, &name)) named.emplace(std::make_pair(std::string(kind), name), child);
    }
  }
  for (xmlNode* setting = deltaRoot->children; setting; setting = setting->next) {
    const char* kind = IsFramework(setting, "Feature")         ? "Feature"
                       : IsFramework(setting, "ParameterInit") ? "ParameterInit"
                                                               : nullptr;
    QName name;
    if (!kind || !NameOf(setting, &name) || !InScope(name, scope)) continue;
    xmlNode* copy = ImportElement(root, setting);
    xmlNode*& slot = named[std::make_pair(std::string(kind), name)];
    if (slot) {
      xmlReplaceNode(slot, copy);
      xmlFreeNode(slot);
    } else {
      xmlAddChild(root, copy);
    }
    slot = copy;
  }
}

// The option of a ticket that stands for a capabilities option: its name and
// scored properties, without the capabilities' own properties.
xmlNode* TicketOptionFrom(xmlNode* feature, const OptionCaps& option) {
  xmlNode* copy = ImportElement(feature, option.node);
  xmlUnsetProp(copy, reinterpret_cast<const xmlChar*>("constrained"));
  for (xmlNode* child = copy->children; child;) {
    xmlNode* next = child->next;
    if (IsFramework(child, "Property")) {
      xmlUnlinkNode(child);
      xmlFreeNode(child);
    }
    child = next;
  }
  return copy;
}

// Replaces each option the printer lacks by the feature's default option; true
// when it replaced one.
bool Resolve(xmlNode* feature, const FeatureCaps& caps) {
  bool resolved = false;
  for (xmlNode* child = feature->children; child;) {
    xmlNode* next = child->next;
    if (IsFramework(child, "Option")) {
      const OptionCaps* match = caps.Match(child);
      const OptionCaps* fallback = caps.Default();
      if ((!match || match->constrained) && fallback && fallback != match) {
        xmlNode* copy = TicketOptionFrom(feature, *fallback);
        xmlReplaceNode(child, copy);
        xmlFreeNode(child);
        resolved = true;
      }
    } else if (IsFramework(child, "Feature")) {
      QName name;
      if (NameOf(child, &name)) {
        if (const FeatureCaps* sub = caps.Find(name)) resolved = Resolve(child, *sub) || resolved;
      }
    }
    child = next;
  }
  return resolved;
}

bool ResolveAgainst(xmlNode* root, const Capabilities& caps) {
  bool resolved = false;
  for (xmlNode* child = root->children; child; child = child->next) {
    QName name;
    if (!IsFramework(child, "Feature") || !NameOf(child, &name)) continue;
    if (const FeatureCaps* feature = caps.Find(name)) resolved = Resolve(child, *feature) || resolved;
  }
  return resolved;
}

// A number as xsd:integer writes it (optional sign, digits); false for any
// other text and beyond the 64-bit range.
bool ParseInteger(const std::string& text, long long* out) {
  std::size_t i = text.empty() || (text[0] != '+' && text[0] != '-') ? 0 : 1;
  if (i == text.size()) return false;
  for (std::size_t k = i; k < text.size(); ++k) {
    if (!std::isdigit(static_cast<unsigned char>(text[k]))) return false;
  }
  errno = 0;
  *out = std::strtoll(text.c_str(), nullptr, 10);
  return errno == 0;
}

// A number as xsd:decimal writes it (optional sign, digits with at most one
// point, at least one digit).
bool ParseDecimal(const std::string& text, double* out) {
  std::size_t i = text.empty() || (text[0] != '+' && text[0] != '-') ? 0 : 1;
  bool digit = false, point = false;
  for (std::size_t k = i; k < text.size(); ++k) {
    const char c = text[k];
    if (std::isdigit(static_cast<unsigned char>(c))) {
      digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  if (!digit) return false;
  *out = std::strtod(text.c_str(), nullptr);
  return true;
}

// The text of a ParameterDef's framework property (DataType, MinValue, ...).
std::string DefProperty(xmlNode* def, const char* local, xmlNode** valueNode = nullptr) {
  xmlNode* value = FirstFrameworkChild(NamedChild(def, "Property", QName{kFrameworkNs, local}), "Value");
  if (valueNode) *valueNode = value;
  return value ? TextOf(value) : std::string();
}

// How a ParameterInit's value breaks its ParameterDef (data type, minimum,
// maximum, multiple; lengths for strings); empty when it keeps it.
std::string Violation(xmlNode* def, const std::string& value) {
  xmlNode* typeNode = nullptr;
  const std::string typeText = DefProperty(def, "DataType", &typeNode);
  QName type;
  if (!typeNode || !ResolveQName(typeNode, typeText, &type) || type.ns != kSchemaNs) return std::string();
  const std::string min = DefProperty(def, "MinValue");
  const std::string max = DefProperty(def, "MaxValue");
  const std::string multiple = DefProperty(def, "Multiple");
  if (type.local == "integer") {
    long long v = 0, bound = 0;
    if (!ParseInteger(value, &v)) return "is not an integer";
    if (ParseInteger(min, &bound) && v < bound) return "is below its minimum " + min;
    if (ParseInteger(max, &bound) && v > bound) return "is above its maximum " + max;
    if (ParseInteger(multiple, &bound) && bound > 0 && v % bound != 0) return "is not a multiple of " + multiple;
    return std::string();
  }
  if (type.local == "decimal") {
    double v = 0, bound = 0;
    if (!ParseDecimal(value, &v)) return "is not a decimal number";
    if (ParseDecimal(min, &bound) && v < bound) return "is below its minimum " + min;
    if (ParseDecimal(max, &bound) && v > bound) return "is above its maximum " + max;
    if (ParseDecimal(multiple, &bound) && bound > 0) {
      const double steps = v / bound;
      if (std::fabs(steps - std::round(steps)) > 1e-9 * std::max(1.0, std::fabs(steps))) {
        return "is not a multiple of " + multiple;
      }
    }
    return std::string();
  }
  if (type.local == "string") {
    std::size_t length = 0;  // in characters
    for (unsigned char c : value) length += (c & 0xC0) != 0x80;
    long long bound = 0;
    if (ParseInteger(DefProperty(def, "MinLength"), &bound) && static_cast<long long>(length) < bound) {
      return "is shorter than " + std::to_string(bound) + " characters";
    }
    if (ParseInteger(DefProperty(def, "MaxLength"), &bound) && static_cast<long long>(length) > bound) {
      return "is longer than " + std::to_string(bound) + " characters";
    }
  }
  return std::string();
}

// Checks every ParameterInit of the ticket against the capabilities'
// ParameterDef of its name: a value of the wrong type or out of range is
// replaced by the parameter's default. True when it replaced one; each
// replacement goes to the debugger output.
bool ResolveParameters(xmlNode* root, const Capabilities& caps) {
  xmlNode* capsRoot = xmlDocGetRootElement(caps.Doc());
  std::map<QName, xmlNode*> defs;
  for (xmlNode* child = capsRoot->children; child; child = child->next) {
    QName name;
    if (IsFramework(child, "ParameterDef") && NameOf(child, &name)) defs.emplace(name, child);
  }
  bool resolved = false;
  for (xmlNode* init = root->children; init; init = init->next) {
    QName name;
    if (!IsFramework(init, "ParameterInit") || !NameOf(init, &name)) continue;
    const auto def = defs.find(name);
    if (def == defs.end()) continue;
    xmlNode* value = FirstFrameworkChild(init, "Value");
    const std::string text = value ? TextOf(value) : std::string();
    const std::string why = value ? Violation(def->second, text) : "has no value";
    const std::string fallback = DefProperty(def->second, "DefaultValue");
    if (why.empty() || fallback.empty()) continue;
    if (!value) {
      value = xmlNewChild(init, init->ns, reinterpret_cast<const xmlChar*>("Value"), nullptr);
      if (!value) throw std::bad_alloc();
    }
    while (value->children) {
      xmlNode* old = value->children;
      xmlUnlinkNode(old);
      xmlFreeNode(old);
    }
    xmlNodeAddContent(value, reinterpret_cast<const xmlChar*>(fallback.c_str()));
    resolved = true;
    const std::string line = "PTMergeAndValidatePrintTicket: the parameter " + Attribute(init, "name") + " value \"" +
                             text + "\" " + why + "; set to its default " + fallback + "\n";
    ::OutputDebugStringA(line.c_str());
  }
  return resolved;
}

// The prefix the root binds to href, declared under the preferred prefix (or a
// free one) when it binds none.
std::string PrefixFor(xmlNode* root, const char* href, const std::string& preferred) {
  auto x = [](const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); };
  if (xmlNs* ns = xmlSearchNsByHref(root->doc, root, reinterpret_cast<const xmlChar*>(href)); ns && ns->prefix) {
    return reinterpret_cast<const char*>(ns->prefix);
  }
  std::string prefix = preferred;
  for (int n = 1; xmlSearchNs(root->doc, root, x(prefix)); ++n) prefix = preferred + std::to_string(n);
  xmlNewNs(root, reinterpret_cast<const xmlChar*>(href), x(prefix));
  return prefix;
}

// The media size a ticket asks for: its PageMediaSize option's own size, the
// size of the capabilities option it names, else the default media.
MediaSize TicketMediaSize(xmlNode* ticketRoot, const Capabilities& caps) {
  const FeatureCaps* media = caps.Find(QName{kKeywordsNs, "PageMediaSize"});
  MediaSize size;
  xmlNode* feature = ticketRoot ? NamedChild(ticketRoot, "Feature", QName{kKeywordsNs, "PageMediaSize"}) : nullptr;
  if (xmlNode* option = FirstFrameworkChild(feature, "Option")) {
    long width = 0, height = 0;
    for (const auto& s : ReadScored(option)) {
      long* target = s.name == QName{kKeywordsNs, "MediaSizeWidth"}    ? &width
                     : s.name == QName{kKeywordsNs, "MediaSizeHeight"} ? &height
                                                                       : nullptr;
      if (!target) continue;
      std::string text = s.text;
      if (s.isParameterRef) {
        xmlNode* init = NamedChild(ticketRoot, "ParameterInit", s.parameter);
        text = init ? TextOf(FirstFrameworkChild(init, "Value")) : "";
      }
      ReadLength(text, target);
    }
    if (width > 0 && height > 0) return MediaSize{width, height};
    const OptionCaps* match = media->Match(option);
    if (match && Capabilities::SizeOf(*match, &size)) return size;
  }
  if (media->Default() && Capabilities::SizeOf(*media->Default(), &size)) return size;
  for (const OptionCaps& option : media->options) {
    if (Capabilities::SizeOf(option, &size)) return size;
  }
  return size;  // not reached: registration makes sure one option has a size
}

std::string TicketOrientation(xmlNode* ticketRoot, const Capabilities& caps) {
  const QName feature{kKeywordsNs, "PageOrientation"};
  xmlNode* node = ticketRoot ? NamedChild(ticketRoot, "Feature", feature) : nullptr;
  QName name;
  if (xmlNode* option = FirstFrameworkChild(node, "Option");
      option && NameOf(option, &name) && name.ns == kKeywordsNs) {
    return name.local;
  }
  const FeatureCaps* orientation = caps.Find(feature);
  const OptionCaps* fallback = orientation ? orientation->Default() : nullptr;
  return fallback && fallback->named && fallback->name.ns == kKeywordsNs ? fallback->name.local : "Portrait";
}

struct Imageable {
  long width, height, originWidth, originHeight, extentWidth, extentHeight;
};

// The imageable area relative to the page orientation: the logical page's
// margins are the media's turned with the content (Landscape turns it a
// quarter counter-clockwise).
Imageable ImageableFor(const MediaSize& media, const Margins& m, const std::string& orientation) {
  long left = m.left, top = m.top, right = m.right, bottom = m.bottom;
  long width = media.width, height = media.height;
  if (orientation == "Landscape") {
    left = m.bottom, top = m.left, right = m.top, bottom = m.right;
    std::swap(width, height);
  } else if (orientation == "ReverseLandscape") {
    left = m.top, top = m.right, right = m.bottom, bottom = m.left;
    std::swap(width, height);
  } else if (orientation == "ReversePortrait") {
    left = m.right, top = m.bottom, right = m.left, bottom = m.top;
  }
  // Margins wider than the media leave an empty area, never a negative one.
  const long extentWidth = std::max(0L, width - left - right);
  const long extentHeight = std::max(0L, height - top - bottom);
  return Imageable{width, height, std::min(left, width), std::min(top, height), extentWidth, extentHeight};
}

void AddIntegerProperty(xmlNode* parent, xmlNs* psf, const std::string& name, long value, const std::string& xsi,
                        const std::string& xsd) {
  auto x = [](const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); };
  xmlNode* property = xmlNewChild(parent, psf, x("Property"), nullptr);
  xmlNewProp(property, x("name"), x(name));
  xmlNode* v = xmlNewChild(property, psf, x("Value"), x(std::to_string(value)));
  xmlNs* xsiNs = xmlSearchNs(parent->doc, parent, x(xsi));
  xmlNewNsProp(v, xsiNs, x("type"), x(xsd + ":integer"));
}

std::string CapabilitiesFor(const Capabilities& caps, xmlNode* ticketRoot) {
  auto x = [](const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); };
  const Imageable area =
      ImageableFor(TicketMediaSize(ticketRoot, caps), caps.PageMargins(), TicketOrientation(ticketRoot, caps));
  DocPtr doc(xmlCopyDoc(caps.Doc(), 1));
  if (!doc) throw std::bad_alloc();
  xmlNode* root = xmlDocGetRootElement(doc.get());
  if (xmlNode* old = NamedChild(root, "Property", QName{kKeywordsNs, "PageImageableSize"})) {
    xmlUnlinkNode(old);
    xmlFreeNode(old);
  }
  const std::string psf = PrefixFor(root, kFrameworkNs, "psf");
  const std::string psk = PrefixFor(root, kKeywordsNs, "psk");
  const std::string xsi = PrefixFor(root, kSchemaInstanceNs, "xsi");
  const std::string xsd = PrefixFor(root, kSchemaNs, "xsd");
  xmlNs* psfNs = xmlSearchNs(doc.get(), root, x(psf));
  xmlNode* size = xmlNewChild(root, psfNs, x("Property"), nullptr);
  xmlNewProp(size, x("name"), x(psk + ":PageImageableSize"));
  AddIntegerProperty(size, psfNs, psk + ":ImageableSizeWidth", area.width, xsi, xsd);
  AddIntegerProperty(size, psfNs, psk + ":ImageableSizeHeight", area.height, xsi, xsd);
  xmlNode* imageable = xmlNewChild(size, psfNs, x("Property"), nullptr);
  xmlNewProp(imageable, x("name"), x(psk + ":ImageableArea"));
  AddIntegerProperty(imageable, psfNs, psk + ":OriginWidth", area.originWidth, xsi, xsd);
  AddIntegerProperty(imageable, psfNs, psk + ":OriginHeight", area.originHeight, xsi, xsd);
  AddIntegerProperty(imageable, psfNs, psk + ":ExtentWidth", area.extentWidth, xsi, xsd);
  AddIntegerProperty(imageable, psfNs, psk + ":ExtentHeight", area.extentHeight, xsi, xsd);
  return Serialize(doc.get());
}

}  // namespace
}  // namespace prntvpt
}  // namespace platform

using namespace platform::prntvpt;

extern "C" HRESULT PTOpenProvider(PCWSTR pszPrinterName, DWORD dwVersion, HPTPROVIDER* phProvider) {
  return Call("PTOpenProvider", [&]() -> HRESULT {
    if (!phProvider) return E_POINTER;
    *phProvider = nullptr;
    if (!pszPrinterName || !*pszPrinterName || dwVersion != 1) return E_INVALIDARG;
    std::wstring user;
    const HRESULT access = CheckCaller(nullptr, &user);
    if (FAILED(access)) return access;
    std::shared_ptr<const Printer> printer = FindPrinter(pszPrinterName);
    // What OpenPrinter answers for a name the spooler does not know.
    if (!printer) return HRESULT_FROM_WIN32(ERROR_INVALID_PRINTER_NAME);
    auto provider =
        std::make_unique<HPTPROVIDER__>(HPTPROVIDER__{std::move(printer), std::move(user), std::this_thread::get_id()});
    Registry& r = Registry::Instance();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.providers.insert(provider.get());
    *phProvider = provider.release();
    return S_OK;
  });
}

extern "C" HRESULT PTCloseProvider(HPTPROVIDER hProvider) {
  return Call("PTCloseProvider", [&]() -> HRESULT {
    Registry& r = Registry::Instance();
    std::unique_lock<std::mutex> lock(r.mutex);
    if (!hProvider || r.providers.erase(hProvider) == 0) return E_HANDLE;
    lock.unlock();
    delete hProvider;
    return S_OK;
  });
}

extern "C" HRESULT PTMergeAndValidatePrintTicket(HPTPROVIDER hProvider, IStream* pBaseTicket, IStream* pDeltaTicket,
                                                 EPrintTicketScope scope, IStream* pResultTicket,
                                                 BSTR* pbstrErrorMessage) {
  return Call("PTMergeAndValidatePrintTicket", [&]() -> HRESULT {
    if (pbstrErrorMessage) *pbstrErrorMessage = nullptr;
    if (!IsOpen(hProvider)) return E_HANDLE;
    // A provider serves only the thread that opened it.
    if (hProvider->thread != std::this_thread::get_id()) return E_INVALIDARG;
    const HRESULT access = CheckCaller(hProvider);
    if (FAILED(access)) return access;
    if (!pBaseTicket || !pResultTicket) return E_POINTER;
    if (scope != kPTPageScope && scope != kPTDocumentScope && scope != kPTJobScope) return E_INVALIDARG;

    std::string baseText, deltaText;
    HRESULT hr = ReadAll(pBaseTicket, &baseText);
    if (SUCCEEDED(hr) && pDeltaTicket) hr = ReadAll(pDeltaTicket, &deltaText);
    if (FAILED(hr)) return hr;
    DocPtr base, delta;
    try {
      base = ParseSchemaDocument(baseText, "PrintTicket");
    } catch (const SchemaError& e) {
      SetMessage(pbstrErrorMessage, std::string("The base PrintTicket is not valid: ") + e.what());
      return E_PRINTTICKET_FORMAT;
    }
    if (pDeltaTicket) {
      try {
        delta = ParseSchemaDocument(deltaText, "PrintTicket");
      } catch (const SchemaError& e) {
        SetMessage(pbstrErrorMessage, std::string("The delta PrintTicket is not valid: ") + e.what());
        return E_DELTA_PRINTTICKET_FORMAT;
      }
    }
    std::unique_ptr<Capabilities> caps = Capabilities::Parse(hProvider->printer->capabilities);

    DocPtr result = BaseInScope(base.get(), scope);
    xmlNode* root = xmlDocGetRootElement(result.get());
    if (delta) MergeDelta(root, xmlDocGetRootElement(delta.get()), scope);
    const bool resolvedOptions = ResolveAgainst(root, *caps);
    const bool resolved = ResolveParameters(root, *caps) || resolvedOptions;
    hr = WriteAll(pResultTicket, Serialize(result.get()));
    if (FAILED(hr)) return hr;
    return resolved ? S_PT_CONFLICT_RESOLVED : S_PT_NO_CONFLICT;
  });
}

extern "C" HRESULT PTGetPrintCapabilities(HPTPROVIDER hProvider, IStream* pPrintTicket, IStream* pCapabilities,
                                          BSTR* pbstrErrorMessage) {
  return Call("PTGetPrintCapabilities", [&]() -> HRESULT {
    if (pbstrErrorMessage) *pbstrErrorMessage = nullptr;
    if (!IsOpen(hProvider)) return E_HANDLE;
    // A provider serves only the thread that opened it.
    if (hProvider->thread != std::this_thread::get_id()) return E_INVALIDARG;
    const HRESULT access = CheckCaller(hProvider);
    if (FAILED(access)) return access;
    if (!pCapabilities) return E_POINTER;
    DocPtr ticket;
    if (pPrintTicket) {
      std::string text;
      const HRESULT hr = ReadAll(pPrintTicket, &text);
      if (FAILED(hr)) return hr;
      try {
        ticket = ParseSchemaDocument(text, "PrintTicket");
      } catch (const SchemaError& e) {
        SetMessage(pbstrErrorMessage, std::string("The PrintTicket is not valid: ") + e.what());
        return E_PRINTTICKET_FORMAT;
      }
    }
    std::unique_ptr<Capabilities> caps = Capabilities::Parse(hProvider->printer->capabilities);
    return WriteAll(pCapabilities, CapabilitiesFor(*caps, ticket ? xmlDocGetRootElement(ticket.get()) : nullptr));
  });
}

namespace platform {

void RegisterPrintCapabilities(const std::wstring& printerName, const std::string& capabilitiesXml) {
  if (printerName.empty()) throw std::invalid_argument("a printer needs a name");
  try {
    Capabilities::Parse(capabilitiesXml);
  } catch (const SchemaError& e) {
    throw std::invalid_argument(std::string("unusable PrintCapabilities: ") + e.what());
  }
  auto printer = std::make_shared<const Printer>(Printer{printerName, capabilitiesXml});
  Registry& r = Registry::Instance();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.printers[FoldName(printerName)] = std::move(printer);
}

bool UnregisterPrintCapabilities(const std::wstring& printerName) {
  Registry& r = Registry::Instance();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.printers.erase(FoldName(printerName)) != 0;
}

void CheckPrintTicket(const std::string& ticketXml) {
  try {
    prntvpt::ParseSchemaDocument(ticketXml, "PrintTicket");
  } catch (const SchemaError& e) {
    throw std::invalid_argument(std::string("unusable PrintTicket: ") + e.what());
  }
}

void SetPrintTicketCallObserver(std::function<void(const char* call, HRESULT hr, bool impersonating)> observer) {
  Registry& r = Registry::Instance();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.observer = std::move(observer);
}

}  // namespace platform
