// The process-terminator window: ends the first running process of the executable
// name in its first box, normally the program itself, without its exit clean-up.
#include <cstring>
#include <stdexcept>
#include <string>

#include "app/globals.h"
#include "app/windows.h"
#include "platform/toolhelp/toolhelp.h"
#include "runtime/runtime.h"

namespace app {
namespace {

namespace th = platform::toolhelp;
static_assert(sizeof(ProcessEntry) == sizeof(th::PROCESSENTRY32));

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

void kill_own_process(rt::Event& e) {
  find_process_by_name(e);
  terminate_found_process(e);
}

void find_process_by_name(rt::Event& e) {
  Globals& g = globals();
  th::PROCESSENTRY32 entry{};
  entry.dwSize = process_entry_size;  // 1
  const th::HANDLE snapshot = th::CreateToolhelp32Snapshot(th::TH32CS_SNAPPROCESS, 0);  // 2
  g.process_snapshot = static_cast<std::int32_t>(snapshot);
  const std::string wanted = e.window->unit("编辑框1").text();
  for (th::BOOL ok = th::Process32First(snapshot, &entry); ok; ok = th::Process32Next(snapshot, &entry)) {  // 3, 4
    std::memcpy(static_cast<void*>(&g.process_entry), &entry, sizeof entry);
    g.process_name = std::string(entry.szExeFile, strnlen(entry.szExeFile, sizeof entry.szExeFile));  // 4.1
    if (g.process_name == wanted) {  // 4.2: byte for byte, letter case counting
      g.process_handle = static_cast<std::int32_t>(th::OpenProcess(th::PROCESS_TERMINATE, 0, entry.th32ProcessID));
      e.window->unit("编辑框2").set_text(std::to_string(static_cast<th::HANDLE>(g.process_handle)));
      break;
    }
  }
  th::CloseHandle(snapshot);  // 5
}

void terminate_found_process(rt::Event& e) {
  const th::HANDLE h = handle_from_text(e.window->unit("编辑框2").text());  // 1
  if (h == 0) return;
  // Ending this process does not return: no window closes and no exit clean-up runs.
  th::TerminateProcess(h, 0);  // 2
  th::CloseHandle(h);
}

}  // namespace app
