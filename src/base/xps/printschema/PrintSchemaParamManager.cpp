#include "base/xps/printschema/PrintSchemaParamManager.h"

#include <stdexcept>

#include "base/exception/ErrorIdiom.h"

namespace base {
namespace xps {
namespace printschema {

void PrintSchemaParamManager::Add(IPrintSchemaOperation* pParam) {
  if (!pParam) BASE_THROW_LOGGED(std::invalid_argument, "pParam is null.");
  m_params[pParam] = pParam;
}

void PrintSchemaParamManager::ReadAll(IXMLDOMDocument2* pPrintSchema) {
  if (!pPrintSchema) BASE_THROW_LOGGED(std::invalid_argument, "pPrintSchema is null.");
  for (const auto& entry : m_params) entry.second->Read(pPrintSchema);
}

}  // namespace printschema
}  // namespace xps
}  // namespace base
