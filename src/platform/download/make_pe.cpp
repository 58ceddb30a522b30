// Writes a minimal 32-bit Windows executable (one code section holding "ret"), the
// stand-in's installer that the build signs for the signature tests.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

namespace {

void put16(std::vector<unsigned char>& b, size_t at, uint16_t v) {
  b[at] = v & 0xFF;
  b[at + 1] = v >> 8;
}
void put32(std::vector<unsigned char>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = (v >> (8 * i)) & 0xFF;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zolva_make_pe OUT.exe\n");
    return 2;
  }
  constexpr uint32_t kFileAlign = 0x200, kSectionAlign = 0x1000, kPe = 0x40;
  std::vector<unsigned char> b(2 * kFileAlign, 0);
  b[0] = 'M';
  b[1] = 'Z';
  put32(b, 0x3C, kPe);
  b[kPe] = 'P';
  b[kPe + 1] = 'E';
  const size_t coff = kPe + 4;
  put16(b, coff + 0, 0x014C);   // i386
  put16(b, coff + 2, 1);        // sections
  put16(b, coff + 16, 0xE0);    // optional header size
  put16(b, coff + 18, 0x0102);  // executable, 32-bit
  const size_t opt = coff + 20;
  put16(b, opt + 0, 0x010B);          // PE32
  put32(b, opt + 4, kFileAlign);      // size of code
  put32(b, opt + 16, kSectionAlign);  // entry point
  put32(b, opt + 20, kSectionAlign);  // base of code
  put32(b, opt + 24, 2 * kSectionAlign);
  put32(b, opt + 28, 0x400000);  // image base
  put32(b, opt + 32, kSectionAlign);
  put32(b, opt + 36, kFileAlign);
  put16(b, opt + 40, 4);                  // OS version
  put16(b, opt + 48, 4);                  // subsystem version
  put32(b, opt + 56, 2 * kSectionAlign);  // size of image
  put32(b, opt + 60, kFileAlign);         // size of headers
  put16(b, opt + 68, 2);                  // GUI subsystem
  put32(b, opt + 72, 0x100000);
  put32(b, opt + 76, 0x1000);
  put32(b, opt + 80, 0x100000);
  put32(b, opt + 84, 0x1000);
  put32(b, opt + 92, 16);  // data directories
  const size_t sec = opt + 0xE0;
  const char name[8] = {'.', 't', 'e', 'x', 't'};
  for (int i = 0; i < 8; ++i) b[sec + i] = static_cast<unsigned char>(name[i]);
  put32(b, sec + 8, 1);               // virtual size
  put32(b, sec + 12, kSectionAlign);  // virtual address
  put32(b, sec + 16, kFileAlign);     // raw size
  put32(b, sec + 20, kFileAlign);     // raw offset
  put32(b, sec + 36, 0x60000020);     // code, execute, read
  b[kFileAlign] = 0xC3;               // ret
  for (size_t i = kFileAlign + 1; i < b.size(); ++i) b[i] = static_cast<unsigned char>(i * 7);

  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  return out ? 0 : 1;
}
