// The log of a cache job run for sharing: entries naming the job go to the host log.
#pragma once

#include <string>

#include <ole/oleauto.h>

namespace plandra {

class CSharingLogger {
 public:
  // One entry: the job's identifier (may be empty), entry type and status codes, the text,
  // an optional detail object (unused here), whether it reports progress, the source.
  void Log(const std::wstring& identifier, int entryType, int status, const std::wstring& message, IUnknown* detail,
           bool progress, const wchar_t* source) const;
};

}  // namespace plandra
