// GnuTLS, which libcurl's dependencies bring in, starts once the first window is
// on the screen instead of in its constructor; programs we start do not see the
// switch that holds it back. Each case runs in a process of its own, so the switch
// is set before any other thread exists, as in the client.
#include <curl/curl.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/curl_library.h"
#include "platform/processes.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

namespace {

using testing_support::wait_until;

TEST(DeferredTls, GnuTlsStartsWhenAskedAndChildrenDoNotInheritTheSwitch) {
  platform::defer_gnutls_start();
  ASSERT_STREQ(std::getenv("GNUTLS_NO_IMPLICIT_INIT"), "1");
  CURL* h = curl_easy_init();
  ASSERT_NE(h, nullptr);
  curl_easy_cleanup(h);
  void* gnutls = dlopen("libgnutls.so.30", RTLD_LAZY | RTLD_NOLOAD);
  if (!gnutls) GTEST_SKIP() << "this libcurl brings no GnuTLS in";
  using Init = int (*)(void**, unsigned);
  using Deinit = void (*)(void*);
  auto session_init = reinterpret_cast<Init>(dlsym(gnutls, "gnutls_init"));
  auto session_deinit = reinterpret_cast<Deinit>(dlsym(gnutls, "gnutls_deinit"));
  ASSERT_TRUE(session_init && session_deinit);
  auto session_starts = [&] {
    void* session = nullptr;
    if (session_init(&session, 2 /* GNUTLS_CLIENT */) != 0) return false;
    session_deinit(session);
    return true;
  };
  EXPECT_FALSE(session_starts()) << "GnuTLS started at its loading";

  testing_support::TempDir dir;
  const std::string out = (dir.path() / "env.txt").string();
  ASSERT_TRUE(
      platform::spawn_detached("/bin/sh", {"sh", "-c", "env >\"$0.part\" && mv \"$0.part\" \"$0\"", out}, false));
  ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(out); }));
  const std::string env = testing_support::read_file(out);
  EXPECT_NE(env.find("PATH="), std::string::npos) << env;
  EXPECT_EQ(env.find("GNUTLS_NO_IMPLICIT_INIT"), std::string::npos) << env;

  platform::start_deferred_gnutls();
  EXPECT_TRUE(wait_until(session_starts)) << "GnuTLS never started";
}

}  // namespace
