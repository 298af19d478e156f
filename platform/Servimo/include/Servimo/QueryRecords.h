// The engine's records of a query: how it returns its output and what it returned.
// Requests build them on the stack; interface fields hold one reference each.
#pragma once

#include <cstdint>

#include <Qzbase/String.h>
#include <ole/comptr.h>
#include <ole/oleauto.h>

// `resultOptions`: the query result options (IQueryResultOptions, with IQueryResultOptions2)
// that densify, generalize and round the answer's shapes; null: shapes as they are.
struct QueryResultFormat {
  QueryResultFormat(int32_t formatCode, bool flag, IUnknown* resultOptions, int32_t recordLimit,
                    IUnknown* secondTransformation, bool returnZ, bool returnM, bool returnTrueCurves, int64_t value,
                    IUnknown* object, int32_t encoding, bool finalFlag)
      : formatCode(formatCode),
        flag(flag),
        resultOptions(resultOptions),
        recordLimit(recordLimit),
        secondTransformation(secondTransformation),
        returnZ(returnZ),
        returnM(returnM),
        returnTrueCurves(returnTrueCurves),
        value(value),
        object(object),
        encoding(encoding),
        finalFlag(finalFlag) {}

  int32_t formatCode;
  bool flag;
  ComPtr<IUnknown> resultOptions;
  int32_t recordLimit;
  ComPtr<IUnknown> secondTransformation;
  bool returnZ;
  bool returnM;
  bool returnTrueCurves;
  int64_t value;
  ComPtr<IUnknown> object;  // released first
  int32_t encoding;
  bool finalFlag;
};

struct QueryResult {
  ComPtr<IUnknown> result;   // released after the texts
  SAFEARRAY* bytes = nullptr;  // owned by the engine's result object
  String text;
  String errorText;  // shown by the REST front end when the query fails
  int32_t recordCount = 0;
};
