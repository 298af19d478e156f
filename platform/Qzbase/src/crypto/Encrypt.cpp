/*
 * Encrypts text with AES-256-GCM under a key read from a file, and turns the result into prefixed
 * Base64 and back to clear text. EncryptString yields a byte array, ToString encodes that array,
 * and DecryptString takes the encoded text. They share one layout: nonce, ciphertext, tag. The key
 * is read anew for each encryption or decryption and wiped after use.
 */
#include "Qzbase/Encrypt.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "Qzbase/Base64.h"
#include "Qzbase/ByteArrayText.h"

namespace {

constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
// Marks the text format; ToString writes it and DecryptString requires it.
constexpr const wchar_t kPrefix[] = L"v1:";

// The key from the file the setting names; false when there is none or it is malformed.
bool ReadKey(unsigned char key[kKeySize]) {
  const char* path = std::getenv("OVRA_PASSWORD_KEY_FILE");
  if (!path || !*path) return false;
  FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  char text[256];
  const size_t n = std::fread(text, 1, sizeof text, file);
  std::fclose(file);
  std::string hex;
  for (size_t i = 0; i < n; ++i) {
    const char c = text[i];
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
    hex.push_back(c);
  }
  // Exactly 64 hex digits must remain once whitespace is dropped.
  if (hex.size() != 2 * kKeySize) {
    OPENSSL_cleanse(text, sizeof text);
    return false;
  }
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  bool ok = true;
  for (size_t i = 0; i < kKeySize; ++i) {
    const int hi = nibble(hex[2 * i]), lo = nibble(hex[2 * i + 1]);
    // A bad digit only clears ok, so the loop runs on and the wiping below covers this case too.
    if (hi < 0 || lo < 0) ok = false;
    // "3f" gives hi 3 and lo 15, hence 0x3f. The masks keep the -1 of a bad digit within four
    // bits.
    key[i] = static_cast<unsigned char>(((hi & 0xf) << 4) | (lo & 0xf));
  }
  OPENSSL_cleanse(text, sizeof text);
  OPENSSL_cleanse(hex.data(), hex.size());
  if (!ok) OPENSSL_cleanse(key, kKeySize);
  return ok;
}

// Frees the context on every return path; the free call accepts null if the allocation failed.
struct CipherContext {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
};

}  // namespace

