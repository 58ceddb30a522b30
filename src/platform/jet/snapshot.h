// Reading a Jet file whole into memory. libmdb reads the table definitions;
// the rows are read from the data pages here, with every offset checked.
// libmdb trusts the file's offsets and overruns on damaged files, so the
// reading runs in a child process, capped in time and memory, that passes the
// tables back through a pipe; a child that crashes, hangs or answers nonsense
// leaves the caller with no tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform::jet::detail {

struct ColumnInfo {
  std::string name;  // UTF-8
  int type = 0;      // libmdb column type (MDB_TEXT, MDB_LONGINT, ...)
};

struct TableData {
  std::string name;
  std::vector<ColumnInfo> columns;
  size_t row_count = 0;
  // Row-major cells; present[i] is 0 for NULL.
  std::vector<std::string> cells;
  std::vector<uint8_t> present;
};

// Reads the file's bytes in this process and appends every user table,
// encoded for the pipe, to `out`; false when its pages or table definitions
// are damaged. A row of a user table that does not hold together is left
// out. Only the child (and the fuzzer) calls it.
bool dump_file(const uint8_t* data, size_t size, std::string& out);

// Parses what dump_file wrote; false on anything malformed.
bool decode_dump(const std::string& in, std::vector<TableData>& tables);

struct ReadLimits {
  int timeout_ms = 10000;                  // the child is killed after this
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

// Reads the file at `path` through a child process. False when the file
// cannot be read, is not a whole Jet 4 file, is damaged, or the child fails.
bool read_isolated(const std::string& path, std::vector<TableData>& tables, const ReadLimits& limits = {});

}  // namespace platform::jet::detail
