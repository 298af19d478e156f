// Streams and files of swatch and picture drawings: a file removed again unless kept, the
// URL of a swatch under its virtual directory, the size in points of a drawn picture.
#pragma once

#include <string>

#include <ole/stream.h>
#include <Qzbase/String.h>

namespace ovra {

// Deletes a file when it goes, unless Keep() was called.
class FileRemover {
 public:
  explicit FileRemover(std::wstring path = {}) : path_(std::move(path)) {}
  ~FileRemover();
  FileRemover(const FileRemover&) = delete;
  FileRemover& operator=(const FileRemover&) = delete;
  void Reset(std::wstring path) { path_ = std::move(path); }
  void Keep() { path_.clear(); }

 private:
  std::wstring path_;
};

// The swatch's URL: the virtual directory followed by the file's base name and extension.
String SwatchURL(const String& virtualDirectory, const String& swatchFile);
// A memory stream, or the file opened for writing; the failure (with error info) of either.
HRESULT OpenPictureStream(const String& file, bool inMemory, IStream** stream);
// Hundredths of points of `pixels` at 96 dpi, rounded up: 16 px give 12 pt, 13 px 9.75 pt.
double PointsOfPixels(double pixels);
// A unique file name in the temporary folder with `prefix` and `extension`; empty when none.
String TemporaryPictureName(const wchar_t* prefix, const wchar_t* extension);

}  // namespace ovra
