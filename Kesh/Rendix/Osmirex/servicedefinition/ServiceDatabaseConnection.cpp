#include "servicedefinition/ServiceDatabaseConnection.h"

#include <algorithm>

#include <Mervel/WorkspaceFactoryNames.h>
#include <Qzbase/BString.h>
#include <Qzbase/Encrypt.h>

#include "servicedefinition/DescriptionJSON.h"

namespace ovra {
namespace {

// A value pasted into a connection string: ";" would start another property.
bool SafeConnectionValue(const std::wstring& value, bool allowSemicolon) {
  for (wchar_t c : value)
    if (c < 0x20 || c == 0x7f || (!allowSemicolon && c == L';')) return false;
  return true;
}

HRESULT ReadFactoryForm(IJSONObject* database, DatabaseConnectionInfo* info) {
  std::wstring factoryName, connection;
  if (!description::Text(database, L"cimWorkspaceFactory", &factoryName) || factoryName.empty() ||
      !description::Text(database, L"cimConnectionString", &connection) || connection.empty())
    return E_FAIL;
  if (!SafeConnectionValue(connection, true)) return E_INVALIDARG;
  ovraCIMWorkspaceFactory factory = ovraCIMWorkspaceFactoryCustom;
  if (FAILED(Kesh::StringToovraCIMWorkspaceFactory(factoryName.c_str(), &factory))) return E_FAIL;
  info->workspaceFactory = factory;
  info->connectionString = std::move(connection);
  return S_OK;
}

}  // namespace

HRESULT ServiceDatabaseConnection::ReadService(IJSONObject* source, std::wstring* serviceName,
                                               DatabaseConnectionInfo* info) {
  if (!source) return E_INVALIDARG;
  if (!serviceName || !info) return E_POINTER;
  ComPtr<IJSONObject> admin = description::Child(source, L"adminServiceInfo");
  std::wstring name;
  if (!admin || !description::Text(admin, L"name", &name) || name.empty()) return E_FAIL;
  ComPtr<IJSONObject> database = description::Child(admin, L"database");
  if (!database) return E_FAIL;
  DatabaseConnectionInfo read;
  if (ComPtr<IJSONObject> attributes = description::Child(database, L"connectionAttributes")) {
    static const wchar_t* const kKeys[] = {L"serverName", L"instance", L"databaseName", L"userName", L"password",
                                           L"authenticationMode"};
    std::wstring values[6];
    for (int i = 0; i < 6; ++i)
      if (!description::Text(attributes, kKeys[i], &values[i]) || values[i].empty()) return E_FAIL;
    for (int i = 0; i < 6; ++i)
      if (i != 4 && !SafeConnectionValue(values[i], false)) return E_INVALIDARG;
    Encrypt encrypt;
    VARIANT cipher;
    VariantInit(&cipher);
    BString password;
    const bool encrypted = SUCCEEDED(encrypt.EncryptString(values[4].c_str(), &cipher)) &&
                           SUCCEEDED(encrypt.ToString(cipher, &password)) && password.Length() > 0;
    VariantClear(&cipher);
    std::fill(values[4].begin(), values[4].end(), L'\0');
    if (!encrypted) return E_FAIL;
    read.workspaceFactory = ovraCIMWorkspaceFactoryCustom;
    read.connectionString = L"SERVER=" + values[0] + L";INSTANCE=" + values[1] + L";DATABASE=" + values[2] +
                            L";USER=" + values[3] + L";ENCRYPTED_PASSWORD=" + std::wstring(password.c_str()) +
                            L";AUTHENTICATION_MODE=" + values[5];
  } else {
    const HRESULT hr = ReadFactoryForm(database, &read);
    if (FAILED(hr)) return hr;
  }
  *serviceName = std::move(name);
  *info = std::move(read);
  return S_OK;
}

HRESULT ServiceDatabaseConnection::ReadLayer(IJSONObject* adminInfo, bool* hasOwn, DatabaseConnectionInfo* info) {
  if (!hasOwn || !info) return E_POINTER;
  *hasOwn = false;
  ComPtr<IJSONObject> database = description::Child(adminInfo, L"database");
  if (!database) return S_OK;
  *hasOwn = true;
  DatabaseConnectionInfo read;
  const HRESULT hr = ReadFactoryForm(database, &read);
  if (FAILED(hr)) return hr;
  *info = std::move(read);
  return S_OK;
}

}  // namespace ovra
