#include "base/logging/Log.h"

#include <boost/thread/lock_guard.hpp>
#include <boost/thread/mutex.hpp>
#include <list>
#include <memory>
#include <stdexcept>
#include <string>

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

namespace {

void PrintCut(char* out, const char* format, va_list args) {
  ::_vsnprintf_s(out, kFormatBufferSize, _TRUNCATE, format, args);
}
void PrintCut(wchar_t* out, const wchar_t* format, va_list args) {
  ::_vsnwprintf_s(out, kFormatBufferSize, _TRUNCATE, format, args);
}

template <class C>
std::basic_string<C> Format(const C* format, va_list args) {
  if (!format) BASE_THROW_LOGGED(std::invalid_argument, "pMessage is null.");
  std::unique_ptr<C[]> buffer(new C[kFormatBufferSize]);
  // A longer message is cut to the buffer, never dropped.
  PrintCut(buffer.get(), format, args);
  return std::basic_string<C>(buffer.get());
}

// Formats the line for every registered consumer and hands it over with
// consume(consumer, line).
template <class C, class Consume>
void Broadcast(const C* format, va_list args, Consume consume) {
  // Checked before the lock: reporting it logs, which takes the lock itself.
  if (!format) BASE_THROW_LOGGED(std::invalid_argument, "pMessage is null.");
  boost::lock_guard<boost::mutex> lock(LogConsumersMutex);
  for (ILogConsumer* consumer : LogConsumers) {
    ArgList copy;
    va_copy(copy.ap, args);
    try {
      consume(consumer, Format(format, copy.ap));
    } catch (...) {
      // A failing consumer loses this line; the others still get it.
    }
  }
}

}  // namespace

std::string FormatV(const char* format, va_list args) { return Format(format, args); }

std::wstring FormatVW(const wchar_t* format, va_list args) { return Format(format, args); }

void Output(unsigned level, const char* format, ...) {
  ArgList args;
  va_start(args.ap, format);
  Broadcast(format, args.ap, [level](ILogConsumer* consumer, const std::string& line) {
    consumer->Consume(level, line);
  });
}

void OutputW(unsigned level, const wchar_t* format, ...) {
  ArgList args;
  va_start(args.ap, format);
  Broadcast(format, args.ap, [level](ILogConsumer* consumer, const std::wstring& line) {
    consumer->ConsumeW(level, line);
  });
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
