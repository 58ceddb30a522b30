// How long the chat display takes to absorb a 10 MB flood from the stand-in chat
// server, from the server's first byte to the last delivery appended, against the
// same bytes received on the same kind of socket and written to a file, and against
// a plain write of them to a file. A display that copies its whole text at every
// delivery is measured too, for scale. Runs take turns; the median is reported.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "live_tv/live_tv.h"
#include "platform/tcp_client.h"
#include "platform/text.h"
#include "runtime/headless/headless.h"
#include "runtime/runtime.h"
#include "runtime/units.h"
#include "standin/chat_server.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kHost = "127.0.0.91";

std::string make_flood() {
  std::string flood;
  for (int i = 0; flood.size() < 10 * 1024 * 1024; ++i)
    flood += platform::gbk_from_utf8("用户" + std::to_string(100000 + i) + "：大家好，今天的节目很好看 line " +
                                     std::to_string(i) + "\r\n发送时间：2026-12-19 08:30:05\r\n");
  return flood;
}

// Delivered bytes counted on the GUI thread; the moment the last one was appended.
std::atomic<size_t> delivered{0}, deliveries{0};
std::atomic<Clock::rep> finished_at{0};
size_t flood_size = 0;

void count_delivery(rt::Event& e) {
  ++deliveries;
  if ((delivered += e.data.size()) >= flood_size) finished_at = Clock::now().time_since_epoch().count();
}

void append_in_place(rt::Event& e) {
  live_tv::append_received_chat_text(e);
  count_delivery(e);
}

// The whole transcript copied at every delivery.
void append_by_copy(rt::Event& e) {
  rt::Unit& display = e.window->unit("交流显示");
  display.set_text(display.text() +
                   platform::reply_text(std::string_view(reinterpret_cast<const char*>(e.data.data()), e.data.size())) +
                   "\r\n");
  count_delivery(e);
}

const char* kLayout = R"({
  "name": "chat_bench", "title": "chat", "left": 0, "top": 0, "width": 640, "height": 480,
  "units": [
    {"name": "交流显示", "kind": "edit_box", "place": [1, 26, 622, 318], "multiline": true, "read_only": true},
    {"name": "交流客户1", "kind": "tcp_client", "events": {"data_arrived": "%s"}}
  ]
})";

double wait_done(Clock::time_point start) {
  while (finished_at.load() == 0) std::this_thread::sleep_for(100us);
  return std::chrono::duration<double, std::milli>(Clock::time_point(Clock::duration(finished_at.load())) - start)
      .count();
}

// One flood into a display whose data-arrived routine is `routine`.
double display_run(const std::string& flood, const char* routine, size_t& transcript_size, size_t& count) {
  standin::ChatServer server;
  server.start(kHost);
  rt::headless::Driver d;
  std::string layout(4096, '\0');
  layout.resize(static_cast<size_t>(std::snprintf(layout.data(), layout.size(), kLayout, routine)));
  rt::set_layout_source([layout](const std::string& name) -> std::optional<std::string> {
    if (name == "chat_bench") return layout;
    return std::nullopt;
  });
  d.start([] {
    auto w = rt::create_window("chat_bench");
    rt::tcp_connect(w->unit("交流客户1"), kHost, 8080);
    rt::backend().run_until([] { return false; });  // until the driver ends the run
    return 0;
  });
  server.wait_for_connections(standin::ChatPort::chat, 1, 3s);
  delivered = 0;
  deliveries = 0;
  finished_at = 0;
  auto start = Clock::now();
  server.send_raw_to_chat_clients(flood);
  double ms = wait_done(start);
  count = deliveries;
  d.gui([&] { transcript_size = d.unit("chat_bench", "交流显示").text().size(); });
  return ms;
}

// The same flood on a TCP client socket whose reader writes every delivery to a file.
double socket_to_file_run(const std::string& flood, const fs::path& file) {
  standin::ChatServer server;
  server.start(kHost);
  std::FILE* out = std::fopen(file.c_str(), "wb");
  delivered = 0;
  finished_at = 0;
  platform::TcpClient client;
  client.connect(kHost, 8080, 3000, [out](std::string bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    if ((delivered += bytes.size()) >= flood_size) {
      std::fflush(out);
      finished_at = Clock::now().time_since_epoch().count();
    }
  });
  server.wait_for_connections(standin::ChatPort::chat, 1, 3s);
  auto start = Clock::now();
  server.send_raw_to_chat_clients(flood);
  double ms = wait_done(start);
  client.close();
  std::fclose(out);
  return ms;
}

// The bytes written to a file in the socket's 64 KB pieces.
double file_write_run(const std::string& flood, const fs::path& file) {
  auto start = Clock::now();
  std::FILE* out = std::fopen(file.c_str(), "wb");
  for (size_t at = 0; at < flood.size(); at += 65536)
    std::fwrite(flood.data() + at, 1, std::min<size_t>(65536, flood.size() - at), out);
  std::fflush(out);
  std::fclose(out);
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  rt::register_routine("append_in_place", append_in_place);
  rt::register_routine("append_by_copy", append_by_copy);
  const std::string flood = make_flood();
  flood_size = flood.size();
  const fs::path file = fs::temp_directory_path() / ("zolva-chat-bench-" + std::to_string(::getpid()));

  std::vector<double> display, by_copy, socket_file, file_only;
  size_t transcript = 0, transcript_copy = 0, count = 0, count_copy = 0;
  for (int i = 0; i < runs; ++i) {
    display.push_back(display_run(flood, "append_in_place", transcript, count));
    by_copy.push_back(display_run(flood, "append_by_copy", transcript_copy, count_copy));
    socket_file.push_back(socket_to_file_run(flood, file));
    file_only.push_back(file_write_run(flood, file));
  }
  fs::remove(file);
  std::printf("flood: %zu GBK bytes of chat lines, %d runs, medians\n", flood.size(), runs);
  std::printf("  display, appended in place:       %8.1f ms  (last run: %zu deliveries, transcript %zu UTF-8 bytes)\n",
              median(display), count, transcript);
  std::printf("  display, whole text copied:       %8.1f ms  (last run: %zu deliveries, transcript %zu UTF-8 bytes)\n",
              median(by_copy), count_copy, transcript_copy);
  std::printf("  same socket, deliveries to file:  %8.1f ms\n", median(socket_file));
  std::printf("  plain file write:                 %8.1f ms\n", median(file_only));
  return 0;
}
