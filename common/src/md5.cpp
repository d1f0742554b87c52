/*
 * Computes MD5 through OpenSSL's EVP interface, fetching the algorithm once per process and using
 * a fresh context for each digest. Results come as 16 raw bytes, as uppercase hex text, or as a
 * 64-bit number made from the first eight digest bytes. Calc writes into the object's own m_result
 * buffer, so its pointer stays valid only until the next call on that object.
 */
#include "common/md5.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace orvane {

namespace {

constexpr std::size_t kDigestSize = 16;
// Mode 0 asks for raw bytes; any other mode gives hex.
constexpr int kRawMode = 0;

// Bound once for the process; the algorithm object is never freed.
const EVP_MD* BoundMd5() {
  static const EVP_MD* const md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
  return md5;
}

struct ContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_MD_CTX, ContextFree>;

// High nibble first: byte 0xA5 becomes "A5".
std::string Hex(const unsigned char (&digest)[kDigestSize]) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text(2 * kDigestSize, '\0');
  for (std::size_t i = 0; i < kDigestSize; ++i) {
    text[2 * i] = kDigits[digest[i] >> 4];
    text[2 * i + 1] = kDigits[digest[i] & 0x0F];
  }
  return text;
}

}  // namespace

CMD5::CMD5() {
  // Throws a C string when the algorithm could not be fetched.
  if (!BoundMd5()) throw "Cannot found function 'MD5Init' in library libcrypto";
}

bool CMD5::Digest(const void* data, std::size_t length, unsigned char (&digest)[kDigestSize]) {
  const EVP_MD* md5 = BoundMd5();
  // The result is false on null data, even when the length is zero.
  if (!data || !md5) return false;
  Context context(EVP_MD_CTX_new());
  unsigned int size = 0;
  return context && EVP_DigestInit_ex(context.get(), md5, nullptr) == 1 &&
         EVP_DigestUpdate(context.get(), data, length) == 1 && EVP_DigestFinal_ex(context.get(), digest, &size) == 1 &&
         size == kDigestSize;
}

char* CMD5::Calc(const void* data, unsigned length, int mode) {
  unsigned char digest[kDigestSize];
  if (!Digest(data, length, digest)) return nullptr;
  // Hex copies include the terminator, 33 bytes in all.
  std::memset(m_result, 0, sizeof m_result);
  if (mode == kRawMode)
    std::memcpy(m_result, digest, kDigestSize);
  else
    std::memcpy(m_result, Hex(digest).c_str(), 2 * kDigestSize + 1);
  return m_result;
}

char* CMD5::CalcText(const void* data, unsigned length, int mode) { return Calc(data, length, mode); }

std::string CMD5::CalcString(const std::string& data, int mode) {
  unsigned char digest[kDigestSize];
  if (!Digest(data.data(), data.size(), digest)) return {};
  // Raw digests may hold zero bytes: all 16 are kept.
  if (mode == kRawMode) return std::string(reinterpret_cast<const char*>(digest), kDigestSize);
  return Hex(digest);
}

std::uint64_t CMD5::Calc64(const void* data, int length) {
  if (!data) return 0;
  // A negative length means data is zero-terminated text, and strlen gives the size.
  const std::size_t size = length < 0 ? std::strlen(static_cast<const char*>(data)) : std::size_t(length);
  unsigned char digest[kDigestSize];
  if (!Digest(data, size, digest)) return 0;
  std::uint64_t value = 0;
  // Uses the first eight digest bytes, lowest first: bytes 01 02 … 08 give 0x0807060504030201.
  for (int i = 7; i >= 0; --i) value = (value << 8) | digest[i];
  return value;
}

std::string MD5String(const std::string& data) { return CMD5().CalcString(data, 1); }

std::string MD5File(const std::string& path) {
  struct FileClose {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  std::unique_ptr<std::FILE, FileClose> file(std::fopen(path.c_str(), "rb"));
  if (!file || std::fseek(file.get(), 0, SEEK_END) != 0) return {};
  const long size = std::ftell(file.get());
  // An empty file, or one whose size cannot be read, gives an empty string, and so does a short
  // read.
  if (size <= 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) return {};
  std::string content(static_cast<std::size_t>(size), '\0');
  if (std::fread(content.data(), 1, content.size(), file.get()) != content.size()) return {};
  return MD5String(content);
}

}  // namespace orvane
