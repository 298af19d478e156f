// A multipart/form-data request body: its text fields, and its files, each stored under a
// fresh name in the uploads folder and removed again when the upload object goes (after
// the request). A file field becomes the parameter {"uploadedFilePath": path}.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class MultipartUpload {
 public:
  enum class Result { Ok, Malformed, TooLarge, StoreFailed };

  MultipartUpload() = default;
  ~MultipartUpload();
  MultipartUpload(const MultipartUpload&) = delete;
  MultipartUpload& operator=(const MultipartUpload&) = delete;

  // The boundary of a "multipart/form-data; boundary=..." content type; empty when the
  // type is another or names none.
  static std::string Boundary(std::string_view contentType);

  // Reads `body`; each file (at most `maxFileBytes`) goes to `folder`. On anything but Ok,
  // `error` says why and no file is left behind.
  Result Read(std::string_view body, const std::string& boundary, const std::filesystem::path& folder,
              size_t maxFileBytes, std::string* error);

  // The fields as an application/x-www-form-urlencoded text, files as their JSON
  // parameter.
  std::string FormText() const;
  const std::vector<std::filesystem::path>& Files() const { return files_; }

 private:
  void RemoveFiles();

  std::vector<std::pair<std::string, std::string>> fields_;  // name, value (files: their JSON)
  std::vector<std::filesystem::path> files_;
};
