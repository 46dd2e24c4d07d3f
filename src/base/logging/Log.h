// The logging registry and its entry points. Every module has its own registry
// and lock; lines go to the registered consumers in registration order.
#pragma once

#include <cstdarg>
#include <string>

#include "platform/windows.h"

namespace base {
namespace logging {

// Levels passed with every line; no consumer filters on them.
enum LogLevel : unsigned { LogLevelError = 2, LogLevelWarning = 3, LogLevelInformation = 4 };

// A sink for log lines. Never deleted through this interface.
class ILogConsumer {
 public:
  virtual void Consume(unsigned level, const std::string& line) = 0;
  virtual void ConsumeW(unsigned level, const std::wstring& line) = 0;

 protected:
  ~ILogConsumer() = default;
};

// Writes every line, unchanged, to the debugger output.
class OutputDbgLogConsumer : public ILogConsumer {
 public:
  void Consume(unsigned level, const std::string& line) override;
  void ConsumeW(unsigned level, const std::wstring& line) override;
};

// The module's one consumer, registered by DllMain.
extern OutputDbgLogConsumer DefaultLogConsumer;

// A consumer may be registered once; it must outlive its registration and must
// not log itself.
void RegisterLogConsumer(ILogConsumer* consumer);
void UnregisterLogConsumer(ILogConsumer* consumer);
// Called with the registry lock held.
bool IsLogConsumerRegistered(ILogConsumer* consumer);

// The entry points. A text that is not a format of the caller's own making is
// passed as the argument of "%s". Messages are cut to 32767 characters.
void Log(unsigned level, const char* format, ...);
void LogWithErrorId(unsigned level, const char* file, int line, LONG errorId, const char* format, ...);
void LogWithErrorIdW(unsigned level, const wchar_t* file, int line, LONG errorId, const wchar_t* format, ...);

// Deliver one line to every consumer; used by the entry points.
void Output(unsigned level, const char* format, ...);
void OutputW(unsigned level, const wchar_t* format, ...);

std::string FormatV(const char* format, va_list args);
std::wstring FormatVW(const wchar_t* format, va_list args);

}  // namespace logging
}  // namespace base
