#pragma once

#include "platform/windows.h"

// The class identifier of the N-up filter, named by the driver's pipeline configuration:
// {c79dddc0-26cf-4258-917f-bb47725dadb2}.
extern "C" const CLSID CLSID_NupXpsFilter;
