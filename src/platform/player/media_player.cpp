#include "platform/player/media_player.h"

#include "platform/player/mpv_library.h"
#include "platform/player/warm_up_clip.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <clocale>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// Posted callables may run after the player is gone; they reach it only
// through this block, which outlives it.
struct Shared {
  std::mutex mu;
  bool alive = true;
  std::function<void(int)> on_state;
  std::function<void()> on_frame;
  std::function<void(bool)> on_full_screen;
  std::atomic<int> delivered_state{play_state::undefined};
  std::atomic<bool> frame_post_pending{false};
};

struct Command {
  enum Kind { load, stop, play, set_volume } kind;
  std::string url = {};
  int volume = 0;
};

// The scheme before "://", lower-cased, as mpv reads it; empty when the text
// before "://" is no scheme (then the whole address is a path).
std::string scheme_of(const std::string& url) {
  const auto colon = url.find("://");
  if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(url[0]))) return {};
  std::string scheme = url.substr(0, colon);
  for (char c : scheme) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return {};
  }
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return scheme;
}

// Schemes a channel, the URL dialog or a local file may use. mpv also knows
// schemes that read our own descriptors (fd://), devices (av://) or stitch
// local files together (edl://); an address from outside must not reach them.
bool allowed_scheme(const std::string& url) {
  if (url == "-") return false;  // mpv reads that from our standard input
  const std::string scheme = scheme_of(url);
  if (scheme.empty()) return true;  // a plain path
  static const char* const kAllowed[] = {"http", "https", "mms",  "mmsh", "mmst",
                                         "rtsp", "rtmp",  "rtmpt", "rtp", "udp",
                                         "ftp",  "file"};
  for (const char* s : kAllowed) {
    if (scheme == s) return true;
  }
  return false;
}

}  // namespace

bool is_network_address(const std::string& url) {
  const std::string scheme = scheme_of(url);
  static const char* const kNetwork[] = {"http", "https", "mms", "mmsh", "mmst", "rtsp", "rtmp", "rtmpt"};
  for (const char* s : kNetwork) {
    if (scheme == s) return true;
  }
  return false;
}

