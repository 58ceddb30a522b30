#include "platform/toolhelp/toolhelp.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace platform::toolhelp {
namespace {

struct ProcessInfo {
  DWORD pid = 0;
  DWORD ppid = 0;
  DWORD threads = 0;
  LONG priority = 0;
  std::string name;
};

struct Snapshot {
  std::vector<ProcessInfo> processes;
  // Index of the entry to hand out next; at the end of the list it stays there until
  // Process32First rewinds it.
  size_t next = 0;
};

struct Object {
  // False marks a process handle, which leaves the snapshot empty.
  bool is_snapshot = false;
  Snapshot snapshot;
  DWORD pid = 0;  // process handles
};

// Debian 12's <sys/pidfd.h> lacks C linkage for C++, so the calls go
// through syscall().
int pidfd_open(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }
int pidfd_kill(int pidfd) { return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0)); }

std::mutex mutex;
// An entry's descriptor stays open as long as the entry exists, so the kernel cannot give its
// number to another file meanwhile.
std::map<HANDLE, Object> objects;  // by descriptor number

// Reads to the end of the stream instead of asking for a size, as /proc files report a size of 0.
// A file that cannot be opened gives an empty string.
std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string last_component(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file name of the process's executable; empty when it cannot be read (a
// zombie, a kernel thread). argv[0] and comm are the process's own say and are
// never taken: `exec -a` names a process anything.
std::string exe_name(const std::string& dir) {
  char buf[4096];
  const ssize_t n = readlink((dir + "/exe").c_str(), buf, sizeof buf);
  if (n <= 0) return {};
  std::string target(buf, static_cast<size_t>(n));
  // An executable replaced or removed while running.
  constexpr std::string_view deleted = " (deleted)";
  if (target.size() > deleted.size() && target.ends_with(deleted)) target.resize(target.size() - deleted.size());
  return last_component(target);
}

// The real user of a process, from /proc/PID/status; false when it is gone.
bool real_uid(const std::string& dir, uid_t& uid) {
  std::ifstream in(dir + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Uid:", 0) != 0) continue;
    try {
      uid = static_cast<uid_t>(std::stoul(line.substr(4)));
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }
  return false;
}

// Fields of /proc/PID/stat after the command, which is in parentheses and
// may itself hold blanks and parentheses.
bool read_stat(const std::string& dir, ProcessInfo& info) {
  const std::string stat = read_whole(dir + "/stat");
  const size_t open = stat.find('(');
  const size_t close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  std::vector<std::string> fields;  // fields[0] is the state (field 3)
  size_t pos = close + 1;
  while (pos < stat.size()) {
    while (pos < stat.size() && stat[pos] == ' ') ++pos;
    const size_t end = stat.find_first_of(" \n", pos);
    if (pos < stat.size()) fields.push_back(stat.substr(pos, end - pos));
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  if (fields.size() < 18) return false;
  info.ppid = static_cast<DWORD>(std::stoul(fields[1]));
  info.priority = static_cast<LONG>(std::stol(fields[16]));  // nice value
  info.threads = static_cast<DWORD>(std::stoul(fields[17]));
  return true;
}

std::vector<ProcessInfo> list_processes() {
  std::vector<ProcessInfo> list;
  DIR* proc = opendir("/proc");
  if (!proc) return list;
  const uid_t self_uid = getuid();
  while (const dirent* e = readdir(proc)) {
    const std::string_view n = e->d_name;
    if (n.empty() || !std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    ProcessInfo info;
    info.pid = static_cast<DWORD>(std::stoul(std::string(n)));
    const std::string dir = "/proc/" + std::string(n);
    uid_t uid = 0;
    if (!real_uid(dir, uid) || uid != self_uid) continue;  // another person's, or ended
    try {
      if (!read_stat(dir, info)) continue;  // ended while we looked
    } catch (const std::exception&) {
      continue;
    }
    info.name = exe_name(dir);
    if (info.name.empty()) continue;
    list.push_back(std::move(info));
  }
  closedir(proc);
  // This process first, then the others by ascending id: a search by name finds
  // the program itself before any other copy of it.
  const DWORD self = static_cast<DWORD>(getpid());
  std::sort(list.begin(), list.end(), [self](const ProcessInfo& a, const ProcessInfo& b) {
    return (a.pid == self) != (b.pid == self) ? a.pid == self : a.pid < b.pid;
  });
  return list;
}

// Handle 0 means "none" to callers, so a descriptor that came out as 0
// (standard input was closed) is moved to another number.
int nonzero(int fd) {
  // A failed open's -1 also passes through here, for the caller to test.
  if (fd != 0) return fd;
  // Takes the lowest free number from 1 up. If that fails, -1 is returned and descriptor 0 is
  // closed all the same.
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 1);
  close(fd);
  return moved;
}

BOOL fill_next(HANDLE snapshot, PROCESSENTRY32* entry, bool from_start) {
  // The caller must set dwSize before the first call; it is kept below, so the same record can go
  // straight into the next one.
  if (!entry || entry->dwSize < sizeof(PROCESSENTRY32)) return 0;
  std::lock_guard lock(mutex);
  const auto it = objects.find(snapshot);
  if (it == objects.end() || !it->second.is_snapshot) return 0;
  Snapshot& s = it->second.snapshot;
  if (from_start) s.next = 0;
  if (s.next >= s.processes.size()) return 0;
  const ProcessInfo& p = s.processes[s.next++];
  const DWORD size = entry->dwSize;
  // Clears the fields that are not filled here and the tail of the name, which supplies its
  // terminating zero.
  std::memset(entry, 0, sizeof(PROCESSENTRY32));
  entry->dwSize = size;
  entry->th32ProcessID = p.pid;
  entry->cntThreads = p.threads;
  entry->th32ParentProcessID = p.ppid;
  entry->pcPriClassBase = p.priority;
  // At most 259 of the 260 bytes are copied, so the last one stays zero.
  const size_t n = std::min(p.name.size(), sizeof(entry->szExeFile) - 1);
  std::memcpy(entry->szExeFile, p.name.data(), n);
  return 1;
}

}  // namespace

HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD) {
  // Only this bit is tested; other flags given along with it are ignored.
  if (!(flags & TH32CS_SNAPPROCESS)) return INVALID_HANDLE_VALUE;
  // The descriptor only reserves a number no other handle can have.
  const int fd = nonzero(open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd < 0) return INVALID_HANDLE_VALUE;
  Object o;
  o.is_snapshot = true;
  // Built before the lock is taken, so a long walk through /proc does not hold up calls on other
  // handles.
  o.snapshot.processes = list_processes();
  std::lock_guard lock(mutex);
  objects[static_cast<HANDLE>(fd)] = std::move(o);
  return static_cast<HANDLE>(fd);
}

BOOL Process32First(HANDLE snapshot, PROCESSENTRY32* entry) { return fill_next(snapshot, entry, true); }

BOOL Process32Next(HANDLE snapshot, PROCESSENTRY32* entry) { return fill_next(snapshot, entry, false); }

HANDLE OpenProcess(DWORD desired_access, BOOL, DWORD process_id) {
  // Further access bits are accepted but add nothing. Id 0 is refused before it reaches the
  // kernel.
  if (!(desired_access & PROCESS_TERMINATE) || process_id == 0) return 0;
  const int fd = nonzero(pidfd_open(static_cast<pid_t>(process_id)));  // close-on-exec by itself
  if (fd < 0) return 0;
  Object o;
  o.pid = process_id;
  std::lock_guard lock(mutex);
  objects[static_cast<HANDLE>(fd)] = std::move(o);
  return static_cast<HANDLE>(fd);
}

BOOL TerminateProcess(HANDLE process, unsigned exit_code) {
  int fd = -1;
  DWORD pid = 0;
  {
    std::lock_guard lock(mutex);
    const auto it = objects.find(process);
    if (it == objects.end() || it->second.is_snapshot) return 0;
    fd = static_cast<int>(process);
    pid = it->second.pid;
  }
  // The pidfd keeps naming the process it was opened for, so an equal id
  // means this very process, not a later one that reused the number.
  if (pid == static_cast<DWORD>(getpid())) _exit(static_cast<int>(exit_code));
  // This only sends the signal: it does not wait for the process to be gone, and the handle still
  // has to be closed.
  return pidfd_kill(fd) == 0 ? 1 : 0;
}

BOOL CloseHandle(HANDLE handle) {
  std::lock_guard lock(mutex);
  const auto it = objects.find(handle);
  if (it == objects.end()) return 0;
  // Erasing and closing happen under one lock. Were the descriptor closed before it, another
  // thread could get the same number, register it, and lose its new entry to this erase.
  objects.erase(it);
  close(static_cast<int>(handle));
  return 1;
}

}  // namespace platform::toolhelp
