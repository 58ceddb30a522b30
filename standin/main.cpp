// zolva-standin: runs the stand-in service and chat server with a few demo accounts
// until SIGINT or SIGTERM.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "standin/chat_server.h"
#include "standin/service.h"
#include "standin/updates.h"

namespace {

// Goes to stdout when help was asked for and to stderr after a mistake, where the exit code is 2.
void usage(FILE* to) {
  std::fprintf(to,
               "usage: zolva-standin [--host 127.0.0.1] [--port 8610] [--chat-host 127.0.0.1]\n"
               "                     [--tv-db FILE] [--media FILE] [--demo-password TEXT]\n"
               "                     [--setup FILE] [--vendor FILE]\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::string host = "127.0.0.1";
  int port = 8610;
  std::string chat_host = "127.0.0.1";
  std::string tv_db, media, setup, vendor;
  std::string demo_password = "demo123";

  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      usage(stdout);
      return 0;
    }
    if (i + 1 >= argc) {
      usage(stderr);
      return 2;
    }
    std::string value = argv[++i];
    if (arg == "--host") {
      host = value;
    } else if (arg == "--port") {
      char* end = nullptr;
      long p = std::strtol(value.c_str(), &end, 10);
      if (*end != '\0' || p < 0 || p > 65535) {
        std::fprintf(stderr, "zolva-standin: bad port %s\n", value.c_str());
        return 2;
      }
      port = static_cast<int>(p);
    } else if (arg == "--chat-host") {
      chat_host = value;
    } else if (arg == "--tv-db") {
      tv_db = value;
    } else if (arg == "--media") {
      media = value;
    } else if (arg == "--setup") {
      setup = value;
    } else if (arg == "--vendor") {
      vendor = value;
    } else if (arg == "--demo-password") {
      demo_password = value;
    } else {
      usage(stderr);
      return 2;
    }
  }

  // Block the stop signals before any thread starts, so that only sigwait sees them. A shell
  // starts background jobs with SIGINT ignored, and an ignored signal never reaches sigwait.
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  standin::Service service;
  service.set_account("demo", demo_password);
  service.set_account("locked", demo_password, "此账号已被锁定,系统拒绝此账号登陆!");
  service.set_account("banned", demo_password, "管理员禁止访问");
  service.set_tv_db_file(tv_db);
  service.set_media_file(media);
  service.set_setup_file(setup);
  standin::updates(service).set_vendor_file(vendor);

  standin::ChatServer chat;
  try {
    service.start(host, port);
    chat.start(chat_host);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zolva-standin: %s\n", e.what());
    return 1;
  }
  chat.push_online_count("1");

  std::printf(
      "service: %s\nsite:    %s\nchat:    %s ports %d %d %d %d\n"
      "accounts: demo (signs in), locked (account locked), banned (IP banned)\n",
      service.base_url().c_str(), service.site_url().c_str(), chat_host.c_str(), chat.port(standin::ChatPort::chat),
      chat.port(standin::ChatPort::name), chat.port(standin::ChatPort::online), chat.port(standin::ChatPort::warn));
  std::fflush(stdout);

  int sig = 0;
  sigwait(&stop_signals, &sig);
  chat.stop();
  service.stop();
  return 0;
}