namespace {

// mpv plays a folder as a playlist of everything in it, recursively; the
// control did not, and the program writes its own folder to stop a player.
// The path is the one mpv opens: after "file://" (any letter case) with its
// percent-escapes decoded, so "file:///rec/vid%73" is the folder "/rec/vids".
bool is_local_folder(const std::string& url) {
  std::string path = url;
  const std::string scheme = scheme_of(url);
  if (!scheme.empty()) {
    if (scheme != "file") return false;
    path.clear();
    for (std::size_t i = scheme.size() + 3; i < url.size(); ++i) {
      if (url[i] == '%' && i + 2 < url.size() && std::isxdigit(static_cast<unsigned char>(url[i + 1])) &&
          std::isxdigit(static_cast<unsigned char>(url[i + 2]))) {
        path.push_back(static_cast<char>(std::stoi(url.substr(i + 1, 2), nullptr, 16)));
        i += 2;
      } else {
        path.push_back(url[i]);
      }
    }
  }
  std::error_code ec;
  return !path.empty() && std::filesystem::is_directory(path, ec);
}

std::mutex g_locale_mu;

// One mpv instance with its software renderer, set up for the player.
struct Core {
  mpv_handle* mpv = nullptr;
  mpv_render_context* render = nullptr;
};

void destroy_core(const MpvLibrary* lib, Core& core) {
  if (core.render) lib->render_context_free(core.render);
  if (core.mpv) lib->terminate_destroy(core.mpv);
  core = {};
}

// What makes two option sets give different instances.
std::string options_key(const MediaPlayerOptions& o) {
  return o.audio_output + '\n' + std::to_string(o.network_timeout.count());
}

// Throws std::runtime_error when mpv refuses.
Core create_core(const MpvLibrary* lib, const MediaPlayerOptions& options) {
  Core core;
  {
    // mpv refuses to start under a locale with another decimal point.
    std::lock_guard lk(g_locale_mu);
    std::setlocale(LC_NUMERIC, "C");
    core.mpv = lib->create();
  }
  if (!core.mpv) throw std::runtime_error("mpv could not be created");

  const std::string network_timeout = std::to_string(options.network_timeout.count());
  const std::string lavf_timeout = "timeout=" + std::to_string(options.network_timeout.count() * 1000000);
  const std::pair<const char*, std::string> opts[] = {
      {"config", "no"},
      {"terminal", "no"},
      {"load-scripts", "no"},
      {"ytdl", "no"},  // a failed open would otherwise run yt-dlp
      {"load-stats-overlay", "no"},
      {"load-osd-console", "no"},
      {"load-auto-profiles", "no"},
      {"osc", "no"},
      {"input-default-bindings", "no"},
      {"input-vo-keyboard", "no"},
      {"osd-level", "0"},
      {"vo", "libmpv"},
      {"hwdec", "no"},
      // mpv's default is one decoding thread per processor (up to 16): starting
      // them all costs a few milliseconds at every channel, and with frame
      // threads the first picture waits for as many frames to arrive. A TV
      // picture decodes in real time with far fewer.
      {"vd-lavc-threads", "4"},
      {"ao", options.audio_output.empty() ? std::string("null") : options.audio_output},
      {"audio-fallback-to-null", "yes"},
      {"idle", "yes"},
      {"keep-open", "no"},
      {"volume", "100"},
      {"network-timeout", network_timeout},
      {"stream-lavf-o", lavf_timeout},
  };
  for (const auto& [name, value] : opts) {
    if (lib->set_option_string(core.mpv, name, value.c_str()) < 0) {
      destroy_core(lib, core);
      throw std::runtime_error(std::string("mpv refused option ") + name + "=" + value);
    }
  }
  if (lib->initialize(core.mpv) < 0) {
    destroy_core(lib, core);
    throw std::runtime_error("mpv could not be initialised");
  }
  char api[] = MPV_RENDER_API_TYPE_SW;
  mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, api}, {MPV_RENDER_PARAM_INVALID, nullptr}};
  if (lib->render_context_create(&core.render, core.mpv, params) < 0) {
    core.render = nullptr;
    destroy_core(lib, core);
    throw std::runtime_error("mpv software renderer could not be created");
  }
  return core;
}

