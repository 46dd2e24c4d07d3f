// The one header the base library and the filters include for the platform.
// On a Windows build this would be the SDK's windows.h and friends; here it
// gathers the stand-ins of src/platform.
#pragma once

#include "platform/wintypes.h"
#include "platform/unknwn.h"
#include "platform/objidl.h"
#include "platform/kernel.h"
#include "platform/fileapi.h"
#include "platform/profile.h"
#include "platform/strsafe.h"
#include "platform/stringapiset.h"
#include "platform/crt.h"
#include "platform/oleaut.h"
#include "platform/atl.h"
#include "platform/msxml6.h"
#include "platform/filterpipeline.h"
#include "platform/security.h"
#include "platform/gdiplus.h"
#include "platform/winspool.h"
