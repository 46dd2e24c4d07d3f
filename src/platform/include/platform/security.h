// Thread impersonation. Tokens are handles the host issues for the job's user;
// SetThreadToken makes the calling thread impersonate one of them.
#pragma once

#include <functional>
#include <string>

#include "platform/wintypes.h"

extern "C" {
// A pseudo-handle for the calling thread, as on Windows.
HANDLE GetCurrentThread();
// Thread: null or the pointer to GetCurrentThread()'s handle (other threads are
// not served: ERROR_INVALID_HANDLE). Token: an issued token, or null to stop
// impersonating. An unknown token fails with ERROR_INVALID_HANDLE.
BOOL SetThreadToken(HANDLE* Thread, HANDLE Token);
}

namespace platform {
HANDLE IssueUserToken(const std::wstring& userName);
// Revoked tokens are unknown from then on; threads still holding one keep it
// until they set another.
void RevokeUserToken(HANDLE token);
bool IsIssuedToken(HANDLE token);
// The token the calling thread impersonates, or null.
HANDLE CurrentThreadToken();
bool IsImpersonating();
// The user a token was issued for; empty for an unknown token.
std::wstring TokenUserName(HANDLE token);
// Test hook: called on the calling thread after every SetThreadToken that
// succeeded, with the thread's new token (null when it stopped impersonating).
// An empty function removes it.
void SetThreadTokenObserver(std::function<void(HANDLE token)> observer);
}  // namespace platform