// Plays a tiny clip on a new instance, picture rendered and thrown away, so that
// the code of opening, decoding and converting a stream is paged in and the
// first channel does not pay for it. Bounded; the instance ends idle, with no
// video output open.
void warm_up(const MpvLibrary* lib, Core& core) {
  struct Renderer {
    std::mutex mu;
    std::condition_variable cv;
    bool update = false;
    bool quit = false;
  } rd;
  lib->render_context_set_update_callback(
      core.render,
      [](void* p) {
        auto* r = static_cast<Renderer*>(p);
        std::lock_guard lk(r->mu);
        r->update = true;
        r->cv.notify_one();
      },
      &rd);
  // mpv's video output waits for each picture to be rendered, and the core for
  // the video output: a thread of its own keeps rendering while this one asks.
  std::thread renderer([&] {
    int size[2] = {64, 48};
    std::size_t stride = 64 * 4;
    std::vector<std::uint8_t> pixels(stride * 48);
    char format[] = "bgr0";
    int no_wait = 0;
    mpv_render_param params[] = {{MPV_RENDER_PARAM_SW_SIZE, size},
                                 {MPV_RENDER_PARAM_SW_FORMAT, format},
                                 {MPV_RENDER_PARAM_SW_STRIDE, &stride},
                                 {MPV_RENDER_PARAM_SW_POINTER, pixels.data()},
                                 {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &no_wait},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    for (;;) {
      {
        std::unique_lock lk(rd.mu);
        rd.cv.wait(lk, [&] { return rd.quit || rd.update; });
        if (rd.quit) return;
        rd.update = false;
      }
      if (lib->render_context_update(core.render) & MPV_RENDER_UPDATE_FRAME) {
        lib->render_context_render(core.render, params);
      }
    }
  });

  const auto until = Clock::now() + std::chrono::seconds(2);
  // Fast, for the video output waits for each picture's time, and closing it
  // for the next one's; the option holds for this clip only.
  const char* argv[] = {"loadfile", kWarmUpClip, "replace", "speed=100", nullptr};
  if (lib->command(core.mpv, argv) >= 0) {
    bool started = false;
    while (Clock::now() < until) {
      mpv_event* ev = lib->wait_event(core.mpv, 0.05);
      if (ev->event_id == MPV_EVENT_START_FILE) started = true;
      if (ev->event_id == MPV_EVENT_PLAYBACK_RESTART || (started && ev->event_id == MPV_EVENT_END_FILE)) break;
    }
  }
  lib->command_string(core.mpv, "stop");
  for (int idle = 0, vo = 1; Clock::now() < until;) {
    if (lib->get_property(core.mpv, "idle-active", MPV_FORMAT_FLAG, &idle) < 0) break;
    if (lib->get_property(core.mpv, "vo-configured", MPV_FORMAT_FLAG, &vo) < 0) vo = 0;
    if (idle && !vo) break;
    lib->wait_event(core.mpv, 0.005);
  }
  {
    std::lock_guard lk(rd.mu);
    rd.quit = true;
  }
  rd.cv.notify_one();
  renderer.join();
  lib->render_context_set_update_callback(core.render, nullptr, nullptr);
  while (lib->wait_event(core.mpv, 0)->event_id != MPV_EVENT_NONE) {
  }
}

// The instance made ahead for the first player, while nobody waits for it.
struct Prepared {
  std::mutex mu;
  std::condition_variable cv;
  bool preparing = false;
  std::string key;
  Core core;
  std::thread worker;
  ~Prepared() {
    if (worker.joinable()) worker.join();
    if (core.mpv) destroy_core(mpv_library(), core);
  }
};

Prepared& prepared() {
  static Prepared p;
  return p;
}

// The instance made ahead for these options, waiting for it while it is made;
// empty when there is none.
Core take_prepared_core(const MediaPlayerOptions& options) {
  auto& p = prepared();
  std::unique_lock lk(p.mu);
  p.cv.wait(lk, [&] { return !p.preparing; });
  if (!p.core.mpv || p.key != options_key(options)) return {};
  return std::exchange(p.core, Core{});
}

}  // namespace

struct MediaPlayer::Impl {
  Poster poster;
  MediaPlayerOptions options;
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();
  const MpvLibrary* lib = nullptr;  // set before mpv, which is null until then
  mpv_handle* mpv = nullptr;
  mpv_render_context* render = nullptr;

  // Owner's side.
  mutable std::mutex api_mu;
  std::string url;
  bool full_screen = false;
  std::atomic<int> volume{100};

  // Hand-over to the event thread.
  std::mutex ev_mu;
  std::condition_variable ev_cv;
  std::deque<Command> commands;
  bool mpv_woke = false;
  bool ev_quit = false;
  std::thread event_thread;

  // Event thread only.
  std::int64_t want = 0;    // first playlist entry of the latest load; 0: none wanted
  std::int64_t active = 0;  // entry between its START_FILE and END_FILE
  bool restarted = false;   // PLAYBACK_RESTART seen for the active entry
  bool stopping = false;    // a stop waits for mpv to go idle
  bool core_idle = true;
  bool paused_for_cache = false;
  bool idle_active = true;
  std::optional<Clock::time_point> open_deadline;
  std::string last_url;
  int reported = play_state::undefined;

