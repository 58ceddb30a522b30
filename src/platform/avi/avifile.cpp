#include "platform/avi/avifile.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace platform::avi {

namespace {

// Everything before the first movi list: RIFF head, hdrl, JUNK filler. Filled
// in at release, when the streams and counts are known.
constexpr std::uint64_t kHeaderSpace = 32768;
// One part stays near 1 GiB, which keeps chunk offsets and part sizes well inside their 32-bit
// fields.
constexpr std::uint64_t kRiffLimit = 1ull << 30;
constexpr int kMaxStreams = 4;
// With kMaxStreams and kMaxParts this bounds the header: four streams with full formats and 256
// super entries each take about 21,300 bytes, less than kHeaderSpace. Check that sum before
// raising one of the three.
constexpr LONG kMaxFormat = 1024;
constexpr std::size_t kMaxParts = 256;  // super index entries per stream
constexpr DWORD AVIF_HASINDEX = 0x10;

// Records one written chunk; both the standard indexes and idx1 are built from these.
struct Entry {
  int stream;
  std::uint64_t pos;  // of the chunk head
  std::uint32_t size;
  std::uint32_t flags;
  std::uint32_t duration;  // in stream units
};

// Describes one standard index chunk: the file offset of its head, its size with the 8-byte head,
// and the stream units it covers.
struct SuperEntry {
  std::uint64_t offset;
  std::uint32_t size;
  std::uint32_t duration;
};

struct Bih {  // the fields of a BITMAPINFOHEADER the writer looks at
  std::int32_t width = 0, height = 0;
  std::uint16_t bits = 0;
  std::uint32_t compression = 0;
};

// Builds header and index data in memory, numbers in little-endian order. open and close nest:
// close the inner chunk first, because the outer size is counted up to the present end of v.
class Bytes {
 public:
  std::vector<std::uint8_t> v;
  void u8(unsigned x) { v.push_back(static_cast<std::uint8_t>(x)); }
  void u16(unsigned x) {
    u8(x & 0xFF);
    u8((x >> 8) & 0xFF);
  }
  // Low half first: 0x11223344 becomes 44 33 22 11.
  void u32(std::uint32_t x) {
    u16(x & 0xFFFF);
    u16(x >> 16);
  }
  void u64(std::uint64_t x) {
    u32(static_cast<std::uint32_t>(x));
    u32(static_cast<std::uint32_t>(x >> 32));
  }
  // Copies exactly four characters, so a shorter literal would be read past its end.
  void fcc(const char* s) { v.insert(v.end(), s, s + 4); }
  void raw(const void* p, std::size_t n) {
    auto* b = static_cast<const std::uint8_t*>(p);
    v.insert(v.end(), b, b + n);
  }
  void zeros(std::size_t n) { v.insert(v.end(), n, 0); }
  // Starts a chunk; returns where its size goes.
  std::size_t open(const char* id) {
    fcc(id);
    u32(0);
    return v.size() - 4;
  }
  void close(std::size_t at) {
    // The size leaves out its own four bytes and the pad. Five data bytes give size 5 and then one
    // pad byte, which an enclosing chunk does count.
    const auto n = static_cast<std::uint32_t>(v.size() - at - 4);
    std::memcpy(&v[at], &n, 4);
    if (n & 1) u8(0);
  }
};

Bih read_bih(const std::vector<std::uint8_t>& f) {
  Bih b;
  // A format too short for the header gives all zeros, so frame_bytes returns 0 and write_video
  // passes its frames through.
  if (f.size() < 40) return b;
  std::memcpy(&b.width, &f[4], 4);
  std::memcpy(&b.height, &f[8], 4);
  std::memcpy(&b.bits, &f[14], 2);
  std::memcpy(&b.compression, &f[16], 4);
  return b;
}

// Returns 0 when the header gives no usable size, which callers take as unknown.
std::uint64_t frame_bytes(const Bih& b) {
  if (b.width <= 0 || b.height == 0) return 0;
  // Rows are padded to four bytes: 101 pixels of 24 bits are 2424 bits, which round up to 76 words
  // or 304 bytes.
  const std::uint64_t stride = ((static_cast<std::uint64_t>(b.width) * b.bits + 31) / 32) * 4;
  // A negative height marks a top-down frame. It is widened before the sign change, so the
  // smallest 32-bit value does not overflow.
  return stride * static_cast<std::uint64_t>(b.height < 0 ? -static_cast<std::int64_t>(b.height) : b.height);
}

// Limited to whole-byte pixels whose first three bytes are the colours, as scale_frame copies just
// those.
bool scalable(const Bih& b) { return b.compression == 0 && (b.bits == 24 || b.bits == 32); }

// Nearest-neighbour scaling of an uncompressed 24/32-bit frame to another size.
void scale_frame(const std::uint8_t* src, const Bih& s, std::uint8_t* dst, const Bih& d) {
  const int sw = s.width, sh = std::abs(s.height), dw = d.width, dh = std::abs(d.height);
  const int sbpp = s.bits / 8, dbpp = d.bits / 8;
  const std::size_t sstride = ((static_cast<std::size_t>(sw) * s.bits + 31) / 32) * 4;
  const std::size_t dstride = ((static_cast<std::size_t>(dw) * d.bits + 31) / 32) * 4;
  // Clears the row padding and the fourth byte of 32-bit pixels, neither of which is written
  // below.
  std::memset(dst, 0, dstride * dh);
  for (int y = 0; y < dh; ++y) {  // y counts from the top
    // With 480 source rows and 240 target rows, y 100 takes source row 200. The product is 64-bit
    // so that large sizes do not overflow.
    const int sy = static_cast<int>(static_cast<std::int64_t>(y) * sh / dh);
    // Positive heights are stored bottom row first, so the row is counted from the other end.
    // Source and target are handled separately and may differ in direction.
    const std::uint8_t* srow = src + sstride * (s.height > 0 ? sh - 1 - sy : sy);
    std::uint8_t* drow = dst + dstride * (d.height > 0 ? dh - 1 - y : y);
    for (int x = 0; x < dw; ++x) {
      const int sx = static_cast<int>(static_cast<std::int64_t>(x) * sw / dw);
      // Three bytes per pixel serve 24 and 32 bits alike, so the two depths can be mixed.
      std::memcpy(drow + x * dbpp, srow + sx * sbpp, 3);
    }
  }
}

}  // namespace

