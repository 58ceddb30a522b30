#pragma once
// Download objects: one HTTP(S) transfer at a time into a local file, on a worker
// thread of its own, in the shared HTTP session (the signed-in cookies go with it).
//
// Notifications go through the object's Poster, which carries each call over to the
// GUI thread; the worker posts them in the order they happen, and a posted call runs
// only while the object lives and the transfer that posted it is still its current
// one (none after stop, free, a new start or the object's end). Event kinds:
//   3   total size known: value = the low 32 bits of the size, word 4 = the high 32
//       bits (see transfer_size). With a Content-Length it comes before the first
//       data; without one it comes after the last data with the size received.
//   16  progress: bytes_done() is current (at most every 50 ms, and once more at the
//       end of the data).
//   4   the transfer has ended: value 1 for a complete transfer, 0 for a failed one
//       (no connection, a time-out, a reply status other than 2xx, a cut reply, a
//       file that cannot be written); word 4 = the HTTP status, word 5 = curl's code.
// The data goes into a folder of the transfer's own (0700) beside the local file and
// takes the local file's place by a rename only when it is complete: until then an
// earlier file there stays as it was, and a failed or stopped transfer leaves nothing
// behind. A link at the local file's name is replaced, never followed. Message
// notifications carry a short text and the address or the reason: kind 1 when the
// transfer starts, kind 2 when it ends.
//
// Limits (settings, read at each start): http_connect_timeout_ms for the connection,
// download_stall_timeout_ms for a server that sends nothing, less than
// download_low_speed_bytes_per_second over download_low_speed_seconds for a trickle,
// and download_max_bytes for the size (announced or received).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/poster.h"
#include "platform/text.h"

namespace platform {

// (kind, word 2, value, word 4, word 5) -> 0
using TransferEventRoutine = std::function<int32_t(int32_t, int32_t, int32_t, int32_t, int32_t)>;
// (word 1, text 2, text 3, word 4, word 5) -> 0; the texts are copies for the call.
using TransferMessageRoutine =
    std::function<int32_t(int32_t, const std::string&, const std::string&, int32_t, int32_t)>;

// The parameter record of a download, field for field in its 80-byte order. Texts are
// owned copies; an empty routine means none. The unnamed fields are kept for the
// program's record only: this facility does not read them.
struct TransferParams {
  TransferParams();  // the defaults (the password from the download_password setting)

  int32_t field_00 = 1;
  std::string url;
  std::string local_file;
  std::string user_name = "anonymous";
  std::string password;
  int32_t field_14 = 1;
  int32_t field_18 = 0;
  int32_t field_1c = 20000;
  int32_t field_20 = 20000;
  int32_t field_24 = 20000;
  int32_t field_28 = 1000;
  int32_t field_2c = 20480;
  int32_t field_30 = 1024;
  TransferMessageRoutine message_routine;
  TransferEventRoutine event_routine;
  std::string field_3c;
  int32_t field_40 = 1;
  std::string file_types = ".exe|.rar|.zip|.gif|.jpg|.mp3|.rm";
  std::optional<std::string> field_48;  // no text by default
  int32_t field_4c = 0;
};

// What each use stores before it starts; every other field keeps its value, which in
// a shared record may be what the other use stored last.
void store_upgrade_fields(TransferParams& p, const std::string& url, const std::string& local_file,
                          TransferEventRoutine event_routine, TransferMessageRoutine message_routine);
void store_plugin_fields(TransferParams& p, const std::string& url, const std::string& local_file,
                         int32_t speed_item_number, TransferEventRoutine event_routine,
                         TransferMessageRoutine message_routine);
void store_database_fields(TransferParams& p, const std::string& url, const std::string& local_file,
                           TransferEventRoutine event_routine);

class DownloadObject {
 public:
  explicit DownloadObject(Poster post);
  ~DownloadObject();  // as free()
  DownloadObject(const DownloadObject&) = delete;
  DownloadObject& operator=(const DownloadObject&) = delete;

  // Returns at once; the transfer runs on a worker thread. A transfer still running
  // is stopped first (without further notifications). The routines and texts are
  // copied: later changes to the record do not reach this transfer.
  void start(const TransferParams& params);
  // Bytes of the current transfer received so far (0 before any data; kept after the end).
  int64_t bytes_done() const;
  // Bytes per second over about the last second; 0 when no transfer runs.
  int32_t transfer_rate() const;
  // Ends the running transfer and joins its worker before returning. The facility
  // writes into the file, so `data` is left empty; `how` is accepted for the caller's
  // record. Nothing is notified for the stopped transfer afterwards.
  void stop(Bytes* data = nullptr, int32_t how = 2);
  // Stops and releases the transfer; the object may be started again.
  void free();
  // True while a worker is transferring (tests and the exit clean-up).
  bool running() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

// The size that a kind 3 notification carries in its value and word 4.
inline int64_t transfer_size(int32_t value, int32_t word4) {
  return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(word4)) << 32) |
                              static_cast<uint32_t>(value));
}

// The combined current rate of every running transfer, in bytes per second.
int32_t overall_rate();

}  // namespace platform
