#pragma once
// The stand-in chat server: four TCP listeners on one host.
//   chat   (8080): every chunk a client sends goes to every connected chat client, sender too
//   name   (1919): records the bytes each connection sent (the account name)
//   online (8989): gets the online count pushed as GBK text
//   warn   (1717): accepted and kept; never read or written
// One thread serves all sockets; calls from other threads queue work for it.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace standin {

enum class ChatPort { chat, name, online, warn };

struct ChatPorts {
  int chat = 8080;
  int name = 1919;
  int online = 8989;
  int warn = 1717;
};

class ChatServer {
 public:
  ChatServer();
  ~ChatServer();
  ChatServer(const ChatServer&) = delete;
  ChatServer& operator=(const ChatServer&) = delete;

  // Listens on host (tests take a free 127.a.b.c of their own) with SO_REUSEADDR; a port of 0 takes any.
  // Throws std::runtime_error when a port cannot be bound or it runs already.
  void start(const std::string& host, ChatPorts ports = {});
  // Closes every socket and joins the thread. Idempotent.
  void stop();
  bool running() const;
  int port(ChatPort which) const;

  // Queues raw bytes (NULs allowed) to every connected chat client.
  void send_raw_to_chat_clients(std::string bytes);
  // Sends the GBK form of the text to every online client; later connections get it on connect.
  void push_online_count(const std::string& utf8_text);
  // Closes every accepted connection (the listeners stay); returns when done.
  void close_all();

  int connections(ChatPort which) const;            // open now
  int accepted(ChatPort which) const;               // since start
  std::string received(ChatPort which) const;       // every byte received on that port since start
  std::vector<std::string> names_received() const;  // per name connection, in accept order

  using Timeout = std::chrono::milliseconds;
  bool wait_for_connections(ChatPort which, int count, Timeout timeout) const;  // open >= count
  bool wait_for_received(ChatPort which, size_t bytes, Timeout timeout) const;  // received >= bytes
  bool wait_until_sent(Timeout timeout) const;                                  // every queued byte written

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace standin
