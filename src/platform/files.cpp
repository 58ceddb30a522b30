/*
 * Reads and replaces whole files through POSIX calls and keeps hidden names in a list per folder.
 * write_whole_file works in a fixed order: it sweeps old temporaries, creates a new one, writes
 * and syncs it, calls the hook if one is set, and leaves the rename to replace_from_temporary. The
 * sweep and the creation share split_path and temp_prefix, so one recognises what the other left
 * behind.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fstream>

namespace platform {
namespace {

std::atomic<void (*)(const std::string&)> write_hook{nullptr};

// Splits at the last slash: "a.ini" gives "." and "a.ini", "/a.ini" gives "/" and "a.ini",
// "/x/a.ini" gives "/x" and "a.ini".
std::pair<std::string, std::string> split_path(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

std::string temp_prefix(const std::string& name) { return "." + name + ".tmp."; }

bool write_all(int fd, std::string_view data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// A temporary whose writer no longer runs is left over from a killed write. Ours
// (same pid) may belong to another thread's write in progress and stay.
void remove_stale_temporaries(const std::string& folder, const std::string& name) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  const std::string prefix = temp_prefix(name);
  const pid_t self = getpid();
  while (dirent* e = readdir(dir)) {
    std::string_view entry(e->d_name);
    if (entry.substr(0, prefix.size()) != prefix) continue;
    std::string_view rest = entry.substr(prefix.size());
    // For the name "a.ini", the entry ".a.ini.tmp.1234.Qx7abc" leaves "1234.Qx7abc" here, so the
    // pid is 1234. An entry whose text before the dot is not wholly a positive number is left
    // alone.
    auto dot = rest.find('.');
    if (dot == std::string_view::npos || dot == 0) continue;
    long pid = 0;
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + dot, pid);
    if (ec != std::errc() || end != rest.data() + dot || pid <= 0 || pid == self) continue;
    // Signal 0 delivers nothing and only probes the pid. ESRCH alone proves that the writer is
    // gone; EPERM means it runs under another user, so its temporary stays.
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    struct stat st {};
    std::string full = folder + "/" + std::string(entry);
    if (lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) unlink(full.c_str());
  }
  closedir(dir);
}

}  // namespace

ReadStatus read_whole_file(const std::string& path, std::string& out, std::size_t max_bytes, bool follow_link) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (follow_link ? 0 : O_NOFOLLOW));
  // O_NOFOLLOW makes open fail with ELOOP on a link. Other errors, such as a denied permission,
  // must stay distinct from missing, or a caller could take an unreadable file for an absent one.
  if (fd < 0) return errno == ENOENT || (!follow_link && errno == ELOOP) ? ReadStatus::missing : ReadStatus::failed;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<unsigned long long>(st.st_size) > max_bytes) {
    ::close(fd);
    return ReadStatus::failed;
  }
  std::string data;
  data.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return ReadStatus::failed;
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
    // The file may grow after the fstat, so the limit is applied again to what was really read.
    // `out` is untouched until the whole read has succeeded.
    if (data.size() > max_bytes) {
      ::close(fd);
      return ReadStatus::failed;
    }
  }
  ::close(fd);
  out = std::move(data);
  return ReadStatus::ok;
}

TemporaryFile make_temporary_beside(const std::string& path, mode_t bits) {
  auto [folder, name] = split_path(path);
  TemporaryFile t{-1, folder + "/" + temp_prefix(name) + std::to_string(getpid()) + ".XXXXXX"};
  t.fd = mkostemp(t.path.data(), O_CLOEXEC);
  if (t.fd < 0) return {-1, {}};
  // fchmod is not subject to the umask, so the file gets exactly these bits.
  if (fchmod(t.fd, bits & 07777) != 0) {
    ::close(t.fd);
    unlink(t.path.c_str());
    return {-1, {}};
  }
  return t;
}

bool replace_from_temporary(const std::string& temp, const std::string& path) {
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  // The rename itself is durable only once the folder is synced.
  int dir = ::open(split_path(path).first.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The new content is already in place, so a folder that cannot be opened or synced does not turn
  // the result into false.
  if (dir >= 0) {
    fsync(dir);
    ::close(dir);
  }
  return true;
}

bool write_whole_file(const std::string& path, std::string_view data, WriteMode mode) {
  if (path.empty() || path.back() == '/') return false;
  auto [folder, name] = split_path(path);
  remove_stale_temporaries(folder, name);
  mode_t bits = mode.mode & 07777;
  struct stat old {};
  if (mode.keep_existing_mode && stat(path.c_str(), &old) == 0) bits = old.st_mode & 07777;
  TemporaryFile temp = make_temporary_beside(path, bits);
  if (temp.fd < 0) return false;
  bool ok = write_all(temp.fd, data) && fsync(temp.fd) == 0;
  // close stands first so that the descriptor is closed even when the write or the sync failed.
  ok = (::close(temp.fd) == 0) && ok;
  if (ok) {
    try {
      if (auto hook = write_hook.load()) hook(temp.path);
    } catch (...) {
      ok = false;
    }
  }
  if (!ok) {
    unlink(temp.path.c_str());
    return false;
  }
  return replace_from_temporary(temp.path, path);
}

bool delete_file(const std::string& path) {
  if (unlink(path.c_str()) == 0) return true;
  return errno == ENOENT;
}

bool file_exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool has_hidden_attribute(const std::string& path) {
  auto [folder, name] = split_path(path);
  std::ifstream in(folder + "/.hidden");
  std::string line;
  while (std::getline(in, line))
    if (line == name) return true;
  return false;
}

void set_hidden_attribute(const std::string& path) {
  // The lookup before the append keeps repeated calls from listing a name twice.
  if (!file_exists(path) || has_hidden_attribute(path)) return;
  auto [folder, name] = split_path(path);
  std::ofstream out(folder + "/.hidden", std::ios::app);
  out << name << '\n';
}

void set_file_write_hook(void (*hook)(const std::string& temp_path)) { write_hook.store(hook); }

}  // namespace platform
