// The print filter pipeline's interfaces, as abstract classes. The host
// (src/host) implements them; the filters call them.
#pragma once

#include "platform/oleaut.h"

struct IImgErrorInfo;  // error details of a shutdown request; the system passes none

enum EXpsCompressionOptions { Compression_NotCompressed = 0, Compression_Normal = 1, Compression_Small = 2, Compression_Fast = 3 };
enum EXpsFontOptions { Font_Normal = 0, Font_Obfuscate = 1 };

// Seek origins of IPrintReadStream::Seek (as IStream's STREAM_SEEK_*; objidl.h
// defines the same values under the same guard).
#ifndef XPS_STREAM_SEEK_DEFINED
#define XPS_STREAM_SEEK_DEFINED
constexpr DWORD STREAM_SEEK_SET = 0;
constexpr DWORD STREAM_SEEK_CUR = 1;
constexpr DWORD STREAM_SEEK_END = 2;
#endif

struct IPrintReadStream : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Seek(LONGLONG dlibMove, DWORD dwOrigin, ULONGLONG* plibNewPosition) = 0;
  virtual HRESULT STDMETHODCALLTYPE ReadBytes(void* pvBuffer, ULONG cbRequested, ULONG* pcbRead, BOOL* pbEndOfFile) = 0;

 protected:
  ~IPrintReadStream() = default;
};

struct IPrintWriteStream : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE WriteBytes(const void* pvBuffer, ULONG cbBuffer, ULONG* pcbWritten) = 0;
  virtual void STDMETHODCALLTYPE Close() = 0;

 protected:
  ~IPrintWriteStream() = default;
};

struct IPrintReadStreamFactory : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetStream(IPrintReadStream** ppStream) = 0;

 protected:
  ~IPrintReadStreamFactory() = default;
};

struct IInterFilterCommunicator : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE RequestReader(void** ppIReader) = 0;
  virtual HRESULT STDMETHODCALLTYPE RequestWriter(void** ppIWriter) = 0;

 protected:
  ~IInterFilterCommunicator() = default;
};

struct IPrintPipelinePropertyBag : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE AddProperty(const wchar_t* pszName, const VARIANT* pVar) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetProperty(const wchar_t* pszName, VARIANT* pVar) = 0;
  virtual BOOL STDMETHODCALLTYPE DeleteProperty(const wchar_t* pszName) = 0;

 protected:
  ~IPrintPipelinePropertyBag() = default;
};

struct IPrintPipelineManagerControl : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE RequestShutdown(HRESULT hrReason, IImgErrorInfo* pReason) = 0;
  virtual HRESULT STDMETHODCALLTYPE FilterFinished() = 0;

 protected:
  ~IPrintPipelineManagerControl() = default;
};

struct IPrintPipelineFilter : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE InitializeFilter(IInterFilterCommunicator* pINegotiation,
                                                     IPrintPipelinePropertyBag* pIPropertyBag,
                                                     IPrintPipelineManagerControl* pIPipelineControl) = 0;
  virtual HRESULT STDMETHODCALLTYPE ShutdownOperation() = 0;
  virtual HRESULT STDMETHODCALLTYPE StartOperation() = 0;

 protected:
  ~IPrintPipelineFilter() = default;
};

// XPS parts.
struct IPartBase : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetUri(BSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetStream(IPrintReadStream** ppStream) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPartCompression(EXpsCompressionOptions* pCompression) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPartCompression(EXpsCompressionOptions compression) = 0;

 protected:
  ~IPartBase() = default;
};

struct IPartPrintTicket : IPartBase {
 protected:
  ~IPartPrintTicket() = default;
};

struct IPartFont : IPartBase {
  virtual HRESULT STDMETHODCALLTYPE GetFontProperties(BSTR* pContentType, EXpsFontOptions* pFontOptions) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetFontContent(BSTR pContentType) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetFontOptions(EXpsFontOptions options) = 0;

 protected:
  ~IPartFont() = default;
};

struct IPartImage : IPartBase {
  virtual HRESULT STDMETHODCALLTYPE GetImageProperties(BSTR* pContentType) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetImageContent(BSTR pContentType) = 0;

 protected:
  ~IPartImage() = default;
};

struct IPartResourceDictionary : IPartBase {
 protected:
  ~IPartResourceDictionary() = default;
};

struct IPartColorProfile : IPartBase {
 protected:
  ~IPartColorProfile() = default;
};

struct IPartThumbnail : IPartBase {
  virtual HRESULT STDMETHODCALLTYPE GetThumbnailProperties(BSTR* pContentType) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetThumbnailContent(BSTR pContentType) = 0;

 protected:
  ~IPartThumbnail() = default;
};

struct IPartDiscardControl : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetDiscardProperties(BSTR* uriSentinelPage, BSTR* uriPartToDiscard) = 0;

 protected:
  ~IPartDiscardControl() = default;
};

struct IXpsPartIterator : IUnknown {
  virtual void STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Current(BSTR* pUri, IUnknown** ppXpsPart) = 0;
  virtual BOOL STDMETHODCALLTYPE IsDone() = 0;
  virtual void STDMETHODCALLTYPE Next() = 0;

 protected:
  ~IXpsPartIterator() = default;
};