struct AviStream {
  AviFile* file = nullptr;
  int index = 0;
  AVISTREAMINFOA info{};
  char chunk_id[5] = {};
  std::vector<std::uint8_t> format;  // the first one set: the stream's format
  Bih first, current;                // video: first and latest frame headers
  std::uint32_t length = 0;          // in stream units
  std::uint32_t chunks = 0;
  std::uint32_t largest = 0;
  std::uint32_t first_part_frames = 0;
  std::uint64_t last_frame_pos = 0;  // data of the last frame written, for repeats
  std::vector<SuperEntry> super;
  // Blocks further formats and writes, but the object stays because the headers still need its
  // counts.
  bool released = false;

  // LIST strl: the stream's header and format, and in OpenDML form its
  // super index.
  void stream_list(Bytes& h, bool opendml) const {
    const std::size_t strl = h.open("LIST");
    h.fcc("strl");
    stream_header(h);
    const std::size_t strf = h.open("strf");
    h.raw(format.data(), format.size());
    h.close(strf);
    if (opendml) super_index(h);
    h.close(strl);
  }

  // strh: the info the stream was created with, but the length and buffer
  // size of what was written.
  void stream_header(Bytes& h) const {
    const AVISTREAMINFOA& i = info;
    const std::size_t strh = h.open("strh");
    h.u32(i.fccType);
    h.u32(i.fccHandler);
    h.u32(i.dwFlags);
    h.u16(i.wPriority);
    h.u16(i.wLanguage);
    h.u32(i.dwInitialFrames);
    h.u32(i.dwScale);
    h.u32(i.dwRate);
    h.u32(i.dwStart);
    h.u32(length);
    h.u32(std::max(i.dwSuggestedBufferSize, largest));
    h.u32(i.dwQuality);
    h.u32(i.dwSampleSize);
    h.u16(static_cast<std::uint16_t>(i.rcFrame.left));
    h.u16(static_cast<std::uint16_t>(i.rcFrame.top));
    h.u16(static_cast<std::uint16_t>(i.rcFrame.right));
    h.u16(static_cast<std::uint16_t>(i.rcFrame.bottom));
    h.close(strh);
  }

