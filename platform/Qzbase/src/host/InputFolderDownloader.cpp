#include "Qzbase/InputFolderDownloader.h"

#include <filesystem>

#include "Qzbase/BString.h"
#include "Qzbase/ContainerPlatform.h"
#include "Qzbase/QzObject.h"
#include "Qzbase/String.h"
#include "host/HostState.h"

namespace {
namespace fs = std::filesystem;

// An upload id names one file directly in the uploads folder.
bool IsPlainName(const std::wstring& id) {
  return !id.empty() && id != L"." && id != L".." && id.find_first_of(L"/\\") == std::wstring::npos &&
         id.find(L'\0') == std::wstring::npos;
}

class InputFolderDownloader : public QzObject<IInputFolderDownloaderInit, IInputFolderDownloader> {
 public:
  HRESULT Init(IUnknown* platform) override {
    if (!platform) return E_INVALIDARG;
    return platform_.QueryFrom(platform);
  }

  HRESULT Download(BSTR uploadId, BSTR targetFile) override {
    if (!platform_) return QzHostError(E_UNEXPECTED, L"The downloader has not been initialised.");
    std::wstring id(uploadId ? uploadId : L"", SysStringLen(uploadId));
    if (!IsPlainName(id))
      return QzHostError(E_INVALIDARG, String::Format(L"\"%s\" is not an upload id.", id.c_str()));
    if (SysStringLen(targetFile) == 0) return QzHostError(E_INVALIDARG, L"No file to download into.");
    BString uploads;
    HRESULT hr = platform_->get_UploadsDirectory(&uploads);
    if (FAILED(hr)) return hr;
    if (uploads.Length() == 0) return QzHostError(E_FAIL, L"The platform keeps no uploads.");
    fs::path source = fs::path(ole::ToUtf8(uploads.str())) / ole::ToUtf8(id);
    std::error_code ec;
    if (!fs::is_regular_file(source, ec))
      return QzHostError(E_FAIL, String::Format(L"The upload \"%s\" is not found.", id.c_str()));
    fs::copy_file(source, ole::ToUtf8(targetFile), fs::copy_options::overwrite_existing, ec);
    if (ec)
      return QzHostError(E_FAIL, String::Format(L"The upload \"%s\" could not be copied: %S.", id.c_str(),
                                                ec.message().c_str()));
    return S_OK;
  }

 private:
  ComPtr<IContainerPlatform> platform_;
};

QZ_REGISTER_CLASS(InputFolderDownloader, "{A6DD18CA-776B-4CBB-B386-F2D5E1E4374D}");
}  // namespace