  // Render thread hand-over.
  std::mutex rd_mu;
  std::condition_variable rd_cv;
  bool rd_update = false;
  bool rd_redraw = false;
  bool rd_quit = false;
  int want_width = 0;
  int want_height = 0;
  std::thread render_thread;

  // The published picture.
  mutable std::mutex frame_mu;
  VideoFrame frame;
  bool accepting = false;         // frames belong to the current entry
  std::uint64_t generation = 0;  // bumps when the picture is cleared

  bool ours(std::int64_t id) const { return want != 0 && id >= want; }
  bool active_ours() const { return active != 0 && ours(active); }

  // ---- posting to the GUI thread ----
  void post(std::function<void()> fn) {
    if (poster) {
      poster(std::move(fn));
    } else {
      fn();
    }
  }

  void report(int state) {
    if (state == reported) return;
    reported = state;
    post([shared = shared, state] {
      std::function<void(int)> cb;
      {
        std::lock_guard lk(shared->mu);
        if (!shared->alive) return;
        shared->delivered_state = state;
        cb = shared->on_state;
      }
      if (cb) cb(state);
    });
  }

  void post_frame_ready() {
    if (shared->frame_post_pending.exchange(true)) return;
    post([shared = shared] {
      shared->frame_post_pending = false;
      std::function<void()> cb;
      {
        std::lock_guard lk(shared->mu);
        if (!shared->alive) return;
        cb = shared->on_frame;
      }
      if (cb) cb();
    });
  }

  // ---- picture ----
  void clear_picture() {
    bool had_picture;
    {
      std::lock_guard lk(frame_mu);
      accepting = false;
      ++generation;
      had_picture = !frame.bytes.empty();
      if (had_picture) {
        const auto counter = frame.counter + 1;
        frame = VideoFrame{};
        frame.counter = counter;
      }
    }
    if (had_picture) post_frame_ready();
  }

  void accept_frames() {
    {
      std::lock_guard lk(frame_mu);
      if (accepting) return;
      accepting = true;
    }
    // The entry's first frame may have been skipped before; draw it now.
    std::lock_guard lk(rd_mu);
    rd_redraw = true;
    rd_cv.notify_one();
  }

  // ---- event thread ----
  void command(std::initializer_list<const char*> args) {
    std::vector<const char*> argv(args);
    argv.push_back(nullptr);
    lib->command(mpv, argv.data());
  }

  bool mpv_idle_now() {
    int flag = 0;
    if (lib->get_property(mpv, "idle-active", MPV_FORMAT_FLAG, &flag) < 0) return true;
    return flag != 0;
  }

  void forget_active_entry() {
    restarted = false;
    open_deadline.reset();
  }

  // An address that cannot be played: stop what plays, show it as ready.
  void reject() {
    want = 0;
    stopping = false;
    forget_active_entry();
    command({"stop"});
    clear_picture();
    report(play_state::transitioning);
    report(play_state::ready);
  }

  void run_load(const std::string& address) {
    last_url = address;
    if (address.empty()) {
      run_stop();
      return;
    }
    if (!allowed_scheme(address) || is_local_folder(address)) {
      reject();
      return;
    }
    stopping = false;
    const char* argv[] = {"loadfile", address.c_str(), "replace", nullptr};
    mpv_node result{};
    if (lib->command_ret(mpv, argv, &result) < 0) {
      reject();
      return;
    }
    std::int64_t id = 0;
    if (result.format == MPV_FORMAT_NODE_MAP) {
      for (int i = 0; i < result.u.list->num; ++i) {
        if (std::strcmp(result.u.list->keys[i], "playlist_entry_id") == 0 &&
            result.u.list->values[i].format == MPV_FORMAT_INT64) {
          id = result.u.list->values[i].u.int64;
        }
      }
    }
    lib->free_node_contents(&result);
    if (id <= 0) {
      reject();
      return;
    }
    want = id;
    open_deadline = Clock::now() + options.open_timeout;
  }

