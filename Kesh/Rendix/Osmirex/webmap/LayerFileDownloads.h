// Where the files of a converter's CSV and image layers are kept.
//
// Without a "GDBPath" setting (or with a ".pvq" connection file there) files go to a folder
// of the converter's own, made on first use in the temporary folder, readable by the owner
// only, and removed with the converter. With a file geodatabase path they go beside it and
// stay. Every file is new: its name is the download's local name with a random prefix,
// created exclusively and never through a link, so two downloads never share a file.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>

#include <ole/oleauto.h>

struct IPropertySet;

namespace ovra {

class LayerFileDownloads {
 public:
  LayerFileDownloads() = default;
  ~LayerFileDownloads();
  LayerFileDownloads(const LayerFileDownloads&) = delete;
  LayerFileDownloads& operator=(const LayerFileDownloads&) = delete;

  // The local name of a URL: the text after its first "/", cut before the first "?" that
  // follows, with \ / : * ? " < > | each replaced by "_".
  static std::wstring LocalFileName(const std::wstring& url);

  // The folder files of `settings` go to: the folder of a "GDBPath" string whose extension
  // is not exactly ".pvq", else the converter's own folder (made now). E_FAIL when there is
  // none.
  HRESULT Folder(IPropertySet* settings, std::wstring* folder);

  // The bytes of the download of `url` saved to a new file (mode 0600) in Folder(settings);
  // nothing is left behind when writing fails (E_FAIL).
  HRESULT Save(IPropertySet* settings, const std::wstring& url, const void* bytes, size_t size, std::wstring* path);

  // The converter's own folder; empty until it is made.
  std::wstring OwnFolder() const;

 private:
  mutable std::mutex lock_;
  std::wstring ownFolder_;
};

}  // namespace ovra
