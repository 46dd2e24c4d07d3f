// The error idiom: how a failure becomes a text, a log line and an exception,
// and how an exception becomes an HRESULT where a COM method returns.
#pragma once

#include <string>

#include "base/exception/HresultError.h"
#include "base/logging/Log.h"

namespace base {
namespace exception {

// "file(line) : message\n".
std::string FormatErrorText(const char* file, int line, const char* message);

// Logs the error text at level 2 and throws E carrying it.
template <class E>
[[noreturn]] void ThrowLogged(const char* file, int line, const char* message) {
  const std::string text = FormatErrorText(file, line, message);
  base::logging::Log(base::logging::LogLevelError, "%s", text.c_str());
  throw E(text.c_str());
}

// Maps the exception being handled to an HRESULT and logs it; call it only
// inside a catch block. std::bad_alloc gives E_OUTOFMEMORY, HresultError its
// HRESULT, another std::exception E_FAIL (each with its text at level 2), and
// anything else E_UNEXPECTED with "Unexpected exception has occured." naming
// the boundary's file and line.
HRESULT MapCurrentException(const char* file, int line) noexcept;

// Runs f at a COM boundary: S_OK when it returns, the mapped HRESULT when it throws.
template <class F>
HRESULT CallAtBoundary(const char* file, int line, F&& f) noexcept {
  try {
    f();
    return S_OK;
  } catch (...) {
    return MapCurrentException(file, line);
  }
}

}  // namespace exception
}  // namespace base

// Logs "file(line) : message" at level 2 and throws ExceptionType with that text.
#define BASE_THROW_LOGGED(ExceptionType, message) \
  ::base::exception::ThrowLogged<ExceptionType>(__FILE__, __LINE__, message)

// Throws HresultError for a failed HRESULT, logging nothing (the boundary logs it).
#define BASE_THROW_IF_FAILED(expression)                                       \
  do {                                                                         \
    const HRESULT baseHrOfCall_ = (expression);                                \
    if (FAILED(baseHrOfCall_)) {                                               \
      throw ::base::exception::HresultError(baseHrOfCall_, __FILE__, __LINE__); \
    }                                                                          \
  } while (false)

#define BASE_THROW_HRESULT(hr) throw ::base::exception::HresultError((hr), __FILE__, __LINE__)

// Runs a block at a COM boundary and gives its HRESULT.
#define BASE_COM_BOUNDARY(block) ::base::exception::CallAtBoundary(__FILE__, __LINE__, [&]() { block; })
