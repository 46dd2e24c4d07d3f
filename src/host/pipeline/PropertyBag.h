// The job's property bag, shared by its filters across their threads.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "host/core/ComObject.h"

namespace host {

class PropertyBag : public ComObject<IPrintPipelinePropertyBag> {
 public:
  ~PropertyBag() override;

  // Stores a copy of the value, replacing one of the same name.
  HRESULT STDMETHODCALLTYPE AddProperty(const wchar_t* pszName, const VARIANT* pVar) override;
  // Hands out a copy; a missing name gives HRESULT_FROM_WIN32(ERROR_NOT_FOUND).
  HRESULT STDMETHODCALLTYPE GetProperty(const wchar_t* pszName, VARIANT* pVar) override;
  BOOL STDMETHODCALLTYPE DeleteProperty(const wchar_t* pszName) override;

  // Host-side helpers.
  void SetHandle(const wchar_t* name, HANDLE handle);  // VT_BYREF, as the pipeline passes handles
  void SetString(const wchar_t* name, const std::wstring& value);
  void SetObject(const wchar_t* name, IUnknown* object);
  // The string value of a property, or empty when missing or not a string.
  std::wstring GetString(const wchar_t* name);
  // Every string property.
  std::map<std::wstring, std::wstring> Strings();

 private:
  std::mutex m_mutex;
  std::map<std::wstring, VARIANT> m_values;
};

}  // namespace host
