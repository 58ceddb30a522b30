#pragma once
// The stand-in's download addresses: the player vendor's installer and downloads with
// a scripted shape (rate, no Content-Length, cut, stalled). The service's other update
// files (LOGO/up.gif, LOGO/info.txt, logo/更新内容.txt, site/be/setup.exe, Data/Tv.dll
// and its version "TxT") are answered by Service itself.
#include <cstdint>
#include <string>

#include "standin/service.h"

namespace standin {

// How a shaped download is sent.
struct TransferShape {
  int64_t bytes_per_second = 0;  // 0: as fast as the connection takes it
  bool content_length = true;    // false: chunked, the size is not announced
  int64_t cut_after = -1;        // the connection closes after this many body bytes
  int64_t stall_after = -1;      // after this many body bytes nothing more is sent until
                                 // the service stops or goes down
};

class UpdateFiles {
 public:
  virtual ~UpdateFiles() = default;
  // The player vendor's installer, B + kVendorPath; an empty path (the default) gives 404.
  virtual void set_vendor_file(const std::string& path) = 0;
  // Answers the path (as decoded, letter case ignored, e.g. "Data/Tv.dll" or
  // "site/be/setup.exe") with `file`, read at request time, sent in `shape`. It takes
  // the place of the built-in answer of that path; a missing file gives 404.
  virtual void set_transfer(const std::string& path, const std::string& file, TransferShape shape = {}) = 0;
  virtual void remove_transfer(const std::string& path) = 0;
};

inline constexpr const char* kVendorPath = "vendor/QvodSetup3.exe";

// The update files of a service (made with the service).
UpdateFiles& updates(Service& service);

}  // namespace standin
