#include "platform/jet/snapshot.h"

// libmdb's header needs glib's declared first and must not sit in extern "C".
#include <glib.h>
#include <mdbtools.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform::jet::detail {
namespace {

constexpr char kMagic[4] = {'Z', 'J', 'T', '1'};
constexpr char kEnd[4] = {'E', 'N', 'D', '!'};
constexpr size_t kBindSize = 65536;  // longest text value passed on (memo values are cut here)

void put_u32(std::string& out, uint32_t v) {
  char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
  out.append(b, 4);
}
void put_str(std::string& out, const char* s, size_t n) {
  put_u32(out, uint32_t(n));
  out.append(s, n);
}

struct Reader {
  const std::string& in;
  size_t pos = 0;
  size_t left() const { return in.size() - pos; }
  bool u32(uint32_t& v) {
    if (left() < 4) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(in.data() + pos);
    v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    pos += 4;
    return true;
  }
  bool u8(uint8_t& v) {
    if (left() < 1) return false;
    v = uint8_t(in[pos++]);
    return true;
  }
  bool str(std::string& s) {
    uint32_t n;
    if (!u32(n) || left() < n) return false;
    s.assign(in, pos, n);
    pos += n;
    return true;
  }
  bool tag(const char (&t)[4]) {
    if (left() < 4 || std::memcmp(in.data() + pos, t, 4) != 0) return false;
    pos += 4;
    return true;
  }
};

bool dump_table(MdbHandle* mdb, MdbCatalogEntry* entry, std::string& out) {
  MdbTableDef* table = mdb_read_table(entry);
  if (!table) return false;
  if (!mdb_read_columns(table)) {
    mdb_free_tabledef(table);
    return false;
  }
  unsigned ncols = table->num_cols;
  put_str(out, entry->object_name, strnlen(entry->object_name, sizeof entry->object_name));
  put_u32(out, ncols);
  for (unsigned i = 0; i < ncols; ++i) {
    auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i));
    put_str(out, col->name, strnlen(col->name, sizeof col->name));
    out.push_back(char(col->col_type));
  }
  std::vector<std::vector<char>> values(ncols, std::vector<char>(kBindSize));
  std::vector<int> lengths(ncols, 0);
  for (unsigned i = 0; i < ncols; ++i) mdb_bind_column(table, int(i + 1), values[i].data(), &lengths[i]);
  std::vector<MdbField> fields(ncols + 1);

  size_t count_at = out.size();
  put_u32(out, 0);
  uint32_t rows = 0;
  mdb_rewind_table(table);
  while (mdb_fetch_row(table)) {
    // Binding reads NULL and the empty text alike; the row's null mask tells them apart.
    // mdb_find_row leaves the row's flag bits in its offset.
    int start = 0;
    size_t len = 0;
    bool cracked = table->cur_row > 0 && mdb_find_row(mdb, int(table->cur_row) - 1, &start, &len) == 0 &&
                   mdb_crack_row(table, start & 0x1FFF, len, fields.data()) >= int(ncols);
    for (unsigned i = 0; i < ncols; ++i) {
      bool is_null = cracked ? fields[i].is_null : lengths[i] == 0;
      if (is_null) {
        out.push_back(0);
        continue;
      }
      out.push_back(1);
      size_t n = lengths[i] > 0 ? std::min(size_t(lengths[i]), strnlen(values[i].data(), kBindSize)) : 0;
      put_str(out, values[i].data(), n);
    }
    ++rows;
  }
  // Jet keeps each table's row count exact; fewer rows than that mean pages
  // were lost (a cut file) and more mean a damaged page.
  bool complete = rows == table->num_rows;
  char b[4] = {char(rows), char(rows >> 8), char(rows >> 16), char(rows >> 24)};
  out.replace(count_at, 4, b, 4);
  mdb_free_tabledef(table);
  return complete;
}

// libmdb copies a table's usage maps without looking at their length and
// dereferences an empty one; such a table is refused before libmdb sees it.
// The child process remains the guard against everything else.
bool maps_present(const uint8_t* data, size_t size, size_t page, unsigned long tdef_page) {
  bool jet3 = page == 2048;
  size_t usage_at = jet3 ? 35 : 55, row_count_at = jet3 ? 8 : 12;
  auto u16 = [&](size_t at) { return unsigned(data[at]) | unsigned(data[at + 1]) << 8; };
  size_t tdef = size_t(tdef_page) * page;
  if (tdef_page == 0 || tdef / page != tdef_page || tdef + page > size) return false;
  for (size_t field : {usage_at, usage_at + 4}) {
    uint32_t pg_row = uint32_t(u16(tdef + field)) | uint32_t(u16(tdef + field + 2)) << 16;
    size_t map_page = (pg_row >> 8) * page, row = pg_row & 0xFF;
    if (map_page == 0 || map_page + page > size || row >= u16(map_page + row_count_at)) return false;
    size_t slot = map_page + row_count_at + 2 + row * 2;
    if (slot + 2 > map_page + page) return false;
    unsigned start = u16(slot) & 0x1FFF;
    unsigned next = row == 0 ? unsigned(page) : u16(slot - 2) & 0x1FFF;
    if (start >= next || next > page) return false;
  }
  return true;
}

bool write_all(int fd, const char* p, size_t n) {
  while (n) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

bool read_file(const std::string& path, size_t max_bytes, std::vector<uint8_t>& data) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && size_t(st.st_size) <= max_bytes;
  if (ok) {
    data.resize(size_t(st.st_size));
    size_t done = 0;
    while (done < data.size()) {
      ssize_t r = ::read(fd, data.data() + done, data.size() - done);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      done += size_t(r);
    }
    data.resize(done);
  }
  ::close(fd);
  return ok;
}

