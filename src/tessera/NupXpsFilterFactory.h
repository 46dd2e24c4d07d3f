#pragma once

#include "base/xps/filterpipeline/XpsFilterFactoryBase.h"
#include "tessera/NupXpsFilter.h"

namespace tessera {

class NupXpsFilterFactory : public base::xps::filterpipeline::XpsFilterFactoryBase<NupXpsFilter> {};

}  // namespace tessera
