#include <functional>
#include <map>
#include <mutex>

#include "platform/kernel.h"
#include "platform/security.h"

namespace {

std::mutex& TokenLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
// Token handle -> user name. Handles are addresses of heap cells, so they never
// collide with other handles of the platform.
std::map<HANDLE, std::wstring>& Tokens() {
  static auto* tokens = new std::map<HANDLE, std::wstring>;
  return *tokens;
}

thread_local HANDLE t_token = nullptr;

std::mutex& ObserverLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::function<void(HANDLE)>& Observer() {
  static auto* observer = new std::function<void(HANDLE)>;
  return *observer;
}

HANDLE CurrentThreadPseudoHandle() { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2)); }

}  // namespace

extern "C" HANDLE GetCurrentThread() { return CurrentThreadPseudoHandle(); }

extern "C" BOOL SetThreadToken(HANDLE* Thread, HANDLE Token) {
  if (Thread && *Thread != CurrentThreadPseudoHandle()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (Token && !platform::IsIssuedToken(Token)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  t_token = Token;
  std::function<void(HANDLE)> observer;
  {
    std::lock_guard<std::mutex> lock(ObserverLock());
    observer = Observer();
  }
  if (observer) observer(Token);
  return TRUE;
}

namespace platform {

HANDLE IssueUserToken(const std::wstring& userName) {
  HANDLE token = new char;
  std::lock_guard<std::mutex> lock(TokenLock());
  Tokens()[token] = userName;
  return token;
}

void RevokeUserToken(HANDLE token) {
  std::lock_guard<std::mutex> lock(TokenLock());
  auto it = Tokens().find(token);
  if (it == Tokens().end()) return;
  Tokens().erase(it);
  delete static_cast<char*>(token);
}

bool IsIssuedToken(HANDLE token) {
  std::lock_guard<std::mutex> lock(TokenLock());
  return Tokens().count(token) != 0;
}

HANDLE CurrentThreadToken() { return t_token; }

bool IsImpersonating() { return t_token != nullptr; }

void SetThreadTokenObserver(std::function<void(HANDLE token)> observer) {
  std::lock_guard<std::mutex> lock(ObserverLock());
  Observer() = std::move(observer);
}

std::wstring TokenUserName(HANDLE token) {
  std::lock_guard<std::mutex> lock(TokenLock());
  auto it = Tokens().find(token);
  return it == Tokens().end() ? std::wstring() : it->second;
}

}  // namespace platform