  void run_stop() {
    want = 0;
    forget_active_entry();
    command({"stop"});
    if (mpv_idle_now()) {
      stopping = false;
      clear_picture();
      if (reported != play_state::undefined) report(play_state::stopped);
    } else {
      stopping = true;  // reported when idle-active turns on
    }
  }

  void run_play() {
    if (reported == play_state::paused) {
      int no = 0;
      lib->set_property(mpv, "pause", MPV_FORMAT_FLAG, &no);
      return;
    }
    const bool idle = reported == play_state::undefined || reported == play_state::stopped ||
                      reported == play_state::media_ended || reported == play_state::ready;
    if (idle && !last_url.empty()) run_load(last_url);
  }

  void run(const Command& c) {
    switch (c.kind) {
      case Command::load: run_load(c.url); break;
      case Command::stop: run_stop(); break;
      case Command::play: run_play(); break;
      case Command::set_volume: {
        double v = c.volume;
        lib->set_property(mpv, "volume", MPV_FORMAT_DOUBLE, &v);
        break;
      }
    }
  }

  void update_playing() {
    if (!active_ours() || !restarted) return;
    if (paused_for_cache) {
      report(play_state::buffering);
    } else if (!core_idle) {
      report(play_state::playing);
    }
  }

  void on_event(const mpv_event& ev) {
    switch (ev.event_id) {
      case MPV_EVENT_START_FILE: {
        const auto* e = static_cast<const mpv_event_start_file*>(ev.data);
        active = e->playlist_entry_id;
        forget_active_entry();
        clear_picture();
        if (active_ours()) {
          open_deadline = Clock::now() + options.open_timeout;
          report(play_state::transitioning);
        }
        break;
      }
      case MPV_EVENT_FILE_LOADED:
        if (!active_ours()) break;
        open_deadline.reset();
        report(play_state::buffering);
        break;
      case MPV_EVENT_PLAYBACK_RESTART: {
        if (!active_ours()) break;
        restarted = true;
        // Not at VIDEO_RECONFIG: when the new file's video has the same format,
        // mpv keeps the old file's last picture until the first new one has
        // been shown, and a redraw then would show the old stream. mpv sends
        // PLAYBACK_RESTART only after the new entry's first frame was shown.
        accept_frames();
        int flag = 1;
        if (lib->get_property(mpv, "core-idle", MPV_FORMAT_FLAG, &flag) >= 0) core_idle = flag;
        if (lib->get_property(mpv, "paused-for-cache", MPV_FORMAT_FLAG, &flag) >= 0) {
          paused_for_cache = flag;
        }
        update_playing();
        break;
      }
      case MPV_EVENT_END_FILE: {
        const auto* e = static_cast<const mpv_event_end_file*>(ev.data);
        const bool mine = ours(e->playlist_entry_id);
        if (e->playlist_entry_id == active) active = 0;
        if (!mine) break;
        forget_active_entry();
        if (e->reason == MPV_END_FILE_REASON_EOF) {
          clear_picture();
          report(play_state::media_ended);
        } else if (e->reason == MPV_END_FILE_REASON_ERROR) {
          clear_picture();
          report(play_state::ready);
        }
        // A redirect (playlist) goes on with its entries; a stop of ours was
        // already handled when it was asked for.
        break;
      }
      case MPV_EVENT_PROPERTY_CHANGE: {
        const auto* p = static_cast<const mpv_event_property*>(ev.data);
        if (p->format != MPV_FORMAT_FLAG) break;
        const bool value = *static_cast<int*>(p->data) != 0;
        if (std::strcmp(p->name, "idle-active") == 0) {
          idle_active = value;
          if (value && stopping) {
            stopping = false;
            clear_picture();
            report(play_state::stopped);
          }
        } else if (std::strcmp(p->name, "core-idle") == 0) {
          core_idle = value;
          update_playing();
        } else if (std::strcmp(p->name, "paused-for-cache") == 0) {
          paused_for_cache = value;
          update_playing();
        }
        break;
      }
      default:
        break;
    }
  }

