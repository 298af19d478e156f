/*
 * Opens, names and cleans up the targets that swatches and pictures are drawn to. A drawing takes
 * either a file or a memory stream, a remover deletes the file at scope end unless told to keep
 * it, and pixel sizes become points for the finished picture.
 */
#include "drawing/SwatchFiles.h"

#include <cmath>
#include <filesystem>
#include <system_error>

#include <Krgapi/KRGStreams.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/Streams.h>
#include <Rendix/MapServiceHelpers.h>
#include <ole/errorinfo.h>

namespace ovra {

FileRemover::~FileRemover() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  if (!path_.empty()) std::filesystem::remove(std::filesystem::path(path_), ec);
}

String SwatchURL(const String& virtualDirectory, const String& swatchFile) {
  std::filesystem::path file(swatchFile.str());
  return String(virtualDirectory.str() + file.stem().wstring() + file.extension().wstring());
}

HRESULT OpenPictureStream(const String& file, bool inMemory, IStream** stream) {
  *stream = nullptr;
  if (!inMemory) return KRG::CreateStreamOnFILE(file.c_str(), L"wb", stream);
  HRESULT hr = QzCreateInstance(CLSID_MemoryBlobStream, nullptr, CLSCTX_ALL, IID_IStream, reinterpret_cast<void**>(stream));
  // A success without a stream is reported as E_FAIL, so S_OK from the memory branch guarantees a
  // stream.
  if (FAILED(hr) || !*stream) {
    return ole::PostErrorInfo(IID_IStream, L"OpenPictureStream", L"Cannot create a memory stream for the picture.",
                              FAILED(hr) ? hr : E_FAIL);
  }
  return S_OK;
}

// 10.01 px is 750.75 hundredths, rounded up to 751, giving 7.51 pt.
double PointsOfPixels(double pixels) { return static_cast<double>(static_cast<long long>(std::ceil(pixels * 7200.0 / 96.0))) / 100.0; }

String TemporaryPictureName(const wchar_t* prefix, const wchar_t* extension) {
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  if (ec) return String();
  return MapServiceHelpers::GenerateGUIDFileName(String(dir.wstring()), String(prefix), String(extension));
}

}  // namespace ovra
