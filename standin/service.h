#pragma once
// The stand-in for the TV service's web server and the product web site: it answers
// the client's GET requests with GBK replies, keeps a session per sign-in, and lets
// tests script replies and read back what was asked.
//
// Addresses: B = base_url() ("http://host:port/"), S = site_url() (B + "site/").
// Request paths and query values are percent-decoded to bytes and read as GBK; "+" is
// an ordinary character. Path matching ignores ASCII letter case (the page is sent both
// as "User.Asp" and "User.asp") and leading slashes ("//User.Asp" is answered too).
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "standin/account.h"

namespace standin {

class Extension;  // standin/routes.h

inline constexpr const char* kTextType = "text/html; charset=gbk";

// One request as it arrived.
struct RequestRecord {
  std::string method;
  std::string target;  // raw request target, percent escapes and all
  std::string path;    // decoded path in UTF-8, leading slashes as sent ("/LOGO/主页.gif")
  std::vector<std::pair<std::string, std::string>> params;  // decoded query, UTF-8, in order
  std::string cookie;                                       // the Cookie header, empty when none
  std::string account;                                      // account of the request's session, empty when none

  // The first value of a query key (exact key), empty when missing.
  std::string param(const std::string& key) const;
};

class Service {
 public:
  Service();
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Binds host:port (port 0 = any free port) and serves on background threads.
  // Returns the bound port; throws std::runtime_error when binding fails or it runs already.
  int start(const std::string& host = "127.0.0.1", int port = 0);
  // Stops serving, releases requests held by hang rules, joins the threads. Idempotent.
  void stop();
  bool running() const;
  int port() const;
  std::string base_url() const;
  std::string site_url() const;

  // Down: the listening socket is closed, so connections are refused; up again binds the
  // same host and port. Throws std::runtime_error when the port cannot be bound again.
  void set_down(bool down);

  // Scripted replies. The prefix is UTF-8 as decoded, e.g. "User.Asp?QPvx=Grsz&Y=2" or
  // "LOGO/主页.gif"; with a "?" the path must match whole and the decoded query must
  // begin with the rest; without one the path must begin with it. The longest matching
  // prefix wins over every built-in answer. `bytes` are sent as they are.
  void set_reply(const std::string& prefix, std::string bytes, std::string content_type = kTextType, int status = 200);
  void remove_reply(const std::string& prefix);
  // A request matching a hang prefix waits unanswered until the rule is removed (then it is
  // answered normally) or the service stops or goes down.
  void set_hang(const std::string& prefix);
  void remove_hang(const std::string& prefix);

  // Accounts. failure_phrase, when set, is the reply phrase of every sign-in of this
  // account (e.g. "此账号已被锁定,系统拒绝此账号登陆!"); otherwise a wrong password gets
  // "账号不存在或密码错误!". watchdog_reply, when set, is put into the page that
  // "QPvx=LogIns" answers for the account's sessions ("LogIn.No", "LogIn.Lock").
  // Setting an existing name updates it and keeps its sessions.
  void set_account(const std::string& name, const std::string& password, const std::string& failure_phrase = "",
                   const std::string& watchdog_reply = "");

  // Reply texts (UTF-8, sent as GBK). Keys and defaults:
  //   "WzMs" 免费模式, "TxT" 20261201, "Grsz" 120, "Ds" 100, "DJ" 普通会员, "Yzm" 8351,
  //   "Grsz&Y=0".."Grsz&Y=9" (Y=3, the balance, 36.00), "Grsz&Y=T" (profile values; defaults per account),
  //   "LOGO/info.txt" 1.7, "logo/更新内容.txt", "LOGO/gg.txt", "cs/fwq.txt",
  //   "ok/count.asp?id=1" / "=2" / "=3" (the numbers of the counter pages).
  // Throws std::invalid_argument for any other key.
  void set_value(const std::string& key, const std::string& utf8_text);

  // Files served from disk, read at request time; an empty path (the default) gives 404.
  void set_tv_db_file(const std::string& path);  // B + "Data/Tv.dll"
  void set_media_file(const std::string& path);  // B + "url.asp?ID=..." (any ID)
  void set_setup_file(const std::string& path);  // S + "be/setup.exe"

  // The account operations (EdIt, Pass, Zhuan, Car, AdMIn.Asp, the feedback page): their
  // per-account scripts and the feedback messages received.
  AccountOps& account_ops();
  // Answers kept in files of their own (standin/routes.h), registered by name at
  // construction; extension() gives nullptr for a name never registered.
  Extension* extension(const std::string& name) const;

  std::vector<RequestRecord> log() const;
  void clear_log();
  // Waits until a logged request (already logged ones included) satisfies `pred`.
  std::optional<RequestRecord> wait_for_request(const std::function<bool(const RequestRecord&)>& pred,
                                                std::chrono::milliseconds timeout) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace standin