[[noreturn]] void run_child(int out_fd, const std::function<bool(std::string&)>& work) {
  int devnull = ::open("/dev/null", O_WRONLY);
  if (devnull >= 0) dup2(devnull, STDERR_FILENO);  // libmdb reports file damage on stderr
  struct rlimit cpu = {20, 20}, no_core = {0, 0};
  setrlimit(RLIMIT_CPU, &cpu);
  setrlimit(RLIMIT_CORE, &no_core);  // a crash on a bad file is expected, not worth a dump
  std::string answer;
  bool ok = work(answer) && write_all(out_fd, answer.data(), answer.size());
  _exit(ok ? 0 : 1);
}

}  // namespace

bool dump_with_libmdb(const uint8_t* data, size_t size, std::string& out) {
  // Whole pages only (2048 bytes in Jet 3, 4096 after): anything else is a
  // cut file, and libmdb would read the missing part as zeros.
  if (size < 0x15) return false;
  size_t page = data[0x14] == 0 ? 2048 : 4096;
  if (size % page != 0 || size < 3 * page) return false;
  if (!maps_present(data, size, page, 2)) return false;  // the catalog's own table
  // fmemopen only reads through this pointer.
  MdbHandle* mdb = mdb_open_buffer(const_cast<uint8_t*>(data), size, MDB_NOFLAGS);
  if (!mdb) return false;
  mdb_set_bind_size(mdb, kBindSize);
  mdb_set_date_fmt(mdb, "%Y-%m-%d %H:%M:%S");
  bool ok = mdb_read_catalog(mdb, MDB_TABLE) != nullptr;
  std::vector<MdbCatalogEntry*> tables;
  for (unsigned i = 0; ok && i < mdb->num_catalog; ++i) {
    auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
    if (mdb_is_user_table(entry)) tables.push_back(entry);
  }
  for (MdbCatalogEntry* entry : tables) ok = ok && maps_present(data, size, page, entry->table_pg);
  if (ok) {
    out.append(kMagic, 4);
    put_u32(out, uint32_t(tables.size()));
    for (size_t i = 0; ok && i < tables.size(); ++i) ok = dump_table(mdb, tables[i], out);
  }
  if (ok) out.append(kEnd, 4);
  mdb_close(mdb);
  return ok;
}

bool decode_dump(const std::string& in, std::vector<TableData>& tables) {
  tables.clear();
  Reader r{in};
  uint32_t count;
  if (!r.tag(kMagic) || !r.u32(count)) return false;
  for (uint32_t t = 0; t < count; ++t) {
    TableData table;
    uint32_t ncols, nrows;
    if (!r.str(table.name) || !r.u32(ncols) || ncols > r.left()) return false;
    table.columns.resize(ncols);
    for (ColumnInfo& c : table.columns) {
      uint8_t type;
      if (!r.str(c.name) || !r.u8(type)) return false;
      c.type = type;
    }
    // Every cell takes at least one byte, which bounds what is reserved.
    if (!r.u32(nrows) || (ncols && uint64_t(nrows) * ncols > r.left())) return false;
    table.row_count = ncols ? nrows : 0;
    table.cells.resize(size_t(table.row_count) * ncols);
    table.present.resize(table.cells.size());
    for (size_t i = 0; i < table.cells.size(); ++i) {
      if (!r.u8(table.present[i]) || table.present[i] > 1) return false;
      if (table.present[i] && !r.str(table.cells[i])) return false;
    }
    tables.push_back(std::move(table));
  }
  if (!r.tag(kEnd) || r.left() != 0) {
    tables.clear();
    return false;
  }
  return true;
}

bool run_in_child(const std::function<bool(std::string&)>& work, std::string& answer, const ReadLimits& limits) {
  answer.clear();
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  pid_t pid = fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return false;
  }
  if (pid == 0) {
    ::close(fds[0]);
    run_child(fds[1], work);
  }
  ::close(fds[1]);

  bool complete = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limits.timeout_ms);
  char buf[65536];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    struct pollfd p = {fds[0], POLLIN, 0};
    int n = poll(&p, 1, int(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    ssize_t got = ::read(fds[0], buf, sizeof buf);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got < 0) break;
    if (got == 0) {
      complete = true;
      break;
    }
    if (answer.size() + size_t(got) > limits.max_dump_bytes) break;
    answer.append(buf, size_t(got));
  }
  ::close(fds[0]);
  if (!complete) kill(pid, SIGKILL);

  int status = 0;
  pid_t waited;
  do {
    waited = waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  // With SIGCHLD ignored the system reaps the child and its status is lost
  // (ECHILD); the answer's own end marker then tells a full answer.
  bool exited_ok = waited == pid ? (WIFEXITED(status) && WEXITSTATUS(status) == 0) : errno == ECHILD;
  if (!complete || !exited_ok) answer.clear();
  return complete && exited_ok;
}

bool read_isolated(const std::string& path, std::vector<TableData>& tables, const ReadLimits& limits) {
  tables.clear();
  std::vector<uint8_t> data;
  if (!read_file(path, limits.max_file_bytes, data) || data.empty()) return false;
  std::string answer;
  auto work = [&](std::string& out) { return dump_with_libmdb(data.data(), data.size(), out); };
  return run_in_child(work, answer, limits) && decode_dump(answer, tables);
}

}  // namespace platform::jet::detail