  // indx: where each part's standard index of this stream is.
  void super_index(Bytes& h) const {
    const std::size_t indx = h.open("indx");
    h.u16(4);
    h.u8(0);
    h.u8(0);  // an index of indexes
    h.u32(static_cast<std::uint32_t>(super.size()));
    h.fcc(chunk_id);
    h.zeros(12);
    for (const SuperEntry& e : super) {
      h.u64(e.offset);
      h.u32(e.size);
      h.u32(e.duration);
    }
    h.close(indx);
  }
};

struct AviFile {
  int fd = -1;
  // Once set it stays set, and the writing methods then do nothing, so a run of calls can be
  // checked once at the end.
  bool failed = false;
  std::uint64_t pos = 0;
  std::uint64_t part_start = 0;  // RIFF head of the current part
  std::uint64_t movi = 0;        // the 'movi' fourcc of the current part
  int part = 1;
  // Keeps the entries of part 1 only; entries is emptied whenever a part ends.
  std::vector<Entry> first_part;  // for idx1
  std::vector<Entry> entries;     // of the current part, for its standard indexes
  std::vector<std::unique_ptr<AviStream>> streams;

  bool put(const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    while (n > 0 && !failed) {
      const ssize_t w = ::write(fd, b, n);
      if (w <= 0)
        failed = true;
      else {
        b += w;
        n -= static_cast<std::size_t>(w);
        pos += static_cast<std::uint64_t>(w);
      }
    }
    return !failed;
  }
  bool put_at(std::uint64_t at, const void* p, std::size_t n) {
    if (failed) return false;
    if (::pwrite(fd, p, n, static_cast<off_t>(at)) != static_cast<ssize_t>(n)) failed = true;
    return !failed;
  }
  bool patch32(std::uint64_t at, std::uint32_t v) { return put_at(at, &v, 4); }

  // One chunk: head, data (given in up to two pieces), pad byte.
  bool chunk(const char* id, const void* a, std::size_t an, const void* b = nullptr, std::size_t bn = 0) {
    const std::uint32_t size = static_cast<std::uint32_t>(an + bn);
    std::uint8_t head[8];
    std::memcpy(head, id, 4);
    std::memcpy(head + 4, &size, 4);
    static const std::uint8_t pad = 0;
    iovec v[4] = {{head, 8},
                  {const_cast<void*>(a), an},
                  {const_cast<void*>(b), bn},
                  {const_cast<std::uint8_t*>(&pad), size & 1u}};
    std::size_t total = 8 + an + bn + (size & 1u);
    int first = 0;
    while (total > 0 && !failed) {
      const ssize_t w = ::writev(fd, v + first, 4 - first);
      if (w <= 0) {
        failed = true;
        break;
      }
      pos += static_cast<std::uint64_t>(w);
      total -= static_cast<std::size_t>(w);
      std::size_t left = static_cast<std::size_t>(w);
      while (first < 4 && left >= v[first].iov_len) left -= v[first++].iov_len;
      if (first < 4) {
        v[first].iov_base = static_cast<std::uint8_t*>(v[first].iov_base) + left;
        v[first].iov_len -= left;
      }
    }
    return !failed;
  }

  // Bytes the current part's indexes will take, with `extra` more entries.
  std::uint64_t index_bytes(std::size_t extra) const {
    // Each stream takes 32 bytes (8 of chunk head, 24 of index head) and each entry 8; part 1 adds
    // idx1 with 8 and 16 per entry. Two streams with 100 entries in part 1 give 864 + 1608 = 2472
    // bytes.
    const std::uint64_t n = entries.size() + extra;
    std::uint64_t b = streams.size() * 32 + n * 8;
    if (part == 1) b += 8 + n * 16;
    return b;
  }

  void start_part() {
    // Taken before the head is written, as end_part patches the RIFF size 4 bytes after it. Both
    // sizes stay 0 until then.
    part_start = pos;
    Bytes h;
    h.fcc("RIFF");
    h.u32(0);
    h.fcc("AVIX");
    h.fcc("LIST");
    h.u32(0);
    h.fcc("movi");
    put(h.v.data(), h.v.size());
    // Points at the 'movi' letters just written, the base for the offsets in both kinds of index.
    movi = pos - 4;
  }

  // Closes the movi list and the RIFF part: standard indexes when the file
  // has (or gets) more than one part, idx1 in the first. The standard
  // indexes go inside the movi list, idx1 after it.
  void end_part(bool opendml) {
    if (opendml)
      for (auto& s : streams) standard_index(*s);
    patch32(movi - 4, static_cast<std::uint32_t>(pos - movi));
    if (part == 1) first_part_index();
    patch32(part_start + 4, static_cast<std::uint32_t>(pos - part_start - 8));
    entries.clear();
  }

