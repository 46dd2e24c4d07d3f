#pragma once

#include <exception>
#include <string>

namespace base {
namespace exception {

namespace detail {
// An exception that carries only the message it was built with.
class MessageException : public std::exception {
 public:
  explicit MessageException(const char* message) : m_message(message ? message : "") {}
  const char* what() const noexcept override { return m_message.c_str(); }

 private:
  std::string m_message;
};
}  // namespace detail

// Base of the print schema id errors.
class Error : public detail::MessageException {
 public:
  using MessageException::MessageException;
};

// A print schema data object whose feature id is not set.
class InvalidFeatureIdError : public Error {
 public:
  using Error::Error;
};

// A print schema data object whose option id or feature id is not set.
class InvalidOptionIdError : public Error {
 public:
  using Error::Error;
};

// A scope a feature does not serve. Bare message, never logged.
class NotSupportedException : public detail::MessageException {
 public:
  using MessageException::MessageException;
};

// An operation a data object does not have. Bare message, never logged.
class NotImplementedException : public detail::MessageException {
 public:
  using MessageException::MessageException;
};

}  // namespace exception
}  // namespace base
