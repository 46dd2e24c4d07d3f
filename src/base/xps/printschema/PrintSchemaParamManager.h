// Data objects read together from one PrintTicket. The objects are not owned
// and must outlive the manager.
#pragma once

#include <map>

#include "base/xps/printschema/IPrintSchemaOperation.h"
#include "platform/windows.h"

namespace base {
namespace xps {
namespace printschema {

class PrintSchemaParamManager {
 public:
  // Registers the object once; a null pointer is logged and thrown as
  // std::invalid_argument.
  void Add(IPrintSchemaOperation* pParam);
  // Read on every object in ascending order of address (for members of one
  // owner, their declaration order). A null ticket is logged and thrown as
  // std::invalid_argument; an exception of one Read ends the walk.
  void ReadAll(IXMLDOMDocument2* pPrintSchema);

 private:
  std::map<IPrintSchemaOperation*, IPrintSchemaOperation*> m_params;
};

}  // namespace printschema
}  // namespace xps
}  // namespace base