  // ix##: the stream's chunks in the current part, entered in its super
  // index. A stream with none in this part gets none.
  void standard_index(AviStream& s) {
    Bytes ix;
    std::uint32_t n = 0, duration = 0;
    for (const Entry& e : entries)
      if (e.stream == s.index) {
        ++n;
        duration += e.duration;
      }
    if (n == 0) return;
    ix.u16(2);
    ix.u8(0);
    ix.u8(1);  // an index of chunks
    ix.u32(n);
    ix.fcc(s.chunk_id);
    ix.u64(movi);
    ix.u32(0);
    for (const Entry& e : entries)
      if (e.stream == s.index) {
        ix.u32(static_cast<std::uint32_t>(e.pos + 8 - movi));
        ix.u32(e.size | ((e.flags & AVIIF_KEYFRAME) ? 0u : 0x80000000u));
      }
    char id[5] = {'i', 'x', static_cast<char>('0' + s.index / 10), static_cast<char>('0' + s.index % 10), 0};
    const std::uint64_t at = pos;
    chunk(id, ix.v.data(), ix.v.size());
    s.super.push_back({at, static_cast<std::uint32_t>(8 + ix.v.size()), duration});
  }

  // idx1: the first part's chunks, for readers that know no OpenDML.
  void first_part_index() {
    Bytes idx;
    for (const Entry& e : first_part) {
      idx.fcc(streams[static_cast<std::size_t>(e.stream)]->chunk_id);
      idx.u32(e.flags & AVIIF_KEYFRAME);
      idx.u32(static_cast<std::uint32_t>(e.pos - movi));
      idx.u32(e.size);
    }
    chunk("idx1", idx.v.data(), idx.v.size());
  }

  HRESULT write_chunk(AviStream& s, const void* a, std::size_t n, DWORD flags, std::uint32_t duration) {
    if (failed) return AVIERR_FILEWRITE;
    if (n > 0x7FFFFFF0u) return AVIERR_BADPARAM;
    const std::uint64_t total = 8 + n + (n & 1);
    if (!entries.empty() && pos + total + index_bytes(1) - part_start > kRiffLimit) {
      if (part >= static_cast<int>(kMaxParts)) return AVIERR_FILEWRITE;
      end_part(true);
      ++part;
      start_part();
      if (failed) return AVIERR_FILEWRITE;
    }
    const Entry e{s.index, pos, static_cast<std::uint32_t>(n), flags, duration};
    if (!chunk(s.chunk_id, a, n)) return AVIERR_FILEWRITE;
    entries.push_back(e);
    if (part == 1) first_part.push_back(e);
    return AVIERR_OK;
  }

  // LIST hdrl, written last: it holds the counts and sizes of what came
  // before.
  std::vector<std::uint8_t> headers() const {
    const AviStream* video = first_video();
    const bool opendml = part > 1;
    Bytes h;
    const std::size_t hdrl = h.open("LIST");
    h.fcc("hdrl");
    main_header(h, video);
    for (auto& s : streams) s->stream_list(h, opendml);
    if (opendml) extended_header(h, video);
    h.close(hdrl);
    return h.v;
  }

  // The stream whose rate and frame size stand for the file's.
  const AviStream* first_video() const {
    for (auto& s : streams)
      if (s->info.fccType == streamtypeVIDEO) return s.get();
    return nullptr;
  }

  // avih; its frame count is the first part's alone.
  void main_header(Bytes& h, const AviStream* video) const {
    const std::size_t avih = h.open("avih");
    std::uint32_t usec = 0;
    if (video && video->info.dwRate)
      usec = static_cast<std::uint32_t>(1000000ull * video->info.dwScale / video->info.dwRate);
    h.u32(usec);
    h.u32(max_bytes_per_sec());
    h.u32(0);
    h.u32(AVIF_HASINDEX);
    h.u32(video ? video->first_part_frames : 0);
    h.u32(0);
    h.u32(static_cast<std::uint32_t>(streams.size()));
    h.u32(suggested_buffer());
    h.u32(video ? static_cast<std::uint32_t>(video->info.rcFrame.right - video->info.rcFrame.left) : 0);
    h.u32(video ? static_cast<std::uint32_t>(video->info.rcFrame.bottom - video->info.rcFrame.top) : 0);
    h.zeros(16);
    h.close(avih);
  }

