/*
 * Splits a multipart/form-data body into text fields and stored files, and gives them back as one
 * urlencoded text that can be parsed like an ordinary form. The caller first gets the boundary
 * from the content type, then calls Read(), which walks the body from delimiter to delimiter, and
 * then FormText(). Files are written to disk as they are met and their paths recorded, so that a
 * failure halfway or the destructor can remove them. The object must therefore outlive the use of
 * the stored files.
 */
#include "MultipartUpload.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <random>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The value of `name=` in a header's parameters (quoted or not); empty when absent.
bool HeaderParameter(std::string_view header, const std::string& name, std::string* value) {
  // The search runs on a lower-case copy with the same offsets, while the value is cut from the
  // original and keeps its case.
  const std::string lower = Lower(header);
  size_t at = 0;
  while ((at = lower.find(name + "=", at)) != std::string::npos) {
    // The match must begin a parameter. Looking for "name" in filename="a"; name="b", the first
    // hit lies inside "filename" after an 'e' and is passed over.
    const bool starts = at == 0 || lower[at - 1] == ';' || lower[at - 1] == ' ' || lower[at - 1] == '\t';
    at += name.size() + 1;
    if (!starts) continue;
    if (at < header.size() && header[at] == '"') {
      const size_t end = header.find('"', at + 1);
      // A quoted value without its closing quote counts as absent.
      if (end == std::string_view::npos) return false;
      *value = std::string(header.substr(at + 1, end - at - 1));
    } else {
      const size_t end = header.find(';', at);
      *value = std::string(header.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
      while (!value->empty() && (value->back() == ' ' || value->back() == '\t')) value->pop_back();
    }
    return true;
  }
  return false;
}

// Works on bytes, so a blank becomes "%20" and a two-byte UTF-8 letter becomes two escapes. The
// unsigned type keeps the hex index within 0 to 15.
std::string Escape(const std::string& text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') out += static_cast<char>(c);
    else out += '%', out += hex[c >> 4], out += hex[c & 15];
  }
  return out;
}

// The upload's own extension: a dot and up to ten letters or digits of the client's file
// name, else none. Nothing else of the client's name is used.
std::string Extension(const std::string& fileName) {
  const size_t dot = fileName.rfind('.');
  // The distance counts the dot, so 11 is the dot plus ten characters. "a.jpg" gives 5 - 1 = 4 and
  // passes; a name that ends in its dot has no extension.
  if (dot == std::string::npos || fileName.size() - dot > 11 || dot + 1 == fileName.size()) return "";
  for (size_t i = dot + 1; i < fileName.size(); ++i)
    if (!std::isalnum(static_cast<unsigned char>(fileName[i]))) return "";
  return fileName.substr(dot);
}

}  // namespace

MultipartUpload::~MultipartUpload() { RemoveFiles(); }

void MultipartUpload::RemoveFiles() {
  // The error code form does not throw on a file that cannot be removed, which matters in the
  // destructor, and the loop goes on to the others.
  std::error_code ec;
  for (const auto& file : files_) std::filesystem::remove(file, ec);
  files_.clear();
}

std::string MultipartUpload::Boundary(std::string_view contentType) {
  const size_t semicolon = contentType.find(';');
  std::string type = Lower(contentType.substr(0, semicolon));
  while (!type.empty() && type.back() == ' ') type.pop_back();
  if (type != "multipart/form-data" || semicolon == std::string_view::npos) return "";
  std::string boundary;
  if (!HeaderParameter(contentType.substr(semicolon + 1), "boundary", &boundary)) return "";
  // A boundary of more than 70 characters, the limit of the MIME standard, is treated like a
  // missing one.
  return boundary.size() <= 70 ? boundary : std::string();
}

