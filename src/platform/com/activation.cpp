// CoCreateInstance over the platform's class table.
#include "comobject.h"

namespace {

struct ClassEntry {
  const CLSID* clsid;
  platform::com::CreateFunction create;
};

}  // namespace

// The class identifiers live with their classes (msxml/guids.cpp).
extern "C" {
extern const CLSID CLSID_DOMDocument60;
extern const CLSID CLSID_SAXXMLReader60;
}

extern "C" HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid,
                                    LPVOID* ppv) {
  static const ClassEntry kClasses[] = {
      {&CLSID_DOMDocument60, &platform::msxml::CreateDOMDocument60},
      {&CLSID_SAXXMLReader60, &platform::msxml::CreateSAXXMLReader60},
  };
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (pUnkOuter) return CLASS_E_NOAGGREGATION;
  // Every class here is an in-process server.
  if ((dwClsContext & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
  for (const ClassEntry& entry : kClasses) {
    if (IsEqualCLSID(*entry.clsid, rclsid)) return entry.create(riid, ppv);
  }
  return REGDB_E_CLASSNOTREG;
}