  // Every stream's bytes per second together; a stream of chunks that vary
  // in size counts its largest one per unit.
  std::uint32_t max_bytes_per_sec() const {
    std::uint32_t max_bytes = 0;
    for (auto& s : streams) {
      if (s->info.dwScale) {
        const std::uint64_t per_unit = s->info.dwSampleSize ? s->info.dwSampleSize : s->largest;
        max_bytes += static_cast<std::uint32_t>(per_unit * s->info.dwRate / s->info.dwScale);
      }
    }
    return max_bytes;
  }

  // Enough for the largest chunk of any stream, and no less than any stream asked for.
  std::uint32_t suggested_buffer() const {
    std::uint32_t suggested = 0;
    for (auto& s : streams) suggested = std::max({suggested, s->largest, s->info.dwSuggestedBufferSize});
    return suggested;
  }

  // LIST odml: dmlh holds the frame count over every part.
  void extended_header(Bytes& h, const AviStream* video) const {
    const std::size_t odml = h.open("LIST");
    h.fcc("odml");
    const std::size_t dmlh = h.open("dmlh");
    h.u32(video ? video->length : 0);
    h.zeros(244);
    h.close(dmlh);
    h.close(odml);
  }
};

namespace {

HRESULT write_video(AviStream& s, const void* buffer, LONG size, DWORD flags) {
  AviFile& f = *s.file;
  const std::uint64_t want = frame_bytes(s.first);
  const bool same = s.current.width == s.first.width && s.current.height == s.first.height &&
                    s.current.bits == s.first.bits && s.current.compression == s.first.compression;
  // Compressed or unknown formats are passed through as they are.
  if (want == 0 || s.first.compression != 0 || (same && static_cast<std::uint64_t>(size) == want)) {
    const std::uint64_t data = f.pos + 8;
    const HRESULT r = f.write_chunk(s, buffer, static_cast<std::size_t>(size), flags, 1);
    if (r == AVIERR_OK) s.last_frame_pos = data;
    return r;
  }
  std::vector<std::uint8_t> frame(want, 0);
  if (scalable(s.current) && scalable(s.first) && buffer &&
      static_cast<std::uint64_t>(size) >= frame_bytes(s.current) && frame_bytes(s.current) > 0) {
    scale_frame(static_cast<const std::uint8_t*>(buffer), s.current, frame.data(), s.first);
  } else if (s.last_frame_pos) {
    if (::pread(f.fd, frame.data(), want, static_cast<off_t>(s.last_frame_pos)) != static_cast<ssize_t>(want))
      std::fill(frame.begin(), frame.end(), 0);
  }
  const std::uint64_t data = f.pos + 8;
  const HRESULT r = f.write_chunk(s, frame.data(), frame.size(), flags | AVIIF_KEYFRAME, 1);
  if (r == AVIERR_OK) s.last_frame_pos = data;
  return r;
}

}  // namespace

void AVIFileInit() {}
void AVIFileExit() {}

