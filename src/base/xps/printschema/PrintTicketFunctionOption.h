// One feature of a PrintTicket as a feature id and an option id (indexes into
// the family's keyword tables; negative: not set), with the generic find, read,
// write and remove over the document handler. The data classes derive from it
// and supply the tables and the scopes.
#pragma once

#include "base/exception/Error.h"
#include "base/exception/ErrorIdiom.h"
#include "base/xps/printschema/FeatureScope.h"
#include "base/xps/printschema/IPrintSchemaOperation.h"
#include "base/xps/printschema/PrintSchemaHandler.h"
#include "base/xps/printschema/Qname.h"
#include "base/xps/printschema/SchemaBase.h"
#include "platform/windows.h"

namespace base {
namespace xps {
namespace printschema {

template <class FeatureEnum, class OptionEnum>
class PrintTicketFunctionOption : public IPrintSchemaOperation {
 public:
  using FeatureSchema = SchemaBase<FeatureEnum>;
  using OptionSchema = SchemaBase<OptionEnum>;

  PrintTicketFunctionOption(int featureId, int optionId) noexcept : m_featureId(featureId), m_optionId(optionId) {}

  // True when a feature of the family is in the ticket with a readable option name.
  bool Exists(IXMLDOMDocument2* pPrintTicket) override {
    PrintTicketHandler handler(pPrintTicket);
    return handler.HasFeatureOption(GetFeatureSchema().GetQnames(), GetOptionSchema().GetNamespaces());
  }

  // Takes the first feature of the family that the ticket holds with an option
  // the option table knows; otherwise the object stays as it is.
  void Read(IXMLDOMDocument2* pPrintTicket) override {
    PrintTicketHandler handler(pPrintTicket);
    const FeatureSchema& features = GetFeatureSchema();
    const OptionSchema& options = GetOptionSchema();
    Qname feature;
    Qname option;
    if (!handler.FindFeatureOption(features.GetQnames(), options.GetNamespaces(), feature, option)) return;
    const int optionId = static_cast<int>(options.GetId(option));
    if (optionId < 0) return;
    SetFeatureId(static_cast<int>(features.GetId(feature.ns, feature.localName)));
    SetOptionId(optionId);
    ReadProperties(handler, feature);
  }

  // Replaces every feature of the scope's name by one holding the current option,
  // appended as the ticket root's last child. The names are taken before the
  // ticket is touched.
  void Write(IXMLDOMDocument2* pPrintTicket, FeatureScope scope) override {
    PrintTicketHandler handler(pPrintTicket);
    const Qname feature = GetFeatureQname(scope);
    const Qname option = GetOptionQname();
    // A ticket without the feature is the ordinary case.
    handler.RemoveFeature(feature.localName.c_str(), feature.ns);
    CComPtr<IXMLDOMElement> featureElement;
    CComPtr<IXMLDOMElement> optionElement;
    BASE_THROW_IF_FAILED(handler.CreateFeatureOption(feature.localName.c_str(), option.localName.c_str(),
                                                     &featureElement, &optionElement, feature.ns, option.ns));
    WriteProperties(handler, optionElement, scope);
    BASE_THROW_IF_FAILED(handler.AppendToRoot(L"PrintTicket", featureElement));
  }

  void Remove(IXMLDOMDocument2* pPrintTicket) override {
    PrintTicketHandler handler(pPrintTicket);
    handler.RemoveFeatures(GetFeatureSchema().GetQnames());
  }

  void Write(IXMLDOMDocument2* pPrintTicket) override { Write(pPrintTicket, GetScope()); }

  virtual Qname GetFeatureQname() { return GetFeatureSchema().GetQname(static_cast<FeatureEnum>(GetFeatureId())); }
  virtual Qname GetFeatureQname(FeatureScope scope) {
    return GetFeatureSchema().GetQname(static_cast<FeatureEnum>(GetFeatureIdForScope(scope)));
  }
  virtual Qname GetOptionQname() {
    const OptionSchema& options = GetOptionSchema();
    return options.GetQname(static_cast<OptionEnum>(GetOptionId()));
  }

  // Log at level 2 and throw while the id is not set.
  virtual int GetFeatureId() {
    if (m_featureId < 0) BASE_THROW_LOGGED(exception::InvalidFeatureIdError, "feature id has not set yet.");
    return m_featureId;
  }
  virtual int GetOptionId() {
    if (m_optionId < 0 || m_featureId < 0) {
      BASE_THROW_LOGGED(exception::InvalidOptionIdError, "option id has not set yet or invalid feature id has set.");
    }
    return m_optionId;
  }
  virtual void SetFeatureId(int id) { m_featureId = id; }
  virtual void SetOptionId(int id) { m_optionId = id; }

  virtual FeatureScope GetScope() = 0;
  // Throws NotSupportedException for a scope the feature does not serve.
  virtual int GetFeatureIdForScope(FeatureScope scope) = 0;
  virtual const FeatureSchema& GetFeatureSchema() = 0;
  virtual const OptionSchema& GetOptionSchema() = 0;
  // Extra values of the feature that Read found, and their writing under the
  // new Option element.
  virtual void ReadProperties(PrintSchemaHandler& /*handler*/, const Qname& /*feature*/) {}
  virtual void WriteProperties(PrintSchemaHandler& /*handler*/, IXMLDOMElement* /*pOption*/, FeatureScope /*scope*/) {}

 protected:
  ~PrintTicketFunctionOption() = default;
  PrintTicketFunctionOption(const PrintTicketFunctionOption&) = default;
  PrintTicketFunctionOption& operator=(const PrintTicketFunctionOption&) = default;

  // GetFeatureId, or -1 once its error has been logged.
  int FeatureIdOrUnset() {
    try {
      return GetFeatureId();
    } catch (const exception::InvalidFeatureIdError&) {
      return -1;
    }
  }

  [[noreturn]] static void ThrowScopeNotSupported() {
    throw exception::NotSupportedException("this scope is not supported in this feature.");
  }

 private:
  int m_featureId;
  int m_optionId;
};

}  // namespace printschema
}  // namespace xps
}  // namespace base
