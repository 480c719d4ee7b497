#include <windows.h>
#include <process.h>

#include <cerrno>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "base/thread.hpp"
#include "thread_system.hpp"

namespace base::thread {

void set_current_name(const std::string& name) {
  // SetThreadDescription exists from Windows 10 1607 on, and older SDK headers lack it.
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return;
  auto set_description =
      reinterpret_cast<SetDescription>(reinterpret_cast<void*>(::GetProcAddress(kernel, "SetThreadDescription")));
  if (set_description == nullptr) return;
  int wide_len = ::MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
  if (wide_len <= 0) return;
  std::wstring wide(static_cast<std::size_t>(wide_len), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), wide.data(), wide_len);
  (void)set_description(::GetCurrentThread(), wide.c_str());
}

namespace system {

namespace {

void call(const std::function<void()>& run) noexcept { run(); }

unsigned __stdcall unjoined_main(void* owned) {
  const std::unique_ptr<std::function<void()>> run(static_cast<std::function<void()>*>(owned));
  call(*run);
  return 0;
}

}  // namespace

// Not std::thread's detach: where the runtime's pthreads layer (winpthreads) detaches a thread
// that is ending just then, a later thread can start with that record's body, which then runs
// twice with its state freed twice, while the later thread's own never runs. The system's
// threads have no such record; _beginthreadex is the start that the C runtime's documentation
// asks of a program that uses the runtime on its threads.
void start_unjoined(std::function<void()> run) {
  auto owned = std::make_unique<std::function<void()>>(std::move(run));
  const std::uintptr_t handle = ::_beginthreadex(nullptr, 0, &unjoined_main, owned.get(), 0, nullptr);
  if (handle == 0) throw std::system_error(errno, std::generic_category(), "couldn't start a thread");
  owned.release();
  ::CloseHandle(reinterpret_cast<HANDLE>(handle));
}

// A system thread joins it, for the same reason.
void let_go(std::thread thread) {
  auto held = std::make_shared<std::thread>(std::move(thread));
  try {
    start_unjoined([held] {
      try {
        held->join();
      } catch (const std::system_error&) {
        if (held->joinable()) held->detach();
      }
    });
  } catch (const std::system_error&) {
    held->detach();  // no thread to spare for the join
  }
}

}  // namespace system

}  // namespace base::thread
