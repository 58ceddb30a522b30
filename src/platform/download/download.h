#pragma once
// Download objects: one HTTP(S) transfer at a time into a local file, on a worker
// thread of its own, in the shared HTTP session (the signed-in cookies go with it).
//
// Notifications go through the object's Poster, which carries each call over to the
// GUI thread; the worker posts them in the order they happen, and a posted call runs
// only while the object lives and the transfer that posted it is still its current
// one (none after stop, free, a new start or the object's end). The events are
// TransferEvent (below): size_known, progress and ended.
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

// The size that a size_known event carries in its value and word 4.
inline int64_t transfer_size(int32_t value, int32_t word4) {
  return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(word4)) << 32) |
                              static_cast<uint32_t>(value));
}

// What an event says. The numbers are the record's; a routine given any other number
// changes nothing.
enum class TransferEventKind : int32_t {
  // The total size is known (total_size). With a Content-Length it comes before the
  // first data; without one it comes after the last data with the size received.
  size_known = 3,
  // The transfer has ended (complete, http_status, curl_code): complete means every
  // byte is in the local file; a failure is no connection, a time-out, a reply status
  // other than 2xx, a cut reply or a file that cannot be written.
  ended = 4,
  // bytes_done() is current (at most every 50 ms, and once more at the end of the data).
  progress = 16,
};

// One event: the five words it is exchanged as, in their order, and what they mean.
struct TransferEvent {
  TransferEventKind kind{};
  int32_t word2 = 0;  // always 0
  int32_t value = 0;  // size_known: the size's low 32 bits; progress: bytes so far; ended: 1 or 0
  int32_t word4 = 0;  // size_known: the size's high 32 bits; ended: the HTTP status
  int32_t word5 = 0;  // ended: curl's result code

  int64_t total_size() const { return transfer_size(value, word4); }
  bool complete() const { return value == 1; }
  int32_t http_status() const { return word4; }
  int32_t curl_code() const { return word5; }
};

// The event routine always answers 0.
using TransferEventRoutine = std::function<int32_t(const TransferEvent&)>;
// (word 1, text 2, text 3, word 4, word 5) -> 0; the texts are copies for the call.
using TransferMessageRoutine =
    std::function<int32_t(int32_t, const std::string&, const std::string&, int32_t, int32_t)>;

// The parameter record of a download, field for field in the order of the program's
// 80-byte record (its offsets in the comments). Texts are owned copies; an empty
// routine means none. This facility reads only url, local_file and the two routines:
// its limits are the settings above, and user_name and password, an FTP-style login,
// are not sent to web servers. The other fields are kept for the program's record,
// named after what the values that each use stores suggest; changing them changes
// no transfer.
struct TransferParams {
  TransferParams();  // the defaults (the password from the download_password setting)

  int32_t options = 1;                     // 0x00: 4096 for the upgrade and plugin downloads
  std::string url;                         // 0x04
  std::string local_file;                  // 0x08
  std::string user_name = "anonymous";     // 0x0C
  std::string password;                    // 0x10
  int32_t speed_choice = 1;                // 0x14: the plugin window's speed item number; 10 for the database
  int32_t retry_limit = 0;                 // 0x18
  int32_t connect_timeout_ms = 20000;      // 0x1C
  int32_t send_timeout_ms = 20000;         // 0x20
  int32_t receive_timeout_ms = 20000;      // 0x24
  int32_t retry_delay_ms = 1000;           // 0x28
  int32_t buffer_bytes = 20480;            // 0x2C
  int32_t block_bytes = 1024;              // 0x30
  TransferMessageRoutine message_routine;  // 0x34
  TransferEventRoutine event_routine;      // 0x38
  std::string proxy;                       // 0x3C
  int32_t flags = 1;                       // 0x40: 4096 for the database download
  std::string file_types = ".exe|.rar|.zip|.gif|.jpg|.mp3|.rm";  // 0x44
  std::optional<std::string> headers;                            // 0x48: no text by default
  int32_t reserved = 0;                                          // 0x4C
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

// The combined current rate of every running transfer, in bytes per second.
int32_t overall_rate();

}  // namespace platform
