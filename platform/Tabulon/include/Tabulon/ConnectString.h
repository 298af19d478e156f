// Workspace connection strings: "KEY=value" properties separated by ";".
#pragma once

#include <Qzbase/PropertySet.h>

namespace tabulon {

// The properties of `text` as a new property set, keys in upper case and trimmed,
// values as they stand; empty items are skipped. An "ENCRYPTED_PASSWORD" (the text form
// of Qzbase's Encrypt) is decrypted into "PASSWORD" and not kept itself. E_POINTER
// without `properties`; E_INVALIDARG for an item without "=", an empty or repeated key,
// or a password given both ways; E_FAIL when the password cannot be decrypted (no key
// or a wrong one). Messages (error info) never hold a password.
HRESULT ParseConnectString(const wchar_t* text, IPropertySet** properties);

}  // namespace tabulon
