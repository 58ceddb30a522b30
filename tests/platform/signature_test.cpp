// The installer check against installers the build signed with its own test CA.
#include "platform/download/signature.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/config.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

const fs::path kDir = ZOLVA_TEST_INSTALLERS;

TEST(InstallerSignature, OnlyTheFileSignedByTheTrustedSignerVerifies) {
  set_setting("trusted_signer_cert", (kDir / "trusted-ca.pem").string());
  fs::path cut = fs::temp_directory_path() / ("zolva-cut-" + std::to_string(::getpid()) + ".exe");
  {
    std::ifstream in(kDir / "signed.exe", std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() - 300);
  }
  struct Case {
    fs::path file;
    bool ok;
  } cases[] = {
      {kDir / "signed.exe", true},
      {kDir / "unsigned.exe", false},
      {kDir / "tampered.exe", false},
      {kDir / "foreign.exe", false},  // a valid signature by a signer we do not trust
      {cut, false},
      {kDir / "missing.exe", false},
      {kDir, false},  // a folder
      {"-in", false},
  };
  for (const auto& c : cases) EXPECT_EQ(installer_signature_ok(c.file.string()), c.ok) << c.file;
  fs::remove(cut);

  for (const char* cert : {"", "/nonexistent/ca.pem"}) {
    set_setting("trusted_signer_cert", cert);
    EXPECT_FALSE(installer_signature_ok((kDir / "signed.exe").string())) << "trusted cert: " << cert;
  }
}

}  // namespace
