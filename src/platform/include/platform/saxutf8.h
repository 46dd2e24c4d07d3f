// An extension of this system's SAX reader, not of MSXML: the attributes it
// hands to ISAXContentHandler::startElement also answer ISAXAttributesUtf8,
// which gives each attribute's names and value in UTF-8, as the parser read
// them. A handler that only copies attributes into UTF-8 markup so saves the
// conversion to wide text and back. Handlers ask with QueryInterface and keep
// to ISAXAttributes when it is not answered (as with MSXML itself).
#pragma once

#include "platform/msxml6.h"

struct ISAXAttributesUtf8 : ISAXAttributes {
  // The attribute at nIndex (as getName and getValue count): its qualified name,
  // local name and value, none of them terminated; valid as long as the
  // ISAXAttributes strings are. The value holds its references resolved, as
  // getValue's does.
  virtual HRESULT STDMETHODCALLTYPE getUtf8(int nIndex, const char** ppQName, int* pcbQName, const char** ppLocalName,
                                            int* pcbLocalName, const char** ppValue, int* pcbValue) = 0;

 protected:
  ~ISAXAttributesUtf8() = default;
};

inline const IID IID_ISAXAttributesUtf8 = {0x2f43edf5, 0xc086, 0x4fc6, {0xa6, 0x9a, 0x82, 0x69, 0x28, 0x96, 0xc4, 0xa3}};
XPS_DECLARE_IID(ISAXAttributesUtf8, IID_ISAXAttributesUtf8);
