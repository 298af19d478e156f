// The 55 SOAP operations of the map service in dispatch order: capability class, metering
// name, the codes of the begin and end log messages and the handler that answers each.
#pragma once

#include <cstddef>

#include <Qzbase/SoapMessage.h>

#include "service/OperationClassTable.h"

namespace ovra {

class Osmirex;

using SoapHandler = HRESULT (*)(Osmirex* service, ISoapMessage* request, ISoapMessage* response);

struct SoapOperation {
  const wchar_t* name;
  int32_t operationClass;   // kQueryOperation, kMapOperation or kDataOperation
  const wchar_t* metering;  // null: the metering name stays as it is
  long beginCode;
  long endCode;
  SoapHandler handler;      // null: not answered yet (a fault naming the operation)
};

const SoapOperation* SoapOperations(size_t* count);
// The operation the dispatcher takes for `name`, compared without regard to case; null
// for none.
const SoapOperation* FindSoapOperation(const wchar_t* name);

}  // namespace ovra
