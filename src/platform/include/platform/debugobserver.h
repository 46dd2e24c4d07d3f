// A host's look at the debugger output of its own threads: while a thread has
// an observer, every text that thread passes to OutputDebugStringA/W (UTF-8)
// reaches the observer too, whatever the sink does with it. The host uses it to
// learn the last error a filter logged on the filter's thread.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace platform {

using DebugOutputObserver = std::function<void(const std::string& text)>;

// Sets (or, with an empty function, clears) the calling thread's observer.
void SetThreadDebugOutputObserver(DebugOutputObserver observer);

// Called by the debugger-output functions with each text.
void NotifyDebugOutputObserver(const char* data, std::size_t size) noexcept;

}  // namespace platform
