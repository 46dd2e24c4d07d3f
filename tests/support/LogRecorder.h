// A log consumer that records every line, registered for the lifetime of the object.
#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "base/logging/Log.h"
#include "platform/utf8.h"

namespace testsupport {

class LogRecorder : public base::logging::ILogConsumer {
 public:
  struct Line {
    unsigned level;
    std::string text;  // wide lines are kept as UTF-8
  };

  LogRecorder() { base::logging::RegisterLogConsumer(this); }
  ~LogRecorder() { base::logging::UnregisterLogConsumer(this); }
  LogRecorder(const LogRecorder&) = delete;
  LogRecorder& operator=(const LogRecorder&) = delete;

  void Consume(unsigned level, const std::string& line) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.push_back({level, line});
  }
  void ConsumeW(unsigned level, const std::wstring& line) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.push_back({level, platform::ToUtf8(line)});
  }

  std::vector<Line> Lines() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
  }
  // Lines holding the text, at the level given (0: any level).
  std::size_t Count(const std::string& text, unsigned level = 0) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::count_if(m_lines.begin(), m_lines.end(), [&](const Line& l) {
      return l.text.find(text) != std::string::npos && (level == 0 || l.level == level);
    });
  }
  bool Contains(const std::string& text, unsigned level = 0) const { return Count(text, level) > 0; }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.clear();
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<Line> m_lines;
};

}  // namespace testsupport