  void check_open_deadline() {
    if (!open_deadline || Clock::now() < *open_deadline) return;
    // mpv waits for ever on some dead servers (mms:// among them).
    reject();
  }

  void event_loop() {
    for (;;) {
      std::deque<Command> todo;
      {
        std::unique_lock lk(ev_mu);
        auto ready = [&] { return ev_quit || mpv_woke || !commands.empty(); };
        if (open_deadline) {
          ev_cv.wait_until(lk, *open_deadline, ready);
        } else {
          ev_cv.wait(lk, ready);
        }
        if (ev_quit) return;
        mpv_woke = false;
        todo.swap(commands);
      }
      for (const auto& c : todo) run(c);
      for (;;) {
        mpv_event* ev = lib->wait_event(mpv, 0);
        if (ev->event_id == MPV_EVENT_NONE) break;
        on_event(*ev);
      }
      check_open_deadline();
    }
  }

  void push(Command c) {
    {
      std::lock_guard lk(ev_mu);
      commands.push_back(std::move(c));
    }
    ev_cv.notify_one();
  }

  // ---- render thread ----
  void render_loop() {
    std::uint8_t* buffer = nullptr;
    std::size_t buffer_size = 0;
    for (;;) {
      bool update, redraw;
      int width, height;
      {
        std::unique_lock lk(rd_mu);
        rd_cv.wait(lk, [&] { return rd_quit || rd_update || rd_redraw; });
        if (rd_quit) break;
        update = std::exchange(rd_update, false);
        redraw = std::exchange(rd_redraw, false);
        width = want_width;
        height = want_height;
      }
      bool draw = redraw;
      if (update && (lib->render_context_update(render) & MPV_RENDER_UPDATE_FRAME)) draw = true;
      if (!draw) continue;

      std::uint64_t gen;
      bool accept;
      {
        std::lock_guard lk(frame_mu);
        gen = generation;
        accept = accepting;
      }
      if (!accept || width <= 0 || height <= 0) {
        // Still take the frame, so that mpv's timing goes on.
        int skip = 1;
        mpv_render_param params[] = {{MPV_RENDER_PARAM_SKIP_RENDERING, &skip},
                                     {MPV_RENDER_PARAM_INVALID, nullptr}};
        lib->render_context_render(render, params);
        continue;
      }
      std::size_t stride = (static_cast<std::size_t>(width) * 4 + 63) & ~std::size_t{63};
      const std::size_t need = stride * static_cast<std::size_t>(height);
      if (need > buffer_size) {
        std::free(buffer);
        buffer = static_cast<std::uint8_t*>(std::aligned_alloc(64, need));
        buffer_size = buffer ? need : 0;
        if (!buffer) continue;
      }
      int size[2] = {width, height};
      char format[] = "bgr0";
      mpv_render_param params[] = {{MPV_RENDER_PARAM_SW_SIZE, size},
                                   {MPV_RENDER_PARAM_SW_FORMAT, format},
                                   {MPV_RENDER_PARAM_SW_STRIDE, &stride},
                                   {MPV_RENDER_PARAM_SW_POINTER, buffer},
                                   {MPV_RENDER_PARAM_INVALID, nullptr}};
      if (lib->render_context_render(render, params) < 0) continue;
      {
        std::lock_guard lk(frame_mu);
        if (!accepting || generation != gen) continue;  // cleared meanwhile
        frame.width = width;
        frame.height = height;
        frame.stride = width * 4;
        frame.bytes.resize(static_cast<std::size_t>(frame.stride) * height);
        for (int y = 0; y < height; ++y) {
          const std::uint8_t* src = buffer + stride * y;
          std::uint8_t* dst = frame.bytes.data() + static_cast<std::size_t>(frame.stride) * y;
          std::memcpy(dst, src, static_cast<std::size_t>(frame.stride));
          for (int x = 3; x < frame.stride; x += 4) dst[x] = 0xff;  // the unused byte is garbage
        }
        ++frame.counter;
      }
      post_frame_ready();
    }
    std::free(buffer);
  }

