// The ticket operations of a feature data object, as PrintSchemaParamManager
// holds it. Never deleted through this interface.
#pragma once

#include "base/xps/printschema/FeatureScope.h"
#include "platform/windows.h"

namespace base {
namespace xps {
namespace printschema {

class IPrintSchemaOperation {
 public:
  virtual bool Exists(IXMLDOMDocument2* pPrintTicket) = 0;
  virtual void Read(IXMLDOMDocument2* pPrintTicket) = 0;
  virtual void Write(IXMLDOMDocument2* pPrintTicket, FeatureScope scope) = 0;
  virtual void Remove(IXMLDOMDocument2* pPrintTicket) = 0;
  virtual void Write(IXMLDOMDocument2* pPrintTicket) = 0;

 protected:
  IPrintSchemaOperation() = default;
  IPrintSchemaOperation(const IPrintSchemaOperation&) = default;
  IPrintSchemaOperation& operator=(const IPrintSchemaOperation&) = default;
  ~IPrintSchemaOperation() = default;
};

}  // namespace printschema
}  // namespace xps
}  // namespace base
