// The SOAP and REST operation-name tables of a map service and the capability check that
// both front ends run before an operation.
#pragma once

#include <Qzbase/ServerLogger.h>

#include "frame/Unknown.h"
#include "service/OperationClassTable.h"

namespace ovra {

class OperationTables {
 public:
  // Fills both tables; called once while the service object is built.
  void Build();
  void Clear();

  // S_OK when `operationName` (looked up in the REST table when `rest`, else the SOAP
  // table) belongs to a class enabled by `capabilities` ("map,query,data"). Otherwise
  // logs through `logger` and raises error info from `errorSource`, returning E_FAIL.
  HRESULT Check(const ServerLogger& logger, const UnknownErrorBase* errorSource, const wchar_t* capabilities,
                const wchar_t* operationName, bool rest) const;

  const OperationClassTable& Soap() const { return soap_; }
  const OperationClassTable& Rest() const { return rest_; }

 private:
  OperationClassTable soap_;
  OperationClassTable rest_;
};

}  // namespace ovra
