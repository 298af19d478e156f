// A collection of errors gathered while a server object configures itself, handed to the
// host as the thread's error info. Each entry keeps its code, text, source and interface.
#pragma once

#include <string>
#include <vector>

#include <ole/oleauto.h>

class ErrorCollectionHelper {
 public:
  struct Entry {
    HRESULT code = S_OK;
    std::wstring description;
    std::wstring source;
    IID iid{};
  };

  explicit ErrorCollectionHelper(const wchar_t* name = L"") : name_(name ? name : L"") {}

  void AddError(HRESULT code, const wchar_t* description, const wchar_t* source, REFIID iid);
  // Publishes the collection as the thread's error info: the entries' texts one per line,
  // the first entry's source and interface. An empty collection clears the error info.
  HRESULT SetErrorInfo() const;

  const std::wstring& Name() const { return name_; }
  const std::vector<Entry>& Errors() const { return errors_; }

 private:
  std::wstring name_;
  std::vector<Entry> errors_;
};