  // ---- shutdown ----
  void shut_down() {
    {
      std::lock_guard lk(shared->mu);
      shared->alive = false;
      shared->on_state = nullptr;
      shared->on_frame = nullptr;
      shared->on_full_screen = nullptr;
    }
    if (event_thread.joinable()) {
      {
        std::lock_guard lk(ev_mu);
        ev_quit = true;
      }
      ev_cv.notify_one();
      event_thread.join();
    }
    if (mpv) {
      // Freeing the render context while video runs costs a quarter second;
      // after a stop it is instant. Give the stop a short, fixed time.
      lib->command_string(mpv, "stop");
      const auto until = Clock::now() + std::chrono::milliseconds(500);
      bool idle = mpv_idle_now();
      while (!idle && Clock::now() < until) {
        const double left =
            std::chrono::duration<double>(until - Clock::now()).count();
        mpv_event* ev = lib->wait_event(mpv, std::max(0.0, left));
        if (ev->event_id == MPV_EVENT_PROPERTY_CHANGE) {
          const auto* p = static_cast<const mpv_event_property*>(ev->data);
          if (std::strcmp(p->name, "idle-active") == 0 && p->format == MPV_FORMAT_FLAG) {
            idle = *static_cast<int*>(p->data) != 0;
          }
        }
      }
    }
    if (render_thread.joinable()) {
      {
        std::lock_guard lk(rd_mu);
        rd_quit = true;
      }
      rd_cv.notify_one();
      render_thread.join();
    }
    if (render) {
      lib->render_context_set_update_callback(render, nullptr, nullptr);
      lib->render_context_free(render);
      render = nullptr;
    }
    if (mpv) {
      lib->set_wakeup_callback(mpv, nullptr, nullptr);
      lib->terminate_destroy(mpv);
      mpv = nullptr;
    }
  }

  void start() {
    lib = mpv_library();
    if (!lib) throw std::runtime_error("libmpv could not be loaded");
    Core core = take_prepared_core(options);
    if (!core.mpv) core = create_core(lib, options);  // throws
    mpv = core.mpv;
    render = core.render;
    if (volume != 100) {
      double v = volume;
      lib->set_property(mpv, "volume", MPV_FORMAT_DOUBLE, &v);
    }
    lib->observe_property(mpv, 0, "idle-active", MPV_FORMAT_FLAG);
    lib->observe_property(mpv, 0, "core-idle", MPV_FORMAT_FLAG);
    lib->observe_property(mpv, 0, "paused-for-cache", MPV_FORMAT_FLAG);
    // Both callbacks only signal: no libmpv call may be made inside them.
    lib->render_context_set_update_callback(
        render,
        [](void* self) {
          auto* impl = static_cast<Impl*>(self);
          std::lock_guard lk(impl->rd_mu);
          impl->rd_update = true;
          impl->rd_cv.notify_one();
        },
        this);
    lib->set_wakeup_callback(
        mpv,
        [](void* self) {
          auto* impl = static_cast<Impl*>(self);
          std::lock_guard lk(impl->ev_mu);
          impl->mpv_woke = true;
          impl->ev_cv.notify_one();
        },
        this);
    render_thread = std::thread([this] { render_loop(); });
    event_thread = std::thread([this] { event_loop(); });
  }
};

