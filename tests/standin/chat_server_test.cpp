/*
 * Talks to ChatServer over real loopback sockets and compares what clients read with what the
 * server says it received. The fixture starts it with four zeros for ports, so tests ask port()
 * for the actual numbers; the lifecycle test uses the default ports instead. Connecting or sending
 * on the client side does not show that the server has handled it yet, so tests call a wait_for
 * method before they rely on server state.
 */
#include "standin/chat_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/text.h"
#include "tests/support/loopback.h"

namespace {

using standin::ChatPort;
using standin::ChatServer;
using namespace std::chrono_literals;

// A plain TCP client, as the program's chat units are.
class Client {
 public:
  Client(const std::string& host, int port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, host.c_str(), &addr.sin_addr);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~Client() { close(fd_); }
  bool connected() const { return connected_; }
  void send_bytes(const std::string& bytes) {
    // With MSG_NOSIGNAL a closed peer gives a failed assertion, not a SIGPIPE that ends the test
    // program. A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }
  // Reads until `n` bytes are in or 5 s have passed.
  std::string read_bytes(size_t n) {
    std::string got;
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (got.size() < n && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd_, POLLIN, 0};
      // Short polls let the loop recheck the deadline while nothing arrives.
      if (poll(&p, 1, 50) <= 0) continue;
      char buf[4096];
      // Never takes more than is still wanted, so bytes of a following message stay in the socket
      // for the next read_bytes.
      ssize_t r = recv(fd_, buf, std::min(sizeof buf, n - got.size()), 0);
      if (r <= 0) break;
      got.append(buf, static_cast<size_t>(r));
    }
    return got;
  }
  // True when the server closed the connection within 5 s.
  bool sees_end() {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) return false;
    char c;
    // Only an orderly close gives 0. Unread data gives 1 and a reset gives -1, and both count as
    // no end seen.
    return recv(fd_, &c, 1, 0) == 0;
  }

 private:
  int fd_;
  bool connected_ = false;
};

class ChatServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = testing_support::on_free_loopback([&](const std::string& a) { chat.start(a, {0, 0, 0, 0}); });
  }
  int port(ChatPort p) { return chat.port(p); }

  std::string host;
  ChatServer chat;
};

TEST_F(ChatServerTest, RelaysEveryChunkToEveryChatClientSenderIncluded) {
  Client a(host, port(ChatPort::chat)), b(host, port(ChatPort::chat));
  // Both must be registered before a sends, or the relay could run while b is not yet among the
  // receivers.
  ASSERT_TRUE(chat.wait_for_connections(ChatPort::chat, 2, 5s));
  const std::string line = platform::gbk_from_utf8("demo：你好\r\n发送时间：12:00\r\n");
  a.send_bytes(line);
  EXPECT_EQ(a.read_bytes(line.size()), line);
  EXPECT_EQ(b.read_bytes(line.size()), line);
  EXPECT_EQ(chat.received(ChatPort::chat), line);

  // The explicit length keeps the zero byte; without it the string would end at "ab".
  const std::string piece("ab\0cd", 5);
  chat.send_raw_to_chat_clients(piece);
  EXPECT_TRUE(chat.wait_until_sent(5s));
  EXPECT_EQ(a.read_bytes(5), piece);
  EXPECT_EQ(b.read_bytes(5), piece);
}

TEST_F(ChatServerTest, RecordsWhatEachNameConnectionSent) {
  const std::string chinese = platform::gbk_from_utf8("阿里");
  {
    Client first(host, port(ChatPort::name));
    first.send_bytes("demo");
    // Waits before first closes, so "demo" is recorded ahead of the second name.
    ASSERT_TRUE(chat.wait_for_received(ChatPort::name, 4, 5s));
  }
  Client second(host, port(ChatPort::name));
  second.send_bytes(chinese);
  // The count runs over all connections of the port, closed ones included: 4 bytes of "demo" plus
  // 4 GBK bytes for two characters make 8.
  ASSERT_TRUE(chat.wait_for_received(ChatPort::name, 4 + chinese.size(), 5s));
  EXPECT_EQ(chat.names_received(), (std::vector<std::string>{"demo", chinese}));
  EXPECT_EQ(chat.accepted(ChatPort::name), 2);
}

TEST_F(ChatServerTest, PushesTheOnlineCountNowAndOnConnect) {
  Client early(host, port(ChatPort::online));
  ASSERT_TRUE(chat.wait_for_connections(ChatPort::online, 1, 5s));
  chat.push_online_count("15");
  EXPECT_EQ(early.read_bytes(2), "15");
  // No second push happens here: the server remembers "15" and sends it to a newcomer.
  Client late(host, port(ChatPort::online));
  EXPECT_EQ(late.read_bytes(2), "15");
}

TEST_F(ChatServerTest, KeepsWarningConnectionsAndClosesAllOnRequest) {
  Client chat_client(host, port(ChatPort::chat));
  {
    Client warn(host, port(ChatPort::warn));
    ASSERT_TRUE(chat.wait_for_connections(ChatPort::warn, 1, 5s));
  }
  EXPECT_TRUE(chat.wait_for_connections(ChatPort::chat, 1, 5s));
  // The closed warning connection is noticed without reading from it.
  auto warn_gone = [&] {
    // At most 100 sleeps of 50 ms, about 5 s.
    for (int i = 0; i < 100 && chat.connections(ChatPort::warn) != 0; ++i) std::this_thread::sleep_for(50ms);
    return chat.connections(ChatPort::warn) == 0;
  };
  EXPECT_TRUE(warn_gone());

  chat.close_all();
  EXPECT_EQ(chat.connections(ChatPort::chat), 0);
  EXPECT_TRUE(chat_client.sees_end());
  Client again(host, port(ChatPort::chat));
  // The count was 0 after close_all, so reaching 1 takes this new connection.
  EXPECT_TRUE(chat.wait_for_connections(ChatPort::chat, 1, 5s)) << "still listening";
}

TEST(ChatServerLifecycle, DefaultPortsStopWithClientsAndRestart) {
  ChatServer chat;
  const std::string host = testing_support::on_free_loopback([&](const std::string& a) { chat.start(a); });
  EXPECT_EQ(chat.port(ChatPort::chat), 8080);
  EXPECT_EQ(chat.port(ChatPort::name), 1919);
  EXPECT_EQ(chat.port(ChatPort::online), 8989);
  EXPECT_EQ(chat.port(ChatPort::warn), 1717);
  EXPECT_THROW(chat.start(host), std::runtime_error);
  ChatServer rival;
  // Same address and same default ports as the running server, so the rival cannot start.
  EXPECT_THROW(rival.start(host), std::runtime_error);
  EXPECT_FALSE(rival.running());

  Client a(host, 8080), w(host, 1717);
  ASSERT_TRUE(chat.wait_for_connections(ChatPort::warn, 1, 5s));
  chat.stop();
  EXPECT_TRUE(a.sees_end());
  // Starts again on the same ports while a and w still hold their ends open.
  chat.start(host);
  Client b(host, 8080);
  EXPECT_TRUE(b.connected());
}

}  // namespace
