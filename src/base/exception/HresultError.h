#pragma once

#include <exception>
#include <string>

#include "platform/windows.h"

namespace base {
namespace exception {

// A failed platform call: the HRESULT and "file(line) : system text\n".
class HresultError : public std::exception {
 public:
  HresultError(HRESULT hr, const char* file, int line);
  ~HresultError() override = default;
  const char* what() const noexcept override { return m_text.c_str(); }
  virtual HRESULT GetHresult() const noexcept { return m_hr; }

  // The system's text for hr, or "Unknown error 0x<hex>\n" when it has none.
  static std::string FormatSystemMessage(HRESULT hr);

 private:
  HRESULT m_hr;
  std::string m_text;
};

}  // namespace exception
}  // namespace base