HRESULT Encrypt::EncryptString(const wchar_t* clearText, VARIANT* encrypted) {
  if (!encrypted) return E_POINTER;
  // Sets the variant to empty without freeing old contents, so the caller must clear a used one
  // first.
  VariantInit(encrypted);
  std::string clear = ole::ToUtf8(std::wstring(clearText ? clearText : L""));
  unsigned char key[kKeySize];
  if (!ReadKey(key)) {
    OPENSSL_cleanse(clear.data(), clear.size());
    return E_FAIL;
  }
  // GCM adds no padding, so the ciphertext is as long as the text: 5 bytes of text take 12 + 5 +
  // 16 = 33.
  std::string out(kNonceSize + clear.size() + kTagSize, '\0');
  auto* bytes = reinterpret_cast<unsigned char*>(out.data());
  CipherContext cipher;
  int written = 0, final = 0;
  // The order matters: the cipher is chosen first without a key, so the nonce length can be set
  // before key and nonce go in, and the tag exists only after the final call. The nonce is drawn
  // anew each time because GCM breaks down when one repeats under the same key.
  const bool ok = cipher.ctx && RAND_bytes(bytes, kNonceSize) == 1 &&
                  EVP_EncryptInit_ex(cipher.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
                  EVP_CIPHER_CTX_ctrl(cipher.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
                  EVP_EncryptInit_ex(cipher.ctx, nullptr, nullptr, key, bytes) == 1 &&
                  EVP_EncryptUpdate(cipher.ctx, bytes + kNonceSize, &written,
                                    reinterpret_cast<const unsigned char*>(clear.data()),
                                    static_cast<int>(clear.size())) == 1 &&
                  EVP_EncryptFinal_ex(cipher.ctx, bytes + kNonceSize + written, &final) == 1 &&
                  static_cast<size_t>(written + final) == clear.size() &&
                  EVP_CIPHER_CTX_ctrl(cipher.ctx, EVP_CTRL_GCM_GET_TAG, kTagSize,
                                      bytes + kNonceSize + clear.size()) == 1;
  // Wiped before ok is tested, so that failure leaves no key or clear text in these buffers
  // either.
  OPENSSL_cleanse(key, sizeof key);
  OPENSSL_cleanse(clear.data(), clear.size());
  if (!ok) return E_FAIL;
  SAFEARRAY* array = nullptr;
  const HRESULT hr = QzTextToByteArray(out, &array);
  if (FAILED(hr)) return hr;
  encrypted->vt = VT_ARRAY | VT_UI1;
  // The variant now owns the array, and the caller releases it with VariantClear.
  encrypted->parray = array;
  return S_OK;
}

HRESULT Encrypt::ToString(const VARIANT& encrypted, BSTR* text) {
  if (!text) return E_POINTER;
  *text = nullptr;
  if (encrypted.vt != (VT_ARRAY | VT_UI1) || !encrypted.parray) return E_INVALIDARG;
  LONG lower = 0, upper = -1;
  if (FAILED(SafeArrayGetLBound(encrypted.parray, 1, &lower)) ||
      FAILED(SafeArrayGetUBound(encrypted.parray, 1, &upper)))
    return E_INVALIDARG;
  // Both bounds are inclusive: 0 to 32 means 33 bytes.
  const size_t count = upper >= lower ? static_cast<size_t>(upper - lower + 1) : 0;
  // 28 bytes, a nonce and a tag, is the least possible and stands for an empty text.
  if (count < kNonceSize + kTagSize) return E_INVALIDARG;
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(encrypted.parray, &data))) return E_FAIL;
  const std::string encoded = QzBase64Encode(std::string_view(static_cast<const char*>(data), count));
  // Balances SafeArrayAccessData, which locks the array; the bytes are already encoded by then.
  SafeArrayUnaccessData(encrypted.parray);
  *text = SysAllocString((std::wstring(kPrefix) + ole::FromUtf8(encoded)).c_str());
  return *text ? S_OK : E_OUTOFMEMORY;
}

HRESULT Encrypt::DecryptString(const wchar_t* text, BSTR* clearText) {
  if (!clearText) return E_POINTER;
  *clearText = nullptr;
  const size_t prefix = std::wcslen(kPrefix);
  if (!text || std::wcsncmp(text, kPrefix, prefix) != 0) return E_INVALIDARG;
  std::string bytes;
  if (!QzBase64Decode(ole::ToUtf8(std::wstring(text + prefix)), &bytes) || bytes.size() < kNonceSize + kTagSize)
    return E_INVALIDARG;
  unsigned char key[kKeySize];
  if (!ReadKey(key)) return E_FAIL;
  const size_t length = bytes.size() - kNonceSize - kTagSize;
  auto* in = reinterpret_cast<unsigned char*>(bytes.data());
  std::string clear(length, '\0');
  CipherContext cipher;
  int written = 0, final = 0;
  // The tag must be set before the final call, which succeeds only if it matches the data, so a
  // wrong key or altered bytes end in E_FAIL.
  const bool ok = cipher.ctx &&
                  EVP_DecryptInit_ex(cipher.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
                  EVP_CIPHER_CTX_ctrl(cipher.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
                  EVP_DecryptInit_ex(cipher.ctx, nullptr, nullptr, key, in) == 1 &&
                  EVP_DecryptUpdate(cipher.ctx, reinterpret_cast<unsigned char*>(clear.data()), &written,
                                    in + kNonceSize, static_cast<int>(length)) == 1 &&
                  EVP_CIPHER_CTX_ctrl(cipher.ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, in + kNonceSize + length) == 1 &&
                  EVP_DecryptFinal_ex(cipher.ctx, reinterpret_cast<unsigned char*>(clear.data()) + written,
                                      &final) == 1;
  OPENSSL_cleanse(key, sizeof key);
  if (!ok) {
    // DecryptUpdate writes clear text before the tag is checked, so unverified output is wiped.
    OPENSSL_cleanse(clear.data(), clear.size());
    return E_FAIL;
  }
  *clearText = SysAllocString(ole::FromUtf8(clear).c_str());
  OPENSSL_cleanse(clear.data(), clear.size());
  return *clearText ? S_OK : E_OUTOFMEMORY;
}
