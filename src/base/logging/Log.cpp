#include "base/logging/Log.h"

#include <boost/thread/lock_guard.hpp>
#include <boost/thread/mutex.hpp>
#include <list>
#include <memory>
#include <stdexcept>

#include "base/exception/ErrorIdiom.h"

namespace base {
namespace logging {

namespace {
std::list<ILogConsumer*> LogConsumers;
boost::mutex LogConsumersMutex;

constexpr std::size_t kFormatBufferSize = 0x8000;  // characters, terminator included

// Ends a va_list also when formatting throws.
struct ArgList {
  va_list ap;
  ~ArgList() { va_end(ap); }
};
}  // namespace

OutputDbgLogConsumer DefaultLogConsumer;

void OutputDbgLogConsumer::Consume(unsigned, const std::string& line) { ::OutputDebugStringA(line.c_str()); }

void OutputDbgLogConsumer::ConsumeW(unsigned, const std::wstring& line) { ::OutputDebugStringW(line.c_str()); }

bool IsLogConsumerRegistered(ILogConsumer* consumer) {
  for (ILogConsumer* registered : LogConsumers) {
    if (registered == consumer) return true;
  }
  return false;
}

void RegisterLogConsumer(ILogConsumer* consumer) {
  boost::lock_guard<boost::mutex> lock(LogConsumersMutex);
  if (IsLogConsumerRegistered(consumer)) {
    throw std::logic_error("the LogConsumer you specified is already registered.");
  }
  LogConsumers.push_back(consumer);
}

void UnregisterLogConsumer(ILogConsumer* consumer) {
  boost::lock_guard<boost::mutex> lock(LogConsumersMutex);
  if (!IsLogConsumerRegistered(consumer)) {
    throw std::logic_error("the LogConsumer you specified is not registered.");
  }
  LogConsumers.remove(consumer);
}

std::string FormatV(const char* format, va_list args) {
  if (!format) BASE_THROW_LOGGED(std::invalid_argument, "pMessage is null.");
  std::unique_ptr<char[]> buffer(new char[kFormatBufferSize]);
  // A longer message is cut to the buffer, never dropped.
  ::_vsnprintf_s(buffer.get(), kFormatBufferSize, _TRUNCATE, format, args);
  return std::string(buffer.get());
}

std::wstring FormatVW(const wchar_t* format, va_list args) {
  if (!format) BASE_THROW_LOGGED(std::invalid_argument, "pMessage is null.");
  std::unique_ptr<wchar_t[]> buffer(new wchar_t[kFormatBufferSize]);
  ::_vsnwprintf_s(buffer.get(), kFormatBufferSize, _TRUNCATE, format, args);
  return std::wstring(buffer.get());
}

void Output(unsigned level, const char* format, ...) {
  boost::lock_guard<boost::mutex> lock(LogConsumersMutex);
  for (ILogConsumer* consumer : LogConsumers) {
    ArgList args;
    va_start(args.ap, format);
    try {
      const std::string line = FormatV(format, args.ap);
      consumer->Consume(level, line);
    } catch (...) {
      // A failing consumer loses this line; the others still get it.
    }
  }
}

void OutputW(unsigned level, const wchar_t* format, ...) {
  boost::lock_guard<boost::mutex> lock(LogConsumersMutex);
  for (ILogConsumer* consumer : LogConsumers) {
    ArgList args;
    va_start(args.ap, format);
    try {
      const std::wstring line = FormatVW(format, args.ap);
      consumer->ConsumeW(level, line);
    } catch (...) {
    }
  }
}

void Log(unsigned level, const char* format, ...) {
  if (!format) BASE_THROW_LOGGED(std::invalid_argument, "pMessage is null");
  std::string message;
  {
    ArgList args;
    va_start(args.ap, format);
    message = FormatV(format, args.ap);
  }
  Output(level, "%s", message.c_str());
}

void LogWithErrorId(unsigned level, const char* file, int line, LONG errorId, const char* format, ...) {
  if (!file) BASE_THROW_LOGGED(std::invalid_argument, "pFileName is null.");
  if (!format) BASE_THROW_LOGGED(std::invalid_argument, "pMessage is null.");
  std::string message;
  {
    ArgList args;
    va_start(args.ap, format);
    message = FormatV(format, args.ap);
  }
  Output(level, "%s(%d) : ErrorID:%d(0x%x) %s\n", file, line, errorId, errorId, message.c_str());
}

void LogWithErrorIdW(unsigned level, const wchar_t* file, int line, LONG errorId, const wchar_t* format, ...) {
  if (!file) BASE_THROW_LOGGED(std::invalid_argument, "pFileName is null.");
  if (!format) BASE_THROW_LOGGED(std::invalid_argument, "pMessage is null.");
  std::wstring message;
  {
    ArgList args;
    va_start(args.ap, format);
    message = FormatVW(format, args.ap);
  }
  OutputW(level, L"%s(%d) : ErrorID:%d(0x%x) %s\n", file, line, errorId, errorId, message.c_str());
}

}  // namespace logging
}  // namespace base