MultipartUpload::Result MultipartUpload::Read(std::string_view body, const std::string& boundary,
                                              const std::filesystem::path& folder, size_t maxFileBytes,
                                              std::string* error) {
  // Each failure leaves through here, so the files and fields of earlier parts are dropped
  // together.
  auto fail = [&](Result result, const char* why) {
    RemoveFiles();
    fields_.clear();
    *error = why;
    return result;
  };
  if (boundary.empty()) return fail(Result::Malformed, "the multipart body names no boundary");
  const std::string delimiter = "--" + boundary;
  size_t at = body.find(delimiter);
  if (at == std::string_view::npos) return fail(Result::Malformed, "the multipart body holds no part");
  // Text before the first delimiter is skipped. From here on `at` lies just past a delimiter,
  // hence never beyond the body's end, as substr requires.
  at += delimiter.size();
  for (;;) {
    if (body.substr(at, 2) == "--") break;  // the closing delimiter
    if (body.substr(at, 2) != "\r\n") return fail(Result::Malformed, "a part delimiter is malformed");
    at += 2;
    const size_t headersEnd = body.find("\r\n\r\n", at);
    if (headersEnd == std::string_view::npos) return fail(Result::Malformed, "a part has no end of headers");
    const std::string_view headers = body.substr(at, headersEnd - at);
    const size_t contentStart = headersEnd + 4;
    // The line break before a delimiter belongs to the delimiter and not to the content, so a file
    // keeps exactly its own bytes.
    const size_t next = body.find("\r\n" + delimiter, contentStart);
    if (next == std::string_view::npos) return fail(Result::Malformed, "a part is not closed");
    const std::string_view content = body.substr(contentStart, next - contentStart);
    at = next + 2 + delimiter.size();

    std::string name, fileName;
    bool isFile = false, disposition = false;
    size_t line = 0;
    // The last header line has no line break of its own, so its end is the end of the text and the
    // next start lies past it. An empty header block runs once and finds no disposition.
    while (line <= headers.size()) {
      size_t end = headers.find("\r\n", line);
      if (end == std::string_view::npos) end = headers.size();
      const std::string_view header = headers.substr(line, end - line);
      line = end + 2;
      const size_t colon = header.find(':');
      if (colon == std::string_view::npos || Lower(header.substr(0, colon)) != "content-disposition") continue;
      const std::string_view value = header.substr(colon + 1);
      if (Lower(value).find("form-data") == std::string::npos || !HeaderParameter(value, "name", &name))
        return fail(Result::Malformed, "a part is no form field");
      disposition = true;
      // The presence of the parameter decides, not its value: a part with an empty file name is
      // still stored as a file.
      isFile = HeaderParameter(value, "filename", &fileName);
    }
    if (!disposition || name.empty()) return fail(Result::Malformed, "a part has no field name");
    if (!isFile) {
      fields_.emplace_back(name, std::string(content));
      continue;
    }
    // The limit applies to each file by itself; text fields are not measured here.
    if (content.size() > maxFileBytes) return fail(Result::TooLarge, "an uploaded file is larger than allowed");
    // The counter is shared by all uploads of the process, and the process number keeps two hosts
    // on one folder apart.
    static std::atomic<unsigned long> serial{0};
    std::random_device random;
    const std::filesystem::path file =
        folder / ("upload-" + std::to_string(getpid()) + "-" + std::to_string(++serial) + "-" +
                  std::to_string(random()) + Extension(fileName));
    // A new file only: an existing name (or a link planted under it) is never written.
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail(Result::StoreFailed, "the upload cannot be stored");
    // Recorded before the first write, so that a file written only in part is removed by fail().
    files_.push_back(file);
    size_t written = 0;
    while (written < content.size()) {
      // One call may take fewer bytes than offered, so the loop continues from where it stopped.
      const ssize_t n = write(fd, content.data() + written, content.size() - written);
      if (n <= 0) break;
      written += static_cast<size_t>(n);
    }
    // Closing can report a write error that came late, so it counts towards success.
    const bool closed = close(fd) == 0;
    if (written != content.size() || !closed) return fail(Result::StoreFailed, "the upload cannot be stored");
    // The writer escapes quotes and backslashes that the folder's path may hold.
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    writer.Key("uploadedFilePath");
    const std::string path = file.string();
    writer.String(path.c_str(), static_cast<rapidjson::SizeType>(path.size()));
    writer.EndObject();
    fields_.emplace_back(name, std::string(buffer.GetString(), buffer.GetSize()));
  }
  return Result::Ok;
}

std::string MultipartUpload::FormText() const {
  std::string text;
  // Fields keep the order of their parts, and a repeated name stays repeated. A field "a b" with
  // the value "1&2" becomes "a%20b=1%262".
  for (const auto& [name, value] : fields_) text += (text.empty() ? "" : "&") + Escape(name) + "=" + Escape(value);
  return text;
}
