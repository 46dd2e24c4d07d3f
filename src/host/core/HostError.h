#pragma once

#include <stdexcept>
#include <string>

#include "platform/comguard.h"
#include "platform/windows.h"

namespace host {

// A failure of the host: the HRESULT that describes it and a message naming what failed.
class HostError : public std::runtime_error, public platform::HresultCarrier {
 public:
  HostError(HRESULT hr, const std::string& message) : std::runtime_error(message), m_hr(hr) {}
  HRESULT Hresult() const noexcept override { return m_hr; }

 private:
  HRESULT m_hr;
};

// A file that cannot be opened or read, its message ending with the system's own
// reason ("cannot open a.xps: No such file or directory"): the HRESULT adds nothing.
class FileError : public HostError {
 public:
  using HostError::HostError;
};

// HRESULT_FROM_WIN32 of the Win32 counterpart of an errno value.
HRESULT HresultFromErrno(int err);

// "0x80004005 (Unspecified error)": an HRESULT with the system's text.
std::string DescribeHresult(HRESULT hr);

}  // namespace host
