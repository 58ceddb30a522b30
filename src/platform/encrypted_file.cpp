#include "platform/encrypted_file.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>

#include "platform/files.h"
#include "platform/text.h"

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
  int rc = crypto_aead_xchacha20poly1305_ietf_decrypt(
      reinterpret_cast<unsigned char*>(out.data()), &out_len, nullptr, p + header_bytes, file.size() - header_bytes,
      p, header_bytes, nonce, key);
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

struct EncryptedFile::Impl {
  std::string path;
  std::string password;
  Mode mode = Mode::read;
  std::string plain;  // GBK
  std::int64_t pos = 0;
  bool changed = false;
  bool closed = false;
  bool close_result = true;

  ~Impl() {
    sodium_memzero(plain.data(), plain.size());
    sodium_memzero(password.data(), password.size());
  }
  std::int64_t size() const { return static_cast<std::int64_t>(plain.size()); }
};

std::unique_ptr<EncryptedFile> EncryptedFile::open(const std::string& path, const std::string& password, Mode mode) {
  if (path.empty() || !sodium_ready()) return nullptr;
  auto impl = std::make_unique<Impl>();
  impl->path = path;
  impl->password = password;
  impl->mode = mode;
  std::string data;
  switch (read_whole_file(path, data, max_file_bytes)) {
    case ReadStatus::ok:
      // A file we cannot decipher is never treated as missing: it stays as it is.
      if (!decipher(data, password, impl->plain)) return nullptr;
      break;
    case ReadStatus::missing:
      if (mode != Mode::read_write) return nullptr;
      // Created now, so a folder that is missing or read-only fails the open.
      if (!write_back(path, std::string(), password)) return nullptr;
      break;
    case ReadStatus::failed:
      return nullptr;
  }
  std::unique_ptr<EncryptedFile> f(new EncryptedFile);
  f->impl_ = std::move(impl);
  return f;
}

EncryptedFile::~EncryptedFile() {
  if (impl_) close();
}

bool EncryptedFile::eof() const { return impl_->closed || impl_->pos >= impl_->size(); }

std::string EncryptedFile::read_line() {
  Impl& f = *impl_;
  if (f.closed || f.pos >= f.size()) return {};
  size_t start = static_cast<size_t>(f.pos);
  size_t lf = f.plain.find('\n', start);
  size_t end = lf == std::string::npos ? f.plain.size() : lf;
  f.pos = lf == std::string::npos ? f.size() : static_cast<std::int64_t>(lf + 1);
  if (lf != std::string::npos && end > start && f.plain[end - 1] == '\r') --end;
  return utf8_from_gbk(std::string_view(f.plain).substr(start, end - start));
}

std::int64_t EncryptedFile::position() const { return impl_->pos; }

void EncryptedFile::seek(std::int64_t pos) { impl_->pos = std::clamp<std::int64_t>(pos, 0, impl_->size()); }

void EncryptedFile::seek_end() { impl_->pos = impl_->size(); }

void EncryptedFile::delete_bytes(std::int64_t count) {
  Impl& f = *impl_;
  if (f.closed || count <= 0) return;
  std::int64_t n = std::min(count, f.size() - f.pos);
  if (n <= 0) return;
  f.plain.erase(static_cast<size_t>(f.pos), static_cast<size_t>(n));
  f.changed = true;
}

void EncryptedFile::insert_line(const std::string& text) {
  Impl& f = *impl_;
  if (f.closed) return;
  std::string line = gbk_from_utf8(text) + "\r\n";
  f.plain.insert(static_cast<size_t>(f.pos), line);
  f.pos += static_cast<std::int64_t>(line.size());
  f.changed = true;
}

bool EncryptedFile::close() {
  Impl& f = *impl_;
  if (f.closed) return f.close_result;
  f.closed = true;
  if (!f.changed)
    f.close_result = true;
  else if (f.mode != Mode::read_write)
    f.close_result = false;  // edits made through a read-only open cannot be kept
  else
    f.close_result = write_back(f.path, f.plain, f.password);
  return f.close_result;
}

bool EncryptedFile::read_plain(const std::string& path, const std::string& password, std::string& plain_gbk) {
  std::string data;
  if (read_whole_file(path, data, max_file_bytes) != ReadStatus::ok) return false;
  return decipher(data, password, plain_gbk);
}

}  // namespace platform
