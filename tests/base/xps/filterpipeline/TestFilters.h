// Filter classes for the factory and DLL entry tests: they keep the filter
// contract of the templates (count in ModuleObjectCount from the end of the
// constructor to the start of the destructor).
#pragma once

#include <new>
#include <stdexcept>

#include "base/exception/HresultError.h"
#include "base/utility/UnknownBase.h"
#include "base/xps/filterpipeline/ModuleObjectCount.h"

namespace testfilters {

class CountedFilter : public base::utility::UnknownBase<IPrintPipelineFilter> {
 public:
  CountedFilter() { ::InterlockedIncrement(&base::xps::filterpipeline::ModuleObjectCount); }
  ~CountedFilter() override { ::InterlockedDecrement(&base::xps::filterpipeline::ModuleObjectCount); }
  HRESULT STDMETHODCALLTYPE InitializeFilter(IInterFilterCommunicator*, IPrintPipelinePropertyBag*,
                                             IPrintPipelineManagerControl*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ShutdownOperation() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE StartOperation() override { return S_OK; }
};

}  // namespace testfilters