std::shared_future<void> prepare_media_player(MediaPlayerOptions options) {
  auto& p = prepared();
  std::lock_guard lk(p.mu);
  if (p.preparing || p.core.mpv || p.worker.joinable()) {
    std::promise<void> done;
    done.set_value();
    return done.get_future().share();
  }
  p.preparing = true;
  auto done = std::make_shared<std::promise<void>>();
  std::shared_future<void> result = done->get_future().share();
  p.worker = std::thread([options = std::move(options), done] {
    Core core;
    if (const MpvLibrary* lib = mpv_library()) {
      try {
        core = create_core(lib, options);
        warm_up(lib, core);
        // The warm-up's decoders are gone; what their threads freed goes back
        // to the system instead of staying resident under what comes next.
        malloc_trim(0);
      } catch (const std::runtime_error&) {
        core = {};
      }
    }
    auto& p = prepared();
    {
      std::lock_guard lk(p.mu);
      p.core = core;
      p.key = options_key(options);
      p.preparing = false;
    }
    p.cv.notify_all();
    done->set_value();
  });
  return result;
}

MediaPlayer::MediaPlayer(Poster poster, MediaPlayerOptions options)
    : impl_(std::make_unique<Impl>()) {
  impl_->poster = std::move(poster);
  impl_->options = std::move(options);
  try {
    impl_->start();
  } catch (...) {
    impl_->shut_down();
    throw;
  }
}

MediaPlayer::~MediaPlayer() { impl_->shut_down(); }

void MediaPlayer::set_url(const std::string& url) {
  {
    std::lock_guard lk(impl_->api_mu);
    impl_->url = url;
  }
  impl_->push({Command::load, url});
}

std::string MediaPlayer::url() const {
  std::lock_guard lk(impl_->api_mu);
  return impl_->url;
}

int MediaPlayer::play_state() const { return impl_->shared->delivered_state; }

bool MediaPlayer::full_screen() const {
  std::lock_guard lk(impl_->api_mu);
  return impl_->full_screen;
}

void MediaPlayer::set_full_screen(bool on) {
  {
    std::lock_guard lk(impl_->api_mu);
    if (impl_->full_screen == on) return;
    impl_->full_screen = on;
  }
  impl_->post([shared = impl_->shared, on] {
    std::function<void(bool)> cb;
    {
      std::lock_guard lk(shared->mu);
      if (!shared->alive) return;
      cb = shared->on_full_screen;
    }
    if (cb) cb(on);
  });
}

int MediaPlayer::Settings::volume() const { return player_.impl_->volume; }

void MediaPlayer::Settings::set_volume(int volume) {
  volume = std::clamp(volume, 0, 100);
  player_.impl_->volume = volume;
  player_.impl_->push({Command::set_volume, {}, volume});
}

void MediaPlayer::Controls::stop() { player_.impl_->push({Command::stop}); }

void MediaPlayer::Controls::play() { player_.impl_->push({Command::play}); }

void MediaPlayer::set_size(int width, int height) {
  width = std::clamp(width, 0, 8192);
  height = std::clamp(height, 0, 8192);
  std::lock_guard lk(impl_->rd_mu);
  if (width == impl_->want_width && height == impl_->want_height) return;
  impl_->want_width = width;
  impl_->want_height = height;
  impl_->rd_redraw = true;
  impl_->rd_cv.notify_one();
}

VideoFrame MediaPlayer::latest_frame() const {
  std::lock_guard lk(impl_->frame_mu);
  return impl_->frame;
}

void MediaPlayer::on_play_state_change(std::function<void(int)> callback) {
  std::lock_guard lk(impl_->shared->mu);
  impl_->shared->on_state = std::move(callback);
}

void MediaPlayer::on_frame_ready(std::function<void()> callback) {
  std::lock_guard lk(impl_->shared->mu);
  impl_->shared->on_frame = std::move(callback);
}

void MediaPlayer::on_full_screen_change(std::function<void(bool)> callback) {
  std::lock_guard lk(impl_->shared->mu);
  impl_->shared->on_full_screen = std::move(callback);
}

}  // namespace platform
