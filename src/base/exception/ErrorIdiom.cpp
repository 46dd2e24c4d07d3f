#include "base/exception/ErrorIdiom.h"

#include <boost/format.hpp>
#include <new>

namespace base {
namespace exception {

std::string FormatErrorText(const char* file, int line, const char* message) {
  return (boost::format("%s(%d) : %s\n") % (file ? file : "") % line % (message ? message : "")).str();
}

namespace {
void LogText(const char* text) noexcept {
  try {
    base::logging::Log(base::logging::LogLevelError, "%s", text);
  } catch (...) {
    // Logging is best effort here: the HRESULT still reaches the caller.
  }
}
}  // namespace

HRESULT MapCurrentException(const char* file, int line) noexcept {
  try {
    throw;
  } catch (const std::bad_alloc& e) {
    LogText(e.what());
    return E_OUTOFMEMORY;
  } catch (const HresultError& e) {
    LogText(e.what());
    return e.GetHresult();
  } catch (const std::exception& e) {
    LogText(e.what());
    return E_FAIL;
  } catch (...) {
    try {
      base::logging::LogWithErrorId(base::logging::LogLevelError, file, line, 0, "Unexpected exception has occured.");
    } catch (...) {
    }
    return E_UNEXPECTED;
  }
}

}  // namespace exception
}  // namespace base
