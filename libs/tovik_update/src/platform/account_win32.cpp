// The project's headers come first: windows.h defines macros that could rename their names.
#include "tovik_update/account.hpp"
#include "tovik_update/process.hpp"
#include "base/utf8.hpp"

#include <windows.h>
#include <sddl.h>

#include <memory>
#include <string>
#include <vector>

namespace tovik_update::account {

using base::fail;

namespace {

// Must run straight after the failed call, since a later Windows call may overwrite the error
// code.
std::string last_error() { return process::system_error_text(static_cast<int>(::GetLastError())); }

struct HandleCloser {
  void operator()(HANDLE h) const { ::CloseHandle(h); }
};
struct LocalFreer {
  void operator()(wchar_t* p) const { ::LocalFree(p); }
};

}  // namespace

Result<std::string> current_user_sid() {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return fail(identify_failure(last_error()));
  std::unique_ptr<void, HandleCloser> token(raw);

  // The first call has no buffer and is expected to fail; it only reports the size needed, so the
  // test is on `size` and not on its result.
  DWORD size = 0;
  ::GetTokenInformation(raw, TokenUser, nullptr, 0, &size);
  if (size == 0) return fail(identify_failure(last_error()));
  std::vector<unsigned char> buffer(size);
  if (!::GetTokenInformation(raw, TokenUser, buffer.data(), size, &size)) return fail(identify_failure(last_error()));
  // The SID that `user` points to lies inside `buffer`, which must stay alive until the conversion
  // to text is done.
  const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
  if (user->User.Sid == nullptr) return fail(identify_failure(std::nullopt));

  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(user->User.Sid, &text)) return fail(identify_failure(last_error()));
  // ConvertSidToStringSidW allocates the text, and LocalFree must release it.
  std::unique_ptr<wchar_t, LocalFreer> owned(text);
  std::u16string units;
  // wchar_t is 16 bits on Windows, so each one is a UTF-16 unit.
  for (const wchar_t* p = text; *p != L'\0'; ++p) units.push_back(static_cast<char16_t>(*p));
  return base::utf8::from_utf16(units);
}

}  // namespace tovik_update::account
