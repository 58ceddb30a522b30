#include "platform/encrypted_file.h"

#include <sodium.h>

#include <cstring>

#include "platform/files.h"

namespace platform {
namespace {

// File layout: magic, version, salt, nonce, then the XChaCha20-Poly1305
// ciphertext of the plain text. The header is the AEAD's associated data, so
// a changed header fails like a changed body.
constexpr char magic[8] = {'Z', 'O', 'L', 'V', 'A', 'E', 'N', 'C'};
constexpr unsigned char format_version = 1;
constexpr size_t salt_bytes = crypto_pwhash_SALTBYTES;
constexpr size_t nonce_bytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr size_t header_bytes = sizeof magic + 1 + salt_bytes + nonce_bytes;
constexpr size_t tag_bytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr size_t key_bytes = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
// Settings files are a few lines; a bigger file is not one of ours.
constexpr size_t max_file_bytes = 16 * 1024 * 1024;

bool sodium_ready() {
  static const bool ok = sodium_init() >= 0;
  return ok;
}

// Argon2id at its minimum cost: the store opens a file on every call, and the
// password is a program setting rather than a person's secret, so slow
// stretching would cost every call and protect nothing more.
bool derive_key(const std::string& password, const unsigned char* salt, unsigned char* key) {
  return crypto_pwhash(key, key_bytes, password.data(), password.size(), salt, crypto_pwhash_OPSLIMIT_MIN,
                       crypto_pwhash_MEMLIMIT_MIN, crypto_pwhash_ALG_ARGON2ID13) == 0;
}

bool decipher(const std::string& file, const std::string& password, std::string& plain) {
  if (!sodium_ready() || file.size() < header_bytes + tag_bytes) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(file.data());
  if (std::memcmp(p, magic, sizeof magic) != 0 || p[sizeof magic] != format_version) return false;
  const unsigned char* salt = p + sizeof magic + 1;
  const unsigned char* nonce = salt + salt_bytes;
  unsigned char key[key_bytes];
  if (!derive_key(password, salt, key)) return false;
  std::string out(file.size() - header_bytes - tag_bytes, '\0');
  unsigned long long out_len = 0;
  int rc = crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(out.data()), &out_len, nullptr,
                                                      p + header_bytes, file.size() - header_bytes, p, header_bytes,
                                                      nonce, key);
  sodium_memzero(key, sizeof key);
  if (rc != 0) {
    sodium_memzero(out.data(), out.size());
    return false;
  }
  out.resize(static_cast<size_t>(out_len));
  plain = std::move(out);
  return true;
}

bool encipher(const std::string& plain, const std::string& password, std::string& file) {
  if (!sodium_ready()) return false;
  std::string out(header_bytes + plain.size() + tag_bytes, '\0');
  auto* p = reinterpret_cast<unsigned char*>(out.data());
  std::memcpy(p, magic, sizeof magic);
  p[sizeof magic] = format_version;
  unsigned char* salt = p + sizeof magic + 1;
  unsigned char* nonce = salt + salt_bytes;
  randombytes_buf(salt, salt_bytes);
  randombytes_buf(nonce, nonce_bytes);
  unsigned char key[key_bytes];
  if (!derive_key(password, salt, key)) return false;
  unsigned long long c_len = 0;
  int rc = crypto_aead_xchacha20poly1305_ietf_encrypt(p + header_bytes, &c_len,
                                                      reinterpret_cast<const unsigned char*>(plain.data()),
                                                      plain.size(), p, header_bytes, nullptr, nonce, key);
  sodium_memzero(key, sizeof key);
  if (rc != 0) return false;
  out.resize(header_bytes + static_cast<size_t>(c_len));
  file = std::move(out);
  return true;
}

bool write_back(const std::string& path, const std::string& plain, const std::string& password) {
  std::string data;
  if (!encipher(plain, password, data)) return false;
  // Settings files are private; one an owner has opened up keeps its mode.
  return write_whole_file(path, data, WriteMode{0600, true});
}

}  // namespace

EncryptedFile::EncryptedFile(const std::string& path, const std::string& password, Mode mode, std::string plain_gbk)
    : LineFile(mode, std::move(plain_gbk)), path_(path), password_(password) {}

EncryptedFile::~EncryptedFile() {
  close();
  sodium_memzero(text().data(), text().size());
  sodium_memzero(password_.data(), password_.size());
}

bool EncryptedFile::store(const std::string& plain_gbk) { return write_back(path_, plain_gbk, password_); }

std::unique_ptr<EncryptedFile> EncryptedFile::open(const std::string& path, const std::string& password, Mode mode) {
  if (path.empty() || !sodium_ready()) return nullptr;
  std::string data, plain;
  switch (read_whole_file(path, data, max_file_bytes)) {
    case ReadStatus::ok:
      // A file we cannot decipher is never treated as missing: it stays as it is.
      if (!decipher(data, password, plain)) return nullptr;
      break;
    case ReadStatus::missing:
      if (mode != Mode::read_write) return nullptr;
      // Created now, so a folder that is missing or read-only fails the open.
      if (!write_back(path, std::string(), password)) return nullptr;
      break;
    case ReadStatus::failed:
      return nullptr;
  }
  return std::unique_ptr<EncryptedFile>(new EncryptedFile(path, password, mode, std::move(plain)));
}

bool EncryptedFile::read_plain(const std::string& path, const std::string& password, std::string& plain_gbk) {
  std::string data;
  if (read_whole_file(path, data, max_file_bytes) != ReadStatus::ok) return false;
  return decipher(data, password, plain_gbk);
}

}  // namespace platform
