#pragma once

#include "base/xps/filterpipeline/XpsFilterFactoryBase.h"
#include "scrivener/LogOutputXpsFilter.h"

namespace scrivener {

class LogOutputXpsFilterFactory : public base::xps::filterpipeline::XpsFilterFactoryBase<LogOutputXpsFilter> {};

}  // namespace scrivener
