// Reading a Jet file whole into memory. libmdb reads the table definitions;
// the rows are read from the data pages here, with every offset checked.
// libmdb trusts the file's offsets and overruns on damaged files, so the
// reading runs in a child process, capped in time and memory. The child is
// forked from a helper process started while the program is still small and
// has no threads (start_reader_process), or from the caller where there is
// none, and writes its answer, already in the form the tables are used in,
// into shared memory that the caller maps and checks; a child that crashes,
// hangs or answers nonsense leaves the caller with no tables, and the helper
// goes on serving the next read.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::jet::detail {

struct ColumnInfo {
  std::string name;  // UTF-8
  int type = 0;      // libmdb column type (MDB_TEXT, MDB_LONGINT, ...)
};

// One table as read. Its cells, row-major, are views into one block of
// memory that the tables of a read share (`owner` keeps it alive): cell i is
// bytes[ends[i-1], ends[i]) (ends[-1] being 0), and NULL where present[i] is 0.
struct TableData {
  std::string name;
  std::vector<ColumnInfo> columns;
  size_t row_count = 0;
  const uint32_t* ends = nullptr;
  const uint8_t* present = nullptr;
  const char* bytes = nullptr;
  std::shared_ptr<const void> owner;

  bool has(size_t i) const { return present[i] != 0; }
  std::string_view cell(size_t i) const {
    const uint32_t begin = i ? ends[i - 1] : 0;
    return {bytes + begin, ends[i] - begin};
  }
};

// Reads the file's bytes in this process and appends every user table, in
// the form decode_dump takes, to `out`; false when its pages or table
// definitions are damaged. A row of a user table that does not hold together
// is left out. Only the child (and the fuzzer) calls it.
bool dump_file(const uint8_t* data, size_t size, std::string& out);

// Takes the tables from what dump_file wrote, at `data` (4-byte aligned,
// kept alive by `owner`), without copying their cells; false on anything
// malformed.
bool decode_dump(const char* data, size_t size, std::shared_ptr<const void> owner, std::vector<TableData>& tables);
// The same on a copy of `in`.
bool decode_dump(const std::string& in, std::vector<TableData>& tables);

struct ReadLimits {
  int timeout_ms = 10000;                   // the child is killed after this
  size_t max_file_bytes = size_t(1) << 30;  // larger files are refused
  size_t max_dump_bytes = size_t(1) << 30;  // so is a larger answer
  // Address space the child may take beyond what it inherits (the file's
  // bytes among it); a 200,000-row channel table needs about 100 MB.
  size_t max_child_memory = size_t(768) << 20;
};

// Runs `work` in a child process and hands back what it put in its string,
// provided it returned true, exited normally within the time limit and
// stayed within the size limit.
bool run_in_child(const std::function<bool(std::string&)>& work, std::string& answer, const ReadLimits& limits);

// Reads the file at `path` through a child of the helper process, or of this
// process when no helper runs. False when the file cannot be read, is not a
// whole Jet 4 file, is damaged, or the child fails.
bool read_isolated(const std::string& path, std::vector<TableData>& tables, const ReadLimits& limits = {});

// Reads the file at `path` in this process, with no isolation (for
// measuring what the isolation costs).
bool read_in_process(const std::string& path, std::vector<TableData>& tables, const ReadLimits& limits = {});

// Forks the helper process that forks the reading children, unless it runs.
// Only while the process has no other threads: a lock one of them holds at
// the fork would stay locked in the helper.
void start_reader_process();
// The helper's process id, 0 when none runs.
pid_t reader_process_id();

}  // namespace platform::jet::detail
