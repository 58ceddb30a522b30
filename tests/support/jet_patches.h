#pragma once
// Our Jet writer's files patched byte by byte into the layouts other Access
// writers leave, for the readers of channel and film databases.
#include <cstddef>
#include <stdexcept>

#include "tests/support/files.h"

namespace testing_support {

// Makes the Database memo of every catalog row a present value of no bytes,
// as other writers keep an empty memo (our writer leaves it NULL, and so
// already zero bytes long). Our writer's catalog rows lie on page 3: 14
// columns, a two-byte null mask at the row's end, Database the eighth.
template <class Bytes>
void put_empty_memos_in_catalog(Bytes& file) {
  constexpr std::size_t kPage = 4096, page = 3 * kPage;
  if (file.size() < page + kPage || file[page] != 0x01 || u32(file, page + 4) != 2)
    throw std::runtime_error("no catalog rows on page 3");
  unsigned rows = u16(file, page + 12), end = kPage;
  for (unsigned r = 0; r < rows; ++r) {
    unsigned start = u16(file, page + 14 + 2 * r) & 0x1FFF;
    if (u16(file, page + start) != 14) throw std::runtime_error("not a catalog row of our writer");
    file[page + end - 2] |= 0x80;
    end = start;
  }
}

// Makes column `column` of the table defined on page `tdef` a memo column.
// Only a column whose values are all empty or NULL reads the same after it:
// an empty text is a present value of no bytes, as other writers keep an
// empty memo. Our writer's definitions have no indexes, so the column
// blocks (25 bytes: type first, length at 23) start at byte 63.
template <class Bytes>
void make_memo_column(Bytes& file, std::size_t tdef, unsigned column) {
  const std::size_t at = tdef * 4096 + 63 + 25 * column;
  if (file.size() < tdef * 4096 + 4096 || file[tdef * 4096] != 0x02 || file[at] != 0x0A)
    throw std::runtime_error("no text column there");
  file[at] = 0x0C;
  file[at + 23] = 0;
  file[at + 24] = 0;
}

}  // namespace testing_support
