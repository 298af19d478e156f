// Where the hosted tables are: the service's database from "adminServiceInfo", and the
// optional database of one layer or table.
#pragma once

#include <string>

#include <Modelra/CIM.h>
#include <Qzbase/IJSONObject.h>

namespace ovra {

struct DatabaseConnectionInfo {
  ovraCIMWorkspaceFactory workspaceFactory = ovraCIMWorkspaceFactoryCustom;
  std::wstring connectionString;
};

class ServiceDatabaseConnection {
 public:
  // The service name and database of "adminServiceInfo". E_INVALIDARG without `source`,
  // E_POINTER without outputs; E_FAIL for a missing name, database or attribute, or an
  // unknown workspace factory name; E_INVALIDARG for an attribute holding ";" or a control
  // character (it would add properties to the connection string); E_FAIL when the
  // password cannot be encrypted. The password enters the string only encrypted.
  static HRESULT ReadService(IJSONObject* source, std::wstring* serviceName, DatabaseConnectionInfo* info);
  // The "database" of a layer's admin info, when it has one (`hasOwn` true).
  static HRESULT ReadLayer(IJSONObject* adminInfo, bool* hasOwn, DatabaseConnectionInfo* info);
};

}  // namespace ovra