struct IFixedPage : IPartBase {
  virtual HRESULT STDMETHODCALLTYPE GetPrintTicket(IPartPrintTicket** ppPrintTicket) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPagePart(const wchar_t* uri, IUnknown** ppUnk) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetWriteStream(IPrintWriteStream** ppWriteStream) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPrintTicket(IPartPrintTicket* pPrintTicket) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPagePart(IUnknown* pUnk) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeleteResource(const wchar_t* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetXpsPartIterator(IXpsPartIterator** pXpsPartIt) = 0;

 protected:
  ~IFixedPage() = default;
};

struct IFixedDocument : IPartBase {
  virtual HRESULT STDMETHODCALLTYPE GetPrintTicket(IPartPrintTicket** ppPrintTicket) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPrintTicket(IPartPrintTicket* pPrintTicket) = 0;

 protected:
  ~IFixedDocument() = default;
};

struct IFixedDocumentSequence : IPartBase {
  virtual HRESULT STDMETHODCALLTYPE GetPrintTicket(IPartPrintTicket** ppPrintTicket) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPrintTicket(IPartPrintTicket* pPrintTicket) = 0;

 protected:
  ~IFixedDocumentSequence() = default;
};

struct IXpsDocument : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetThumbnail(IPartThumbnail** ppThumbnail) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetThumbnail(IPartThumbnail* pThumbnail) = 0;

 protected:
  ~IXpsDocument() = default;
};

struct IXpsDocumentProvider : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetXpsPart(IUnknown** ppIXpsPart) = 0;

 protected:
  ~IXpsDocumentProvider() = default;
};

struct IXpsDocumentConsumer : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SendXpsUnknown(IUnknown* pUnknown) = 0;
  virtual HRESULT STDMETHODCALLTYPE SendXpsDocument(IXpsDocument* pIXpsDocument) = 0;
  virtual HRESULT STDMETHODCALLTYPE SendFixedDocumentSequence(IFixedDocumentSequence* pIFixedDocumentSequence) = 0;
  virtual HRESULT STDMETHODCALLTYPE SendFixedDocument(IFixedDocument* pIFixedDocument) = 0;
  virtual HRESULT STDMETHODCALLTYPE SendFixedPage(IFixedPage* pIFixedPage) = 0;
  virtual HRESULT STDMETHODCALLTYPE CloseSender() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetNewEmptyPart(const wchar_t* uri, REFIID riid, void** ppNewObject,
                                                    IPrintWriteStream** ppWriteStream) = 0;

 protected:
  ~IXpsDocumentConsumer() = default;
};

extern "C" {
extern const IID IID_IPrintReadStream;
extern const IID IID_IPrintWriteStream;
extern const IID IID_IPrintReadStreamFactory;
extern const IID IID_IInterFilterCommunicator;
extern const IID IID_IPrintPipelinePropertyBag;
extern const IID IID_IPrintPipelineManagerControl;
extern const IID IID_IPrintPipelineFilter;
extern const IID IID_IPartBase;
extern const IID IID_IPartPrintTicket;
extern const IID IID_IPartFont;
extern const IID IID_IPartImage;
extern const IID IID_IPartResourceDictionary;
extern const IID IID_IPartColorProfile;
extern const IID IID_IPartThumbnail;
extern const IID IID_IPartDiscardControl;
extern const IID IID_IXpsPartIterator;
extern const IID IID_IFixedPage;
extern const IID IID_IFixedDocument;
extern const IID IID_IFixedDocumentSequence;
extern const IID IID_IXpsDocument;
extern const IID IID_IXpsDocumentProvider;
extern const IID IID_IXpsDocumentConsumer;
}

XPS_DECLARE_IID(IPrintReadStream, IID_IPrintReadStream);
XPS_DECLARE_IID(IPrintWriteStream, IID_IPrintWriteStream);
XPS_DECLARE_IID(IPrintReadStreamFactory, IID_IPrintReadStreamFactory);
XPS_DECLARE_IID(IInterFilterCommunicator, IID_IInterFilterCommunicator);
XPS_DECLARE_IID(IPrintPipelinePropertyBag, IID_IPrintPipelinePropertyBag);
XPS_DECLARE_IID(IPrintPipelineManagerControl, IID_IPrintPipelineManagerControl);
XPS_DECLARE_IID(IPrintPipelineFilter, IID_IPrintPipelineFilter);
XPS_DECLARE_IID(IPartBase, IID_IPartBase);
XPS_DECLARE_IID(IPartPrintTicket, IID_IPartPrintTicket);
XPS_DECLARE_IID(IPartFont, IID_IPartFont);
XPS_DECLARE_IID(IPartImage, IID_IPartImage);
XPS_DECLARE_IID(IPartResourceDictionary, IID_IPartResourceDictionary);
XPS_DECLARE_IID(IPartColorProfile, IID_IPartColorProfile);
XPS_DECLARE_IID(IPartThumbnail, IID_IPartThumbnail);
XPS_DECLARE_IID(IPartDiscardControl, IID_IPartDiscardControl);
XPS_DECLARE_IID(IXpsPartIterator, IID_IXpsPartIterator);
XPS_DECLARE_IID(IFixedPage, IID_IFixedPage);
XPS_DECLARE_IID(IFixedDocument, IID_IFixedDocument);
XPS_DECLARE_IID(IFixedDocumentSequence, IID_IFixedDocumentSequence);
XPS_DECLARE_IID(IXpsDocument, IID_IXpsDocument);
XPS_DECLARE_IID(IXpsDocumentProvider, IID_IXpsDocumentProvider);
XPS_DECLARE_IID(IXpsDocumentConsumer, IID_IXpsDocumentConsumer);
