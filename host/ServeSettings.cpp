/*
 * Parses the configuration file as JSON and copies the members the serve command needs into
 * ServeSettings, checking kind and range on the way. Numbers pass through ReadInteger, which
 * leaves a default alone when the member is absent. The per-service values go into maps keyed by
 * service name, which RunServe joins with the services it loads separately. The first bad member
 * ends the reading with a message.
 */
#include "ServeSettings.h"

#include <fstream>
#include <iterator>
#include <limits>
#include <thread>

#include <rapidjson/document.h>

#include <Krgapi/ImageFormats.h>
#include <Qzbase/JSONParse.h>
#include <Qzbase/String.h>

namespace {

// An integer member within [low, high]; absent leaves `value`.
bool ReadInteger(const rapidjson::Value& object, const char* name, int64_t low, int64_t high, int64_t* value,
                 std::string* error) {
  // Absence counts as success, so callers put the default into the value beforehand.
  auto it = object.FindMember(name);
  if (it == object.MemberEnd()) return true;
  // A text such as "8080" or a fraction such as 1.5 is refused like a number out of range; both
  // ends of the range are allowed.
  if (!it->value.IsInt64() || it->value.GetInt64() < low || it->value.GetInt64() > high) {
    *error = std::string("\"") + name + "\" must be a whole number from " + std::to_string(low) + " to " +
             std::to_string(high);
    return false;
  }
  *value = it->value.GetInt64();
  return true;
}

// Whether `keyword` names an image format that has an encoder.
bool KnownEncoder(const char* keyword) {
  // RunServe looks up the same keyword again to make the encoder, so an unknown one is reported
  // here, before the server listens.
  const KRG::ImageFormatInfo* row = KRG::ImageFormatByKeyword(String::FromUtf8(keyword).c_str());
  return row && row->format != KRG::ImageFormat::Unknown;
}

}  // namespace

int ResolveCount(int configured) {
  if (configured > 0) return configured;
  // The library may answer 0 when it cannot tell the number of cores; a pool or server still needs
  // at least one.
  const unsigned cores = std::thread::hardware_concurrency();
  return cores ? static_cast<int>(cores) : 1;
}

