// The input-folder downloader: fetches an uploaded item (a service's input folder as an
// archive) of the platform into a local file. Uploads are files in the platform's uploads
// folder named by their upload id; a download copies one, nothing goes over the network.
#pragma once

#include <ole/oleauto.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IInputFolderDownloaderInit : IUnknown {
  // `platform` is the host's platform object (IContainerPlatform); E_INVALIDARG for none,
  // E_NOINTERFACE for another object.
  virtual HRESULT Init(IUnknown* platform) = 0;

 protected:
  ~IInputFolderDownloaderInit() = default;
};
OLE_DECLARE_IID(IInputFolderDownloaderInit, "{EDB37AFF-C199-4063-AB1F-FE936D5B5FD0}");

struct IInputFolderDownloader : IUnknown {
  // Copies the upload over `targetFile`. E_UNEXPECTED before Init; E_INVALIDARG for an id
  // that is not one plain file name or an empty target; E_FAIL when the platform keeps no
  // uploads, the upload is missing or the copy fails. Failures raise error info.
  virtual HRESULT Download(BSTR uploadId, BSTR targetFile) = 0;

 protected:
  ~IInputFolderDownloader() = default;
};
OLE_DECLARE_IID(IInputFolderDownloader, "{D1CEBDB5-C50E-409A-8D0A-7254188E4B80}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

inline constexpr CLSID CLSID_InputFolderDownloader = OLE_GUID("{A6DD18CA-776B-4CBB-B386-F2D5E1E4374D}");
