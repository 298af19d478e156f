// The base of the protocol buffer writers of query answers.
#pragma once

#include <string>

#include <ole/hresult.h>

struct ICursor;

namespace bufora {

class PBFSerializer {
 public:
  PBFSerializer() = default;
  PBFSerializer(const PBFSerializer&) = delete;
  PBFSerializer& operator=(const PBFSerializer&) = delete;
  virtual ~PBFSerializer() = default;

  // The rows of `cursor`, encoded into `bytes` (replaced). Failures post error info.
  virtual HRESULT Encode(ICursor* cursor, std::string* bytes) = 0;
};

}  // namespace bufora
