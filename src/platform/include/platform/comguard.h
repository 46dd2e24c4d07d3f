// The boundary of a COM method: no C++ exception may cross it. An exception
// that carries an HRESULT answers that HRESULT, running out of memory
// E_OUTOFMEMORY, any other exception E_FAIL (E_UNEXPECTED when it is not a
// std::exception). The one guard the platform's and the host's objects share.
#pragma once

#include <exception>
#include <new>
#include <type_traits>

#include "platform/wintypes.h"

namespace platform {

// Mixed into an exception class whose objects carry the HRESULT to answer.
class HresultCarrier {
 public:
  virtual ~HresultCarrier() = default;
  virtual HRESULT Hresult() const noexcept = 0;
};

// The HRESULT for the exception being handled (call inside a catch block).
inline HRESULT HresultOfCurrentException() noexcept {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const HresultCarrier& e) {
    const HRESULT hr = e.Hresult();
    return FAILED(hr) ? hr : E_FAIL;
  } catch (const std::exception&) {
    return E_FAIL;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

// Runs call, which answers an HRESULT (or nothing: then S_OK), and answers
// the failure of an exception it throws.
template <class F>
HRESULT ComGuard(F&& call) noexcept {
  try {
    if constexpr (std::is_void_v<decltype(call())>) {
      call();
      return S_OK;
    } else {
      return call();
    }
  } catch (...) {
    return HresultOfCurrentException();
  }
}

}  // namespace platform
