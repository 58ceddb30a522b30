// The process-terminator window: ends the first running process of the executable
// name in its first box, normally the program itself, without its exit clean-up.
#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "app/owned_state.h"
#include "app/windows.h"
#include "platform/toolhelp/toolhelp.h"
#include "runtime/runtime.h"

namespace app {
namespace {

namespace th = platform::toolhelp;

struct ProcessEntry {
  std::uint32_t dwSize = 0, cntUsage = 0, th32ProcessID = 0, th32DefaultHeapID = 0, th32ModuleID = 0, cntThreads = 0,
                th32ParentProcessID = 0, pcPriClassBase = 0, dwFlags = 0;
  std::array<char, 260> szExeFile{};
};
static_assert(sizeof(ProcessEntry) == sizeof(th::PROCESSENTRY32));

// What the last search saw: the snapshot, the entry and name it stopped at, the handle.
struct ProcessSearch {
  ProcessEntry entry;
  std::int32_t snapshot = 0;
  std::string name;
  std::int32_t handle = 0;
};
OwnedState<ProcessSearch> process_search;

constexpr th::DWORD process_entry_size = 296;

// The handle box read as a number cut to an integer; an empty or unreadable box gives 0.
th::HANDLE handle_from_text(const std::string& text) {
  try {
    double v = std::stod(text);
    if (!(v >= 1 && v <= 4294967295.0)) return 0;
    return static_cast<th::HANDLE>(v);
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace

void release_process_window_state() { process_search.release(); }

void kill_own_process(rt::Event& e) {
  find_process_by_name(e);
  terminate_found_process(e);
}

void find_process_by_name(rt::Event& e) {
  ProcessSearch& s = process_search.get();
  th::PROCESSENTRY32 entry{};
  entry.dwSize = process_entry_size;
  const th::HANDLE snapshot = th::CreateToolhelp32Snapshot(th::TH32CS_SNAPPROCESS, 0);
  s.snapshot = static_cast<std::int32_t>(snapshot);
  const std::string wanted = e.window->unit("编辑框1").text();
  for (th::BOOL ok = th::Process32First(snapshot, &entry); ok; ok = th::Process32Next(snapshot, &entry)) {
    std::memcpy(static_cast<void*>(&s.entry), &entry, sizeof entry);
    s.name = std::string(entry.szExeFile, strnlen(entry.szExeFile, sizeof entry.szExeFile));
    if (s.name == wanted) {  // byte for byte, letter case counting
      s.handle = static_cast<std::int32_t>(th::OpenProcess(th::PROCESS_TERMINATE, 0, entry.th32ProcessID));
      e.window->unit("编辑框2").set_text(std::to_string(static_cast<th::HANDLE>(s.handle)));
      break;
    }
  }
  th::CloseHandle(snapshot);
}

void terminate_found_process(rt::Event& e) {
  const th::HANDLE h = handle_from_text(e.window->unit("编辑框2").text());
  if (h == 0) return;
  // Ending this process does not return: no window closes and no exit clean-up runs.
  th::TerminateProcess(h, 0);
  th::CloseHandle(h);
}

}  // namespace app
