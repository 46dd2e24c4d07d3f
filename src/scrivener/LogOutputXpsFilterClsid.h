#pragma once

#include "platform/windows.h"

// The class identifier of the log output filter, named by the driver's pipeline
// configuration: {c2fd3ce2-12f9-444a-8f44-a042174de3af}.
extern "C" const CLSID CLSID_LogOutputXpsFilter;