// When this returns false the settings may be partly filled: the address, for one, is stored
// before the port is checked. The caller should then drop them.
bool ReadServeSettings(const std::string& path, ServeSettings* settings, std::string* error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    *error = "cannot read " + path;
    return false;
  }
  // The extra parentheses around the first iterator keep this from being read as the declaration
  // of a function.
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  rapidjson::Document doc;
  const QzJSONParseResult parsed = QzParseJSONDocument(text, &doc);
  // A parsed text that is not an object, such as an array, is refused as well, but then there is
  // no parser reason to add.
  if (!parsed.Ok() || !doc.IsObject()) {
    *error = path + " is not a JSON object" +
             (parsed.Ok() ? std::string() : ": " + String(parsed.Reason().c_str()).ToUtf8());
    return false;
  }
  auto server = doc.FindMember("server");
  if (server != doc.MemberEnd()) {
    if (!server->value.IsObject()) {
      *error = "\"server\" must be an object";
      return false;
    }
    const rapidjson::Value& s = server->value;
    if (auto address = s.FindMember("address"); address != s.MemberEnd()) {
      if (!address->value.IsString()) {
        *error = "\"address\" must be a text";
        return false;
      }
      settings->address = address->value.GetString();
    }
    // The current settings are widened into 64-bit locals for ReadInteger. A member left out
    // therefore writes its default back unchanged.
    int64_t port = settings->port, threads = settings->threads;
    int64_t header = static_cast<int64_t>(settings->maxHeaderBytes), body = static_cast<int64_t>(settings->maxBodyBytes);
    int64_t timeout = settings->requestTimeout.count(), wait = settings->poolWait.count();
    // 4294967296 bytes, one more than 32 bits can hold, hence the 64-bit type.
    constexpr int64_t kMaxBytes = int64_t{1} << 32;
    // The chain stops at the first bad member, so the message names that one. A pool wait of 0 is
    // allowed: a request then takes an object only if one is free at once.
    if (!ReadInteger(s, "port", 0, 65535, &port, error) || !ReadInteger(s, "threads", 0, 1024, &threads, error) ||
        !ReadInteger(s, "maxHeaderBytes", 1024, kMaxBytes, &header, error) ||
        !ReadInteger(s, "maxBodyBytes", 0, kMaxBytes, &body, error) ||
        !ReadInteger(s, "requestTimeoutMilliseconds", 1, 3600000, &timeout, error) ||
        !ReadInteger(s, "poolWaitMilliseconds", 0, 3600000, &wait, error))
      return false;
    int64_t upload = static_cast<int64_t>(settings->maxUploadBytes), age = settings->outputMaxAge.count();
    if (!ReadInteger(s, "maxUploadBytes", 0, kMaxBytes, &upload, error) ||
        !ReadInteger(s, "outputFileMaxAgeSeconds", 1, 31536000, &age, error))
      return false;
    // The numbers are stored only after all eight have passed, and the ranges keep the casts to
    // int from losing digits.
    settings->outputMaxAge = std::chrono::seconds(age);
    settings->maxUploadBytes = static_cast<size_t>(upload);
    settings->port = static_cast<int>(port);
    settings->threads = static_cast<int>(threads);
    settings->maxHeaderBytes = static_cast<size_t>(header);
    settings->maxBodyBytes = static_cast<size_t>(body);
    settings->requestTimeout = std::chrono::milliseconds(timeout);
    settings->poolWait = std::chrono::milliseconds(wait);
  }
  if (auto portal = doc.FindMember("portal"); portal != doc.MemberEnd()) {
    if (!portal->value.IsString()) {
      *error = "\"portal\" must be a text";
      return false;
    }
    // Kept as written; RunServe resolves a relative folder against that of the configuration file.
    settings->portal = portal->value.GetString();
  }
  auto services = doc.FindMember("services");
  if (services != doc.MemberEnd() && services->value.IsArray()) {
    for (const rapidjson::Value& service : services->value.GetArray()) {
      // Entries that are not objects or have no name as text are passed over here without an
      // error.
      if (!service.IsObject()) continue;
      auto name = service.FindMember("name");
      if (name == service.MemberEnd() || !name->value.IsString()) continue;
      // Stays 0 when "instances" is absent, which ResolveCount later turns into the number of
      // cores.
      int64_t count = 0;
      if (!ReadInteger(service, "instances", 0, 256, &count, error)) return false;
      const std::wstring serviceName = String::FromUtf8(name->value.GetString()).c_str();
      settings->instances[serviceName] = static_cast<int>(count);
      if (auto exporter = service.FindMember("imageExport"); exporter != service.MemberEnd()) {
        auto format = exporter->value.IsObject() ? exporter->value.FindMember("format") : exporter->value.MemberEnd();
        if (!exporter->value.IsObject() || format == exporter->value.MemberEnd() || !format->value.IsString() ||
            !KnownEncoder(format->value.GetString())) {
          *error = "\"imageExport\" must be an object with the \"format\" of a known image format";
          return false;
        }
        // Only the quality may be left out of "imageExport"; the format is required.
        int64_t quality = 75;
        if (!ReadInteger(exporter->value, "quality", 1, 100, &quality, error)) {
          *error = "\"imageExport\": " + *error;
          return false;
        }
        settings->imageExports[serviceName] = {String::FromUtf8(format->value.GetString()).c_str(),
                                               static_cast<int>(quality)};
      }
      if (auto owned = service.FindMember("ownershipBasedAccessControl"); owned != service.MemberEnd()) {
        // Without this member the map gets no entry, and the pool keeps its own default, which is
        // off.
        if (!owned->value.IsBool()) {
          *error = "\"ownershipBasedAccessControl\" must be true or false";
          return false;
        }
        settings->ownershipControl[serviceName] = owned->value.GetBool();
      }
    }
  }
  return true;
}
