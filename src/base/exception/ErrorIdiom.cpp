#include "base/exception/ErrorIdiom.h"

#include <boost/format.hpp>
#include <new>
#include <string>

namespace base {
namespace exception {

std::string FormatErrorText(const char* file, int line, const char* message) {
  return (boost::format("%s(%d) : %s\n") % (file ? file : "") % line % (message ? message : "")).str();
}

namespace {
// An exception's text is one log line: the error idiom's texts end in "\n"
// already, others (Boost's, the standard library's) get it here.
void LogText(const char* text) noexcept {
  try {
    const std::size_t length = text ? std::char_traits<char>::length(text) : 0;
    const bool ended = length > 0 && text[length - 1] == '\n';
    base::logging::Log(base::logging::LogLevelError, ended ? "%s" : "%s\n", text ? text : "");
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
