// libFuzzer target: the file walk the reader's child process runs, on
// arbitrary file bytes, followed by the parent's decoding of its answer; and
// the decoder on arbitrary answers, as a crashed child may leave them.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/jet/snapshot.h"

using namespace platform::jet::detail;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string dump;
  std::vector<TableData> tables;
  if (dump_file(data, size, dump) && !decode_dump(dump, tables)) std::abort();
  decode_dump(std::string(reinterpret_cast<const char*>(data), size), tables);
  return 0;
}