HRESULT AVIFileOpen(PAVIFILE* file, const char* name, UINT mode, const void* /*handler*/) {
  if (!file) return AVIERR_BADPARAM;
  *file = nullptr;
  if (!name || (mode & (OF_CREATE | OF_WRITE)) != (OF_CREATE | OF_WRITE)) return AVIERR_UNSUPPORTED;
  const int fd = ::open(name, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return AVIERR_FILEOPEN;
  auto f = std::make_unique<AviFile>();
  f->fd = fd;
  std::vector<std::uint8_t> head(kHeaderSpace, 0);
  f->put(head.data(), head.size());
  Bytes movi;
  movi.fcc("LIST");
  movi.u32(0);
  movi.fcc("movi");
  f->put(movi.v.data(), movi.v.size());
  f->movi = f->pos - 4;
  if (f->failed) {
    ::close(fd);
    return AVIERR_FILEWRITE;
  }
  *file = f.release();
  return AVIERR_OK;
}

HRESULT AVIFileCreateStream(PAVIFILE file, PAVISTREAM* stream, const AVISTREAMINFOA* info) {
  if (!stream) return AVIERR_BADPARAM;
  *stream = nullptr;
  if (!file || !info) return AVIERR_BADPARAM;
  if (file->streams.size() >= kMaxStreams) return AVIERR_UNSUPPORTED;
  auto s = std::make_unique<AviStream>();
  s->file = file;
  s->index = static_cast<int>(file->streams.size());
  s->info = *info;
  const char* kind = info->fccType == streamtypeVIDEO ? "db" : info->fccType == streamtypeAUDIO ? "wb" : "dc";
  s->chunk_id[0] = static_cast<char>('0' + s->index / 10);
  s->chunk_id[1] = static_cast<char>('0' + s->index % 10);
  s->chunk_id[2] = kind[0];
  s->chunk_id[3] = kind[1];
  *stream = s.get();
  file->streams.push_back(std::move(s));
  return AVIERR_OK;
}

HRESULT AVIStreamSetFormat(PAVISTREAM stream, LONG /*position*/, const void* format, LONG size) {
  if (!stream || stream->released || !format || size <= 0) return AVIERR_BADPARAM;
  if (size > kMaxFormat) return AVIERR_BADFORMAT;
  std::vector<std::uint8_t> f(static_cast<const std::uint8_t*>(format),
                              static_cast<const std::uint8_t*>(format) + size);
  const bool video = stream->info.fccType == streamtypeVIDEO;
  // The first format goes into the header and cannot be replaced later.
  if (stream->format.empty()) {
    stream->format = f;
    if (video) stream->first = stream->current = read_bih(f);
    return AVIERR_OK;
  }
  // One format per stream: a later video header only says how the next
  // frames are laid out; other streams keep their first format.
  if (video) {
    stream->current = read_bih(f);
    return AVIERR_OK;
  }
  // Setting the same format again is accepted; a different one is refused because the header can
  // hold only one.
  return f == stream->format ? AVIERR_OK : AVIERR_UNSUPPORTED;
}

HRESULT AVIStreamWrite(PAVISTREAM stream, LONG /*start*/, LONG samples, const void* buffer, LONG size, DWORD flags,
                       LONG* samples_written, LONG* bytes_written) {
  if (samples_written) *samples_written = 0;
  if (bytes_written) *bytes_written = 0;
  if (!stream || stream->released || size < 0 || samples < 0 || (size > 0 && !buffer)) return AVIERR_BADPARAM;
  AviFile& f = *stream->file;
  const bool video = stream->info.fccType == streamtypeVIDEO;
  const HRESULT r = video ? write_video(*stream, buffer, size, flags)
                          : f.write_chunk(*stream, buffer, static_cast<std::size_t>(size), flags,
                                          static_cast<std::uint32_t>(samples));
  if (r != AVIERR_OK) return r;
  const std::uint32_t written = static_cast<std::uint32_t>(f.entries.back().size);
  stream->length += video ? 1u : static_cast<std::uint32_t>(samples);
  stream->largest = std::max(stream->largest, written);
  ++stream->chunks;
  if (f.part == 1 && video) ++stream->first_part_frames;
  if (samples_written) *samples_written = video ? 1 : samples;
  if (bytes_written) *bytes_written = static_cast<LONG>(written);
  return AVIERR_OK;
}

// Frees nothing; the stream goes with its file, since indexes and headers still need it.
ULONG AVIStreamRelease(PAVISTREAM stream) {
  if (stream) stream->released = true;
  return 0;
}

ULONG AVIFileRelease(PAVIFILE file) {
  AVIFileClose(file);
  return 0;
}

HRESULT AVIFileClose(PAVIFILE file) {
  if (!file) return AVIERR_BADPARAM;
  file->end_part(file->part > 1);
  const std::vector<std::uint8_t> hdrl = file->headers();
  Bytes head;
  head.fcc("RIFF");
  head.u32(0);
  head.fcc("AVI ");
  head.raw(hdrl.data(), hdrl.size());
  if (head.v.size() + 8 <= kHeaderSpace) {
    // The rest up to the movi list is filler.
    head.fcc("JUNK");
    head.u32(static_cast<std::uint32_t>(kHeaderSpace - head.v.size() - 4));
    head.v.resize(kHeaderSpace, 0);
    // Bytes 4..7 already hold the first part's RIFF size.
    file->put_at(0, head.v.data(), 4);
    file->put_at(8, head.v.data() + 8, head.v.size() - 8);
  } else {
    file->failed = true;
  }
  if (!file->failed && ::fsync(file->fd) != 0) file->failed = true;
  if (::close(file->fd) != 0) file->failed = true;
  const bool failed = file->failed;
  delete file;
  return failed ? AVIERR_FILEWRITE : AVIERR_OK;
}

}  // namespace platform::avi
