#pragma once
// A stand-in for the AVIFile calls that assemble a recording: one writer of
// RIFF AVI files (hdrl with avih and one strl of strh/strf per stream, movi,
// idx1). A file that would pass 1 GB goes on in OpenDML form: further RIFF
// 'AVIX' parts, a standard index per stream and part, a super index in each
// strl and the extended header (odml/dmlh), so it stays whole at any length.
//
// Chunks are written as they come; the headers are filled in when the file is
// released, and the file is complete from then on. Streams are numbered in
// the order they are created. Writes go to the end of a stream (the position
// argument is not used to leave gaps). A video frame whose format differs from
// the stream's first format (a window resized while recording) is scaled to
// the first size (24 and 32 bits per pixel, uncompressed); one that cannot be
// converted repeats the previous frame (black when there is none), so the
// stream keeps its single format and its timing.
//
// Not thread-safe: one thread uses one file and its streams.
#include <cstdint>

#include "platform/gdi/win_types.h"

namespace platform::avi {

using namespace win;

struct AviFile;
struct AviStream;
using PAVIFILE = AviFile*;
using PAVISTREAM = AviStream*;

constexpr DWORD mmioFOURCC(char a, char b, char c, char d) {
  return static_cast<DWORD>(static_cast<BYTE>(a)) | (static_cast<DWORD>(static_cast<BYTE>(b)) << 8) |
         (static_cast<DWORD>(static_cast<BYTE>(c)) << 16) | (static_cast<DWORD>(static_cast<BYTE>(d)) << 24);
}
inline constexpr DWORD streamtypeVIDEO = mmioFOURCC('v', 'i', 'd', 's');
inline constexpr DWORD streamtypeAUDIO = mmioFOURCC('a', 'u', 'd', 's');

inline constexpr UINT OF_WRITE = 0x0001;
inline constexpr UINT OF_CREATE = 0x1000;
inline constexpr DWORD AVIIF_KEYFRAME = 0x10;

inline constexpr HRESULT AVIERR_OK = 0;
inline constexpr HRESULT AVIERR_UNSUPPORTED = static_cast<HRESULT>(0x80044065);
inline constexpr HRESULT AVIERR_BADFORMAT = static_cast<HRESULT>(0x80044066);
inline constexpr HRESULT AVIERR_FILEWRITE = static_cast<HRESULT>(0x8004406D);
inline constexpr HRESULT AVIERR_FILEOPEN = static_cast<HRESULT>(0x8004406E);
inline constexpr HRESULT AVIERR_BADPARAM = static_cast<HRESULT>(0x80044071);

#pragma pack(push, 1)
struct AVISTREAMINFOA {
  DWORD fccType;
  DWORD fccHandler;
  DWORD dwFlags;
  DWORD dwCaps;
  WORD wPriority;
  WORD wLanguage;
  DWORD dwScale;
  DWORD dwRate;
  DWORD dwStart;
  DWORD dwLength;
  DWORD dwInitialFrames;
  DWORD dwSuggestedBufferSize;
  DWORD dwQuality;
  DWORD dwSampleSize;
  RECT rcFrame;
  DWORD dwEditCount;
  DWORD dwFormatChangeCount;
  char szName[64];
};
#pragma pack(pop)
static_assert(sizeof(AVISTREAMINFOA) == 140);

void AVIFileInit();
void AVIFileExit();
// mode OF_CREATE | OF_WRITE replaces an existing file; handler is ignored
// (the AVI writer is the only one).
HRESULT AVIFileOpen(PAVIFILE* file, const char* name, UINT mode, const void* handler);
HRESULT AVIFileCreateStream(PAVIFILE file, PAVISTREAM* stream, const AVISTREAMINFOA* info);
HRESULT AVIStreamSetFormat(PAVISTREAM stream, LONG position, const void* format, LONG size);
HRESULT AVIStreamWrite(PAVISTREAM stream, LONG start, LONG samples, const void* buffer, LONG size, DWORD flags,
                       LONG* samples_written, LONG* bytes_written);
ULONG AVIStreamRelease(PAVISTREAM stream);
// Writes the headers and indexes and closes the file (its streams must be
// released first; any left are released here).
ULONG AVIFileRelease(PAVIFILE file);
// AVIFileRelease that tells whether the file is whole on disk: the file is
// also synced, and AVIERR_FILEWRITE comes back when any write of it (a full
// disk), the sync or the close failed. The file is closed either way.
HRESULT AVIFileClose(PAVIFILE file);

}  // namespace platform::avi
