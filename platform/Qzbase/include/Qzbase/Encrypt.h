// Password encryption for connection strings: AES-256-GCM of libcrypto. The key is read
// from the file that the setting OVRA_PASSWORD_KEY_FILE names (64 hex digits, blanks and
// a final newline allowed); no key is built in, so without that setting nothing is
// encrypted or decrypted. The text form is "v1:" + base64 of nonce (12 bytes), cipher
// text and tag (16 bytes).
#pragma once

#include <ole/oleauto.h>

class Encrypt {
 public:
  Encrypt() = default;
  ~Encrypt() = default;
  Encrypt(const Encrypt&) = delete;
  Encrypt& operator=(const Encrypt&) = delete;

  // The cipher bytes of `clearText` (UTF-8) as a VT_ARRAY | VT_UI1 variant. E_POINTER
  // without `encrypted`; E_FAIL (variant left empty) without a readable key or when the
  // cipher fails.
  HRESULT EncryptString(const wchar_t* clearText, VARIANT* encrypted);
  // The text form of what EncryptString made. E_POINTER without `text`; E_INVALIDARG for
  // a variant of another kind or too short to hold a nonce and a tag.
  HRESULT ToString(const VARIANT& encrypted, BSTR* text);
  // The clear text of a text form. E_POINTER without `clearText`; E_INVALIDARG for a text
  // that is no text form; E_FAIL without a readable key or when the tag does not match.
  HRESULT DecryptString(const wchar_t* text, BSTR* clearText);
};
