// The dynamic service cache: lookup with freshness checks, creation from a service's
// configuration file, MSD generation from a feature service description, and erasure.
#include "service/DynamicServiceCache.h"
#include "service/LocalAdminConnection.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <iterator>
#include <system_error>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <Modelra/ProjectDocument.h>
#include <Osmirex/ClassIds.h>
#include <Osmirex/ServiceDefinitionInterfaces.h>
#include <Qzbase/Base64.h>
#include <Qzbase/BString.h>
#include <Qzbase/ErrorCollectionHelper.h>
#include <Qzbase/JSONParse.h>
#include <Formix/ClassIds.h>
#include <Formix/JSONConverterGeometry.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/ServerEnvironment.h>
#include <Qzbase/ServiceConfigurationConverter.h>
#include <Qzbase/Variant.h>
#include <Rendix/DynamicDataSourceManager.h>
#include <Servimo/DynamicMapService.h>
#include <Servimo/MEMap.h>

#include "frame/TypedCreators.h"
#include "service/MapServiceLoader.h"
#include "service/Osmirex.h"
#include "service/ServiceInstance.h"
#include "service/TemporaryFonts.h"
#include "service/TimeReferenceChecks.h"
#include "service/WorkspaceFactoryScopes.h"

namespace ovra {
namespace {

constexpr long kCode = 393939;
// Seconds for which a cached service is handed out without a look at its files. GetService
// compares with greater-than, so an entry checked 15 seconds ago is used as it is, while one
// checked 16 seconds ago is tested again.
constexpr double kFreshnessInterval = 15.0;
// Service configuration files and feature service descriptions are read whole: larger
// ones are refused.
constexpr size_t kMaxConfigurationBytes = 16u << 20;
// Counted in bytes of the variable's value, not in characters: 260 bytes pass, and 261 make
// ExpandVariablePath return an empty path.
constexpr size_t kMaxVariableLength = 260;
// Configuration files and descriptions are UTF-8: other bytes fail the parse.
constexpr unsigned kJsonFlags = rapidjson::kParseDefaultFlags | rapidjson::kParseValidateEncodingFlag;

namespace fs = std::filesystem;

// The cache knows its clients by kernel thread id. An entry taken by GetService therefore has to
// be released on the same thread, as ReleaseService would otherwise name another client.
int32_t ClientId() { return static_cast<int32_t>(gettid()); }

// Whole seconds since the epoch, the unit of FileTime too, so IsServiceFresh can compare the time
// of a check with the time of a file directly.
int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

// Last modification in seconds; 0 for a missing file.
int64_t FileTime(const String& path) {
  // A path whose status cannot be read gives 0 as well, so callers treat it like a missing file.
  struct stat info {};
  if (path.IsEmpty() || stat(path.ToUtf8().c_str(), &info) != 0) return 0;
  return static_cast<int64_t>(info.st_mtime);
}

bool FileExists(const String& path) {
  struct stat info {};
  // Only a regular file counts, so a directory of that name is no file. Links are followed, and a
  // link to a regular file passes.
  return !path.IsEmpty() && stat(path.ToUtf8().c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// errno of a failed deletion, 0 on success.
int DeleteFile(const String& path) { return unlink(path.ToUtf8().c_str()) == 0 ? 0 : errno; }

// Letters, digits, underscore and hyphen, and at least one of them. As dots and slashes fail, a
// part such as ".." is refused before ServicePath or ConfigurationPath joins it to a folder.
bool IsNamePart(const std::wstring& part) {
  if (part.empty()) return false;
  for (wchar_t c : part)
    if (!((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'_' || c == L'-'))
      return false;
  return true;
}

// True when `path` lies under `root`, after both are made absolute and normal.
bool Inside(const fs::path& root, const fs::path& path) {
  // Links and ".." are resolved before the comparison, and trailing parts that do not exist yet
  // are accepted, as the file asked about may be missing. A path that cannot be resolved counts as
  // outside.
  std::error_code ec;
  fs::path base = fs::weakly_canonical(root, ec);
  if (ec) return false;
  fs::path full = fs::weakly_canonical(path, ec);
  if (ec) return false;
  auto b = base.begin(), p = full.begin();
  // Comparing component by component keeps "/data/input" out of "/data/in", which a plain text
  // prefix test would let through. The root itself is not inside, because none of the path is left
  // over after it.
  for (; b != base.end(); ++b, ++p)
    if (p == full.end() || *b != *p) return false;
  return p != full.end();
}

// "<service path>.<extension>" with the ".MapServer" suffix replaced.
String WithExtension(const String& servicePath, const std::wstring& extension) {
  std::wstring path = servicePath.str();
  const std::wstring suffix = L".MapServer";
  if (path.size() >= suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0)
    path.resize(path.size() - suffix.size());
  return String(path + L"." + extension);
}

// The process id keeps the generated files of several processes apart. For "/svc/Main.MapServer"
// in process 4711 the result is "/svc/Main.4711.MapServer.msd", beside the
// "/svc/Main.MapServer.msd" that IsServiceFresh and EraseEntries look at.
String GeneratedMsdPath(const String& servicePath) {
  return WithExtension(servicePath, std::to_wstring(static_cast<unsigned long>(getpid())) + L".MapServer.msd");
}

// The pointer leads into the object and holds only until members are added or removed, so callers
// copy the text out before they call SetText.
const rapidjson::Value* Member(const rapidjson::Value& object, const char* name) {
  if (!object.IsObject()) return nullptr;
  auto it = object.FindMember(name);
  return it == object.MemberEnd() ? nullptr : &it->value;
}

// The size is found by seeking to the end, then everything is read at once, and a short read is a
// failure. An empty file succeeds with empty text, which the JSON parse then turns down.
bool ReadFile(const String& path, std::string* text) {
  std::ifstream in(path.ToUtf8(), std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  // tellg gives -1 on failure, so the sign is tested before the cast to an unsigned size.
  if (size < 0 || static_cast<size_t>(size) > kMaxConfigurationBytes) return false;
  in.seekg(0);
  text->assign(static_cast<size_t>(size), '\0');
  return static_cast<bool>(in.read(text->data(), size)) || size == 0;
}

// The environment variable of a "${NAME}/rest" path joined with the rest; empty when the
// variable is unset, empty or too long.
String ExpandVariablePath(const std::wstring& filePath) {
  // For "${DATA}/maps/a.msd" the brace is at index 6, so the name is the 4 characters from index
  // 2, "DATA", and the rest is "/maps/a.msd" with its slash. The first two characters are skipped
  // unseen: the caller has already matched them.
  const size_t close = filePath.find(L"}/");
  if (close == std::wstring::npos) return String();
  const std::string name = ole::ToUtf8(filePath.substr(2, close - 2));
  const char* raw = name.empty() ? nullptr : std::getenv(name.c_str());
  if (!raw || !*raw || std::strlen(raw) > kMaxVariableLength) return String();
  std::wstring value = ole::FromUtf8(raw);
  std::wstring rest = filePath.substr(close + 1);
  // A value that ends in a separator makes the slash of the rest superfluous: "/srv/" and
  // "/maps/a.msd" give "/srv/maps/a.msd".
  if (!value.empty() && (value.back() == L'/' || value.back() == L'\\')) rest.erase(0, 1);
  return String(value + rest);
}

// The description may be JSON or base64 of JSON. The plain form is tried first; text that does not
// parse, or parses to something other than an object, is decoded and parsed again. The size limit
// is tested on the text as given, and decoding does not make it longer.
bool ParseDescription(const std::string& text, rapidjson::Document* out) {
  if (text.size() > kMaxConfigurationBytes) return false;
  if (QzParseJSONDocument<kJsonFlags>(text, out).Ok() && out->IsObject()) return true;
  std::string bytes;
  if (!QzBase64Decode(text, &bytes)) return false;
  return QzParseJSONDocument<kJsonFlags>(bytes, out).Ok() && out->IsObject();
}

// The old member goes first because AddMember does not look for one of the same name and would
// leave two. Name and text are copied into the document's allocator, so the caller's strings need
// not live on. References to other members of the object may no longer hold afterwards, since both
// calls can move them.
void SetText(rapidjson::Value& object, const char* name, const std::string& text, rapidjson::Document& doc) {
  object.RemoveMember(name);
  object.AddMember(rapidjson::Value(name, doc.GetAllocator()), rapidjson::Value(text.c_str(), doc.GetAllocator()),
                   doc.GetAllocator());
}

// Puts square brackets around each dotted part that lacks them: "gis.dbo.[roads]" becomes
// "[gis].[dbo].[roads]".
std::string BracketTableName(const std::string& name) {
  std::string out;
  size_t start = 0;
  while (start <= name.size()) {
    size_t dot = name.find('.', start);
    std::string part = name.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (part.empty()) break;
    if (!out.empty()) out += '.';
    out += (part.front() == '[' && part.back() == ']') ? part : "[" + part + "]";
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return out;
}

std::wstring Trimmed(const std::wstring& text) {
  const size_t first = text.find_first_not_of(L" \t\r\n");
  // Text of blanks alone ends here, so the search from the back below is sure to find something.
  // In "  /out " the first kept index is 2 and the last is 5, which makes 4 characters.
  if (first == std::wstring::npos) return std::wstring();
  return text.substr(first, text.find_last_not_of(L" \t\r\n") - first + 1);
}

// A dynamic service writes into a folder of its own inside the host's output folder,
// "<folder>/<short name>_MapServer", where <folder> is the configured "OutputDir" (which must
// lie inside the host's) or else the host's own; it is reached under the host's virtual
// folder by the same relative path. Without a host output folder a configured one is
// refused, and none leaves the defaults. False (with `problem`) refuses the service.
bool PlaceOutputDirectories(IPropertySet* properties, const std::wstring& shortName, const ServiceInstance* host,
                            std::wstring* problem) {
  if (!properties) return true;
  Variant value;
  std::wstring configured;
  if (properties->GetProperty(BString(L"OutputDir"), &value) == S_OK && value.vt == VT_BSTR)
    configured = Trimmed(value.bstrVal ? value.bstrVal : L"");
  // The host's folder counts only when its configuration names one (the default is the
  // temporary folder, which the host does not serve).
  Variant hostConfigured;
  const bool hostServes = host && host->serviceProperties &&
                          host->serviceProperties->GetProperty(BString(L"OutputDir"), &hostConfigured) == S_OK &&
                          hostConfigured.vt == VT_BSTR && !Trimmed(hostConfigured.bstrVal ? hostConfigured.bstrVal : L"").empty();
  const std::wstring root = hostServes ? Trimmed(host->physicalOutputDirectory.str()) : std::wstring();
  if (root.empty()) {
    if (configured.empty()) return true;
    *problem = L"The output folder " + configured + L" is refused: the host serves no output folder.";
    return false;
  }
  std::error_code ec;
  const fs::path hostFolder = fs::weakly_canonical(fs::path(root), ec);
  // Decides by the first component of the relative path. With a host folder "/out", "/out/a" gives
  // "a" and passes, "/out" gives "." and passes, and "/srv" gives "../srv" and is refused. The
  // lambda sees ec by reference, so a resolve error just before the call also makes it false.
  const auto inside = [&](const fs::path& folder) {
    const fs::path relative = folder.lexically_relative(hostFolder);
    return !ec && !relative.empty() && *relative.begin() != "..";
  };
  const fs::path base = configured.empty() ? hostFolder : fs::weakly_canonical(fs::path(configured), ec);
  if (ec || !inside(base)) {
    *problem = L"The output folder " + configured + L" lies outside the host's output folder " + hostFolder.wstring() + L".";
    return false;
  }
  // CreateDynamicMapService leaves the service's folder in the short name, so "roads/Main" becomes
  // "roads/Main_MapServer" below the base, and both levels are created if need be.
  const fs::path folder = base / (shortName + L"_MapServer");
  fs::create_directories(folder, ec);
  // The folder is resolved again now that it exists. It may have been there before as a link to
  // another place, which the test of the base alone would not show; the second inside test refuses
  // that case.
  const fs::path made = ec ? fs::path() : fs::canonical(folder, ec);
  if (ec || !inside(made)) {
    *problem = L"The output folder " + folder.wstring() + L" cannot be made inside the host's output folder.";
    return false;
  }
  properties->SetProperty(BString(L"OutputDir"), Variant(made.wstring()));
  // The host's saved virtual folder goes before its current one whenever it is set.
  String hostURL = host->savedVirtualOutputDirectory.IsEmpty() ? host->virtualOutputDirectory
                                                               : host->savedVirtualOutputDirectory;
  std::wstring url = hostURL.str();
  if (!url.empty() && url.back() != L'/') url += L'/';
  // The part below the host's folder is repeated below its virtual one: with "/out" reached as
  // "/files", the folder "/out/roads/Main_MapServer" becomes "/files/roads/Main_MapServer". The
  // generic form keeps forward slashes in the address.
  properties->SetProperty(BString(L"VirtualOutputDir"), Variant(url + made.lexically_relative(hostFolder).generic_wstring()));
  return true;
}

// A JSON value as text: texts as they are, integers in decimal; empty otherwise.
std::string ValueText(const rapidjson::Value* v) {
  if (!v) return std::string();
  if (v->IsString()) return std::string(v->GetString(), v->GetStringLength());
  if (v->IsInt64()) return std::to_string(v->GetInt64());
  if (v->IsUint64()) return std::to_string(v->GetUint64());
  return std::string();
}

bool EqualsNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  // The casts matter because tolower is undefined for negative char values, which bytes above 127
  // can be.
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The srid of a layer's extent, for its geometry field when that has none yet.
void FillGeometryFieldSrid(rapidjson::Value& layer, rapidjson::Document& doc, IJSONConverterGeometry* converter) {
  // Tables have no geometry field to fill, and a layer without a type is passed over too. The
  // layer is written to only in the last statement, so each earlier return leaves it unchanged.
  const rapidjson::Value* type = Member(layer, "type");
  if (!type || (type->IsString() && std::string(type->GetString()) == "Table")) return;
  const rapidjson::Value* extent = Member(layer, "extent");
  const rapidjson::Value* reference = extent ? Member(*extent, "spatialReference") : nullptr;
  if (!reference || !reference->IsObject() || !converter) return;
  // The converter reads text, so the reference is first written out as a JSON document of its own.
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  reference->Accept(writer);
  ComPtr<ISpatialReference> sr;
  LONG code = 0;
  const BString text(ole::FromUtf8(buffer.GetString()).c_str());
  if (FAILED(converter->ReadSpatialReferenceText(text, sr.GetAddressOf())) || !sr || FAILED(sr->get_FactoryCode(&code)) || code == 0)
    return;
  std::string srid = std::to_string(code);
  // A wkid given in the reference wins over the factory code that the converter reports: with wkid
  // 102100 and factory code 3857 the field gets 102100. The factory code serves when the wkid is
  // absent or is neither text nor an integer.
  const std::string wkid = ValueText(Member(*reference, "wkid"));
  if (!wkid.empty() && !EqualsNoCase(wkid, srid)) srid = wkid;
  if (!layer.HasMember("adminLayerInfo") || !layer["adminLayerInfo"].IsObject()) return;
  rapidjson::Value& admin = layer["adminLayerInfo"];
  if (!admin.HasMember("geometryField") || !admin["geometryField"].IsObject()) return;
  rapidjson::Value& field = admin["geometryField"];
  // An srid that is missing, 0, or neither text nor an integer counts as not set. Another value
  // stays as it is, even if it differs from the extent's.
  const std::string current = ValueText(Member(field, "srid"));
  if (current.empty() || current == "0") SetText(field, "srid", srid, doc);
}

}  // namespace

// Checks and splits a service name of at most 255 characters with at most one folder.
// "roads/Main.MapServer" gives folder "roads" and service "Main.MapServer", suffix included;
// "a/b/c.MapServer" fails because "b/c" is no name part, and "/Main.MapServer" because its folder
// is empty. The outputs may be null, which callers use for a mere check, and are written only on
// success.
bool SplitDynamicServiceName(const std::wstring& name, std::wstring* folder, std::wstring* service) {
  const std::wstring suffix = L".MapServer";
  if (name.empty() || name.size() > 255 || name.size() <= suffix.size() ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
    return false;
  const std::wstring body = name.substr(0, name.size() - suffix.size());
  const size_t slash = body.find(L'/');
  std::wstring f = slash == std::wstring::npos ? std::wstring() : body.substr(0, slash);
  std::wstring s = slash == std::wstring::npos ? body : body.substr(slash + 1);
  if ((slash != std::wstring::npos && !IsNamePart(f)) || !IsNamePart(s)) return false;
  if (folder) *folder = f;
  if (service) *service = s + suffix;
  return true;
}

// The order counts: the attached objects go first, then the data source manager is reset, and the
// instance is deleted before its MSD file. The file goes only if this process generated it; with
// keepMsd it is the one named in the service's configuration and stays.
DynamicServiceCache::DMapsServiceHolder::~DMapsServiceHolder() {
  objects.clear();
  if (DynamicDataSourceManager* manager = DynamicDataSourceManager::GetDynamicDataSourceManager()) manager->Reset();
  delete instance;
  if (!keepMsd && !msdPath.IsEmpty()) {
    if (logger) logger->LogMessageFormat(100, L"DMapsServiceHolder destructor", kCode, L"Deleting temporary MSD %s",
                                         msdPath.c_str());
    const int error = DeleteFile(msdPath);
    // ENOENT means that the file is gone already, which is the wanted result, so it is not logged.
    if (error != 0 && error != ENOENT && logger)
      logger->LogMessageFormat(1, L"DMapsServiceHolder destructor", kCode, L"Could not delete MSD file %s",
                               msdPath.c_str());
  }
}

// Called with an entry that leaves the container. Deleting the holder here also deletes its
// instance and, for a generated MSD, the file.
void DynamicServiceCache::DynamicMapDeleteEventHandler::OnDelete(Entry& entry) {
  delete entry.second;
  entry.second = nullptr;
}

// A capacity below 1 becomes 1, as a negative one would turn into a huge size_t. The two factory
// controls are made once here and used by CreateDynamicMapService for each service it opens.
DynamicServiceCache::DynamicServiceCache(int32_t capacity, const ServerLogger& logger, Osmirex* owner, const wchar_t*)
    : logger(logger),
      owner(owner),
      deleteHandler_(new DynamicMapDeleteEventHandler),
      cache_(new Container(capacity < 1 ? 1 : static_cast<size_t>(capacity), deleteHandler_)) {
  pvqFactoryControl = CreateInHouseControl(tabulon::CLSID_PvqWorkspaceFactory);
  secondFactoryControl = CreateInHouseControl(tabulon::CLSID_UnavailableConnectionFactory);
}

DynamicServiceCache::~DynamicServiceCache() {
  // The cache owns the hot holders as well as those in the container. Both go here, while the
  // logger that their destructors write to still exists.
  for (auto& hot : hotServices_) delete hot.second;
  hotServices_.clear();
  cache_.reset();
}

// True also for a name whose holder is null, as when EraseEntries could not build the hot service
// again. GetService then turns to the container instead.
bool DynamicServiceCache::HasHotService(const std::wstring& name) const { return hotServices_.count(name) != 0; }

// Takes ownership of the holder and deletes the one it replaces. Setting the same holder again
// must not delete it, hence the comparison.
void DynamicServiceCache::SetHotService(const std::wstring& name, DMapsServiceHolder* holder) {
  auto it = hotServices_.find(name);
  if (it != hotServices_.end()) {
    if (it->second != holder) delete it->second;
    it->second = holder;
  } else {
    hotServices_[name] = holder;
  }
}

// "roads/Main.MapServer" becomes "<host service folder>/roads/Main.MapServer". The result is empty
// for a null or malformed name, for an unset host folder, and for a path that a link leads out of
// that folder; callers take empty as a refusal.
String DynamicServiceCache::ServicePath(const wchar_t* name, bool createParent) {
  std::wstring folder, service;
  if (!name || !SplitDynamicServiceName(name, &folder, &service) || hostServiceFolder.IsEmpty()) return String();
  fs::path root(hostServiceFolder.str());
  fs::path path = (folder.empty() ? root / service : root / folder / service).lexically_normal();
  if (!Inside(root, path)) return String();
  if (createParent) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
  }
  return String(path.wstring());
}

// Normally "roads/Main.MapServer" leads to "<input directory>/roads/Main.MapServer.json". A
// ServiceID in the server environment takes the place of the folder: with 42 the file is "<input
// directory>/42/Main.MapServer.json", and with an empty text it lies directly in the input
// directory. An id of another type gives an empty path.
String DynamicServiceCache::ConfigurationPath(const wchar_t* name) {
  std::wstring folder, service;
  if (!name || !SplitDynamicServiceName(name, &folder, &service) || inputDirectory.IsEmpty()) return String();
  ComPtr<IServerEnvironment> environment = ServerEnvHelpers::GetServerEnvironment();
  ComPtr<IPropertySet> properties;
  if (!environment || FAILED(environment->get_Properties(properties.GetAddressOf())) || !properties) return String();
  Variant id;
  if (properties->GetProperty(BString(L"ServiceID"), &id) == S_OK && id.vt != VT_EMPTY && id.vt != VT_NULL) {
    // The id names a folder: only a plain name part (or none) is taken.
    if (id.vt == VT_BSTR) folder = id.bstrVal ? id.bstrVal : L"";
    else if (id.vt == VT_I4) folder = std::to_wstring(id.lVal);
    else if (id.vt == VT_I8) folder = std::to_wstring(id.llVal);
    else return String();
    if (!folder.empty() && !IsNamePart(folder)) return String();
  }
  fs::path root(inputDirectory.str());
  fs::path path = (folder.empty() ? root / (service + L".json") : root / folder / (service + L".json"));
  path = path.lexically_normal();
  return Inside(root, path) ? String(path.wstring()) : String();
}

// Looks for a hot service first, then for a cached entry that is still fresh, and creates the
// service last. On success the current name and holder are set for SetServiceObject,
// GetExtensionNames and ServiceObject, and entryKey receives what the caller must later pass to
// ReleaseService. The instance stays the property of its holder. Null means that no service could
// be had.
ServiceInstance* DynamicServiceCache::GetService(const wchar_t* name, std::wstring* entryKey,
                                                  ErrorCollectionHelper* errors) {
  static const wchar_t kMethod[] = L"DynamicServiceCache::GetService";
  currentServiceName = String();
  currentHolder = nullptr;
  if (entryKey) entryKey->clear();
  if (!name || !SplitDynamicServiceName(name, nullptr, nullptr)) return nullptr;
  const std::wstring key(name);
  auto hot = hotServices_.find(key);
  // Hot services are not checked out and not tested for freshness. Their entry key is a fixed word
  // that ReleaseService passes over; it cannot be a service name, as it lacks the ".MapServer"
  // suffix.
  if (hot != hotServices_.end() && hot->second) {
    if (entryKey) *entryKey = L"hotservice";
    currentServiceName = String(key);
    currentHolder = hot->second;
    return hot->second->instance;
  }
  const int32_t client = ClientId();
  std::wstring checkedOut;
  DMapsServiceHolder* holder = nullptr;
  try {
    checkedOut = cache_->Get(key, client, &holder);
  } catch (const std::exception& e) {
    logger.LogMessage(1, kMethod, kCode, (L"Exception in Get(): " + ole::FromUtf8(e.what())).c_str());
    checkedOut.clear();
  }
  if (!checkedOut.empty() && holder) {
    const int64_t now = Now();
    bool fresh = true, regenerate = false;
    if (std::difftime(static_cast<time_t>(now), static_cast<time_t>(holder->timeStamp)) > kFreshnessInterval) {
      // The stamp moves on before the test, so a fresh entry is left alone for another interval.
      // The old stamp is kept because IsServiceFresh needs the time of the previous check to see
      // whether the file changed since then.
      const int64_t before = holder->timeStamp;
      holder->timeStamp = now;
      fresh = IsServiceFresh(name, holder, before, &regenerate);
    }
    if (fresh) {
      if (entryKey) *entryKey = checkedOut;
      currentServiceName = String(key);
      currentHolder = holder;
      return holder->instance;
    }
    // The checkout made above is given back first, so the entry is no longer held by this client
    // when it is erased.
    ReleaseService(checkedOut);
    // Two kinds of stale: without regenerate only this entry goes, while with it EraseEntries
    // drops all entries of the service, builds a hot copy anew and deletes the MSD in the service
    // folder. Both go on to the creation below.
    if (!regenerate) {
      logger.LogMessageFormat(100, kMethod, kCode, L"Service %s has stale entry %s. Entry will be deleted.", name,
                              checkedOut.c_str());
      cache_->Erase(checkedOut);
    } else {
      logger.LogMessageFormat(100, kMethod, kCode, L"Service %s is stale and will be refreshed from source, if exists.",
                              name);
      EraseEntries(name);
    }
  }
  holder = CreateServiceInternal(name, errors);
  if (!holder) {
    logger.LogMessageFormat(100, L"PreLoadService", kCode, L"Service %s was NOT created.", name);
    return nullptr;
  }
  try {
    cache_->PutAndCheckOut(key, client, holder);
  } catch (const std::exception& e) {
    logger.LogMessage(1, kMethod, kCode, (L"Exception in Put(): " + ole::FromUtf8(e.what())).c_str());
    delete holder;
    return nullptr;
  }
  // The pointer is cleared and read back from the container, because only Get supplies the entry
  // key that the caller needs for the release.
  holder = nullptr;
  try {
    checkedOut = cache_->Get(key, client, &holder);
  } catch (const std::exception& e) {
    logger.LogMessage(1, kMethod, kCode, (L"Exception in Get(): " + ole::FromUtf8(e.what())).c_str());
    checkedOut.clear();
  }
  if (checkedOut.empty() || !holder) {
    logger.LogMessageFormat(1, kMethod, kCode, L"Service %s is null - not found?", name);
    return nullptr;
  }
  if (entryKey) *entryKey = checkedOut;
  currentServiceName = String(key);
  currentHolder = holder;
  return holder->instance;
}

// Has to run on the thread that called GetService, since the client id is the thread's. Clearing
// the name makes SetServiceObject and GetExtensionNames refuse the service until the next
// GetService.
void DynamicServiceCache::ReleaseService(std::wstring entryKey) {
  if (entryKey == L"hotservice") return;
  cache_->Release(entryKey, ClientId());
  currentServiceName = String();
}

// Drops what is held for a service, in memory first and then on disk. The result is true in every
// case, for a malformed name too; failures appear only in the log.
bool DynamicServiceCache::EraseEntries(const wchar_t* name) {
  static const wchar_t kMethod[] = L"DynamicServiceCache::EraseEntries";
  if (!name || !SplitDynamicServiceName(name, nullptr, nullptr)) return true;
  const std::wstring key(name);
  try {
    const size_t count = cache_->EraseAll(key);
    logger.LogMessageFormat(100, kMethod, kCode, L"EraseEntries method deleted %d cache entries for %s",
                            static_cast<int>(count), name);
    auto hot = hotServices_.find(key);
    if (hot != hotServices_.end() && hot->second) {
      // A request using the hot service goes on with the new copy (or none).
      const bool current = currentHolder == hot->second;
      delete hot->second;
      // The slot and the current holder are cleared before the new copy is built. If the creation
      // throws, they are null and do not point to the deleted holder.
      hot->second = nullptr;
      if (current) currentHolder = nullptr;
      // No request waits for these errors, so they are collected and dropped; the log still has
      // them.
      ErrorCollectionHelper dropped(L"");
      hot->second = CreateServiceInternal(name, &dropped);
      if (current) currentHolder = hot->second;
    }
  } catch (const std::exception& e) {
    logger.LogMessage(1, kMethod, kCode, (L"Exception in Delete():" + ole::FromUtf8(e.what())).c_str());
  }
  const String source = WithExtension(ServicePath(name, false), L"MapServer.msd");
  // For a refused name the path above would be a bare ".MapServer.msd", so nothing is deleted
  // unless the service path itself is valid.
  if (!ServicePath(name, false).IsEmpty()) {
    const int error = DeleteFile(source);
    // A missing file, or a missing folder on the way to it, means that there was nothing to
    // delete.
    if (error != 0 && error != ENOENT && error != ENOTDIR)
      logger.LogMessageFormat(1, kMethod, kCode,
                              L"EraseEntries could not delete MSD for serviceName %s at the path %s . DeleteFile "
                              L"returned error %d : %s",
                              name, source.c_str(), error, ole::FromUtf8(std::strerror(error)).c_str());
  }
  return true;
}

// Two steps: GetOrCreateMSD finds or makes the map file and reads the configuration, then
// CreateDynamicMapService opens it. A failure of either is logged, reported to the caller as
// E_ABORT and noted in lastCreationFailed. The caller owns the returned holder.
DynamicServiceCache::DMapsServiceHolder* DynamicServiceCache::CreateServiceInternal(const wchar_t* name,
                                                                                    ErrorCollectionHelper* errors) {
  static const wchar_t kMethod[] = L"DynamicServiceCache::CreateServiceInternal";
  bool keepMsd = false;
  ComPtr<IServerObjectConfiguration> configuration;
  const String msd = GetOrCreateMSD(name, &keepMsd, std::addressof(configuration));
  if (msd.IsEmpty()) {
    const String text = String::Format(L"Could not generate or find MSD for service %s ", name ? name : L"");
    logger.LogMessage(1, kMethod, kCode, text.c_str());
    if (errors) errors->AddError(E_ABORT, text.c_str(), L"", IID_IMapServer);
    lastCreationFailed = 1;
    return nullptr;
  }
  DMapsServiceHolder* holder = CreateDynamicMapService(name, msd, keepMsd, configuration.get());
  if (!holder) {
    const String text = String::Format(L"CreateDynamicMapService failed for service %s ", name);
    logger.LogMessage(1, kMethod, kCode, text.c_str());
    if (errors) errors->AddError(E_ABORT, text.c_str(), L"", IID_IMapServer);
    lastCreationFailed = 1;
    return nullptr;
  }
  if (holder->instance && holder->instance->engine) holder->instance->engine->RefreshSchema();
  return holder;
}

// Fills the configuration object and its JSON together, from the file if possible and otherwise
// from the server's admin object. It also sees to it that the extension types are loaded, so a
// failed admin connection can fail the call even after the file was read.
HRESULT DynamicServiceCache::FetchServiceConfiguration(const wchar_t* name,
                                                       ComPtr<IServerObjectConfiguration>* configuration,
                                                       rapidjson::Document* json) {
  static const wchar_t kMethod[] = L"DynamicServiceCache::FetchServiceConfiguration";
  *configuration = nullptr;
  std::wstring folder, service;
  SplitDynamicServiceName(name ? name : L"", &folder, &service);
  const String path = ConfigurationPath(name);
  if (path.IsEmpty()) {
    logger.LogMessageFormat(1, kMethod, kCode,
                            L"Could not calculate service input path for service %s/%s from Server Environment.",
                            folder.c_str(), service.c_str());
    return E_FAIL;
  }
  // Three outcomes: a failure when the file cannot be read or parsed, which ends the call; success
  // with a configuration; and success without one, for a missing file or one that could not be
  // converted, which sends the search on to the admin object.
  HRESULT hr = FetchServiceConfigurationFromFile(folder, path, configuration, json);
  if (FAILED(hr)) return hr;

  ComPtr<IUnknown> manager, adminObject;
  ComPtr<IServerObjectAdmin> admin;
  // Opens the connection at most once per call, and only when something needs it. Manager and
  // admin object are held outside the lambda, so they last as long as the interface taken from
  // them.
  auto openAdmin = [&]() {
    if (admin) return true;
    if (FAILED(OpenLocalAdminConnection(manager.GetAddressOf(), adminObject.GetAddressOf())) || !adminObject ||
        !(admin = adminObject.As<IServerObjectAdmin>())) {
      logger.LogMessageFormat(1, kMethod, kCode, L"Could not establish local admin connection for service %s", name);
      return false;
    }
    return true;
  };
  if (!*configuration) {
    if (!openAdmin()) return E_FAIL;
    hr = FetchConfigurationFromAdmin(admin.get(), folder, name, configuration, json);
    if (FAILED(hr) || !*configuration || !json->IsObject()) {
      *configuration = nullptr;
      json->SetNull();
      return E_FAIL;
    }
  }
  if (knownExtensionTypes.empty()) {
    if (!openAdmin()) return E_FAIL;
    LoadExtensionTypes(admin.get());
    return S_OK;
  }
  ComPtr<IEnumBSTR> names;
  hr = (*configuration)->get_ExtensionNames(names.GetAddressOf());
  if (FAILED(hr)) return hr;
  if (!names) return E_FAIL;
  names->Reset();
  // The known types are loaded anew when the service has an extension not among them. One load
  // brings in the whole list, so the loop stops there; a name that is still unknown is no error
  // here, and GetExtensionNames leaves it out.
  for (BString extension; names->Next(extension.Out()) == S_OK; extension = BString()) {
    if (knownExtensionTypes.count(extension.str())) continue;
    if (!openAdmin()) return E_FAIL;
    LoadExtensionTypes(admin.get());
    break;
  }
  return S_OK;
}

HRESULT DynamicServiceCache::FetchServiceConfigurationFromFile(const std::wstring& folder, const String& path,
                                                               ComPtr<IServerObjectConfiguration>* configuration,
                                                               rapidjson::Document* json) {
  static const wchar_t kMethod[] = L"DynamicServiceCache::FetchServiceConfigurationFromFile";
  if (!FileExists(path)) return S_OK;
  std::string text;
  if (!ReadFile(path, &text)) {
    logger.LogMessageFormat(1, kMethod, kCode, L"Service Configuration file %s is corrupted or inaccessible.",
                            path.c_str());
    return E_FAIL;
  }
  if (!QzParseJSONDocument<kJsonFlags>(text, json).Ok() || !json->IsObject()) {
    logger.LogMessageFormat(1, kMethod, kCode, L"Could not parse service configuration file %s. ", path.c_str());
    json->SetNull();
    return E_FAIL;
  }
  ComPtr<IServiceConfigurationConverter> converter =
      CreateAs<IServiceConfigurationConverter>(CLSID_ConfigurationConverter);
  ComPtr<IServerObjectConfiguration> converted;
  // A file that parses but cannot be converted counts as no configuration. The JSON is cleared
  // along with it, so the JSON of the file is never paired with a configuration from the admin
  // object.
  if (!converter ||
      FAILED(converter->ToConfiguration(BString(ole::FromUtf8(text).c_str()), BString(folder.c_str()),
                                        converted.GetAddressOf())) ||
      !converted) {
    logger.LogMessageFormat(1, kMethod, kCode, L"Could not convert service configuration JSON %s. ", path.c_str());
    json->SetNull();
    return S_OK;
  }
  *configuration = converted;
  return S_OK;
}

// A service that is not found gives S_OK with the configuration still null, and a failed
// conversion gives E_FAIL; FetchServiceConfiguration treats both as failure. The configuration is
// handed out last, when its JSON has been parsed.
HRESULT DynamicServiceCache::FetchConfigurationFromAdmin(IServerObjectAdmin* admin, const std::wstring& folder,
                                                         const wchar_t* name,
                                                         ComPtr<IServerObjectConfiguration>* configuration,
                                                         rapidjson::Document* json) {
  static const wchar_t kMethod[] = L"DynamicServiceCache::FetchServiceConfiguration";
  if (!admin) return S_OK;
  std::wstring lookup(name ? name : L"");
  // The admin object is asked by name without suffix, the type being a separate argument:
  // "roads/Main.MapServer" is looked up as "roads/Main".
  if (size_t dot = lookup.find(L'.'); dot != std::wstring::npos) lookup.resize(dot);
  ComPtr<IServerObjectAdmin2> second;
  admin->QueryInterface(IID_IServerObjectAdmin2, second.OutVoid());
  ComPtr<IServerObjectConfiguration> found;
  if (!second ||
      second->GetConfiguration(BString(lookup.c_str()), BString(L"MapServer"), found.GetAddressOf()) != S_OK ||
      !found) {
    logger.LogMessageFormat(1, kMethod, kCode, L"Could not fetch service configuration for the service %s", name);
    return S_OK;
  }
  ComPtr<IServiceConfigurationConverter> converter =
      CreateAs<IServiceConfigurationConverter>(CLSID_ConfigurationConverter);
  BString text;
  if (!converter || FAILED(converter->ToJSON(found.get(), BString(folder.c_str()), text.Out())) ||
      !QzParseJSONDocument<kJsonFlags>(text.ToUtf8(), json).Ok() || !json->IsObject()) {
    logger.LogMessageFormat(1, kMethod, kCode, L"Could not convert service configuration to JSON for the service %s",
                            name);
    json->SetNull();
    return E_FAIL;
  }
  *configuration = found;
  return S_OK;
}

// Fills the map from type name to description. The first failure ends the loop and keeps what was
// read so far, and entries from an earlier load are overwritten but not removed.
void DynamicServiceCache::LoadExtensionTypes(IServerObjectAdmin* admin) {
  ComPtr<IEnumServerObjectExtensionType> types;
  if (!admin || FAILED(admin->GetExtensionTypes(BString(L"MapServer"), types.GetAddressOf())) || !types) return;
  if (FAILED(types->Reset())) return;
  for (;;) {
    ComPtr<IServerObjectExtensionType> type;
    if (types->Next(type.GetAddressOf()) != S_OK || !type) return;
    BString typeName, text;
    if (FAILED(type->get_Name(typeName.Out())) || FAILED(type->get_Description(text.Out()))) return;
    knownExtensionTypes[typeName.str()] = text.str();
  }
}

// Yields the path of the map file, or an empty one on failure. A "filePath" in the configuration
// is used as it stands and marked to be kept; otherwise a file is generated from the feature
// service description, and its holder deletes it later. Whether the configured file exists is
// tested only in CreateDynamicMapService.
String DynamicServiceCache::GetOrCreateMSD(const wchar_t* name, bool* keepMsd,
                                           ComPtr<IServerObjectConfiguration>* configuration) {
  static const wchar_t kMethod[] = L"DynamicServiceCache::GetOrCreateMSD";
  *keepMsd = false;
  const String servicePath = ServicePath(name, false);
  rapidjson::Document json;
  // The service path is tested first: it is empty for a null or malformed name, so the code after
  // this block can use the name without a check.
  if (servicePath.IsEmpty() || FAILED(FetchServiceConfiguration(name, configuration, &json)) || !*configuration ||
      !json.IsObject()) {
    logger.LogMessageFormat(1, kMethod, kCode, L"Could not fetch Service JSON for the service %s", name ? name : L"");
    return String();
  }
  const rapidjson::Value* properties = Member(json, "properties");
  if (!properties || !properties->IsObject()) {
    logger.LogMessageFormat(1, kMethod, kCode, L"Could not find 'properties' in JSON for the service %s", name);
    return String();
  }
  // A "filePath" that is not text is treated as absent, and the description is tried instead. An
  // empty text is an error and does not fall through.
  if (const rapidjson::Value* filePath = Member(*properties, "filePath"); filePath && filePath->IsString()) {
    const std::wstring path = ole::FromUtf8(std::string(filePath->GetString(), filePath->GetStringLength()));
    if (path.empty()) {
      logger.LogMessageFormat(1, kMethod, kCode, L"'filePath' property for service %s is empty", name);
      return String();
    }
    *keepMsd = true;
    return path.rfind(L"${", 0) == 0 ? ExpandVariablePath(path) : String(path);
  }
  const rapidjson::Value* text = Member(*properties, "featureServiceDescription");
  if (!text || !text->IsString() || text->GetStringLength() == 0) {
    logger.LogMessageFormat(
        1, kMethod, kCode,
        L"feature service description JSON for service %s is corrupted or inaccessible. Cannot create MSD.", name);
    return String();
  }
  rapidjson::Document description;
  if (!ParseDescription(std::string(text->GetString(), text->GetStringLength()), &description)) {
    logger.LogMessageFormat(
        1, kMethod, kCode,
        L"JSON parser could not parse feature service description for service %s. Cannot create MSD.", name);
    return String();
  }
  // This comes before the test for the file. The generated name is the same each time for a
  // service within this process, and a holder deletes its file when it is destroyed, so one
  // destroyed later would take the new file with it.
  cache_->PurgePending();
  ServicePath(name, true);
  const String generated = GeneratedMsdPath(servicePath);
  // A file that this process has already generated for the service is used again without a new
  // conversion.
  if (FileExists(generated)) return generated;

  std::wstring shortName(name);
  const std::wstring suffix = L".MapServer";
  if (shortName.size() >= suffix.size() && shortName.compare(shortName.size() - suffix.size(), suffix.size(), suffix) == 0)
    shortName.resize(shortName.size() - suffix.size());
  // The folder is cut as well, so "roads/Main.MapServer" leaves "Main" as the name for the
  // definition.
  if (size_t slash = shortName.rfind(L'/'); slash != std::wstring::npos) shortName.erase(0, slash + 1);
  const std::string definition = BuildServiceDefinitionJSON(shortName, description);
  if (definition.empty()) {
    logger.LogMessageFormat(1, kMethod, kCode,
                            L"Could not create service definition for service %s. Cannot create MSD.", name);
    return String();
  }
  ComPtr<IServiceDefinitionConverter2> generator = CreateAs<IServiceDefinitionConverter2>(CLSID_SDGenerator);
  ComPtr<IPropertySet> options = CreateAs<IPropertySet>(CLSID_PropertySet);
  // Only S_OK from the converter counts; another success code is handled like a failure, and the
  // file is not used.
  if (generator && options &&
      SUCCEEDED(options->SetProperty(BString(L"EXPORTFIELDDEFINITIONS"), Variant(L"TRUE"))) &&
      SUCCEEDED(options->SetProperty(BString(L"SPATIALSTORAGETYPE"), Variant(static_cast<LONG>(2)))) &&
      generator->ConvertToMapServiceDefinition(BString(ole::FromUtf8(definition).c_str()), 1,
                                               BString(generated.c_str()), options.get()) == S_OK)
    return generated;
  logger.LogMessageFormat(1, kMethod, kCode, L"SDGenerator cannot create MSD for service %s.", name);
  // A failed conversion can leave a partial file. It must go, because the test for an existing
  // file above would accept it on the next call.
  if (FileExists(generated)) {
    logger.LogMessageFormat(3, kMethod, kCode, L"Attempting to delete corrupt MSD file %s", generated.c_str());
    const int error = DeleteFile(generated);
    if (error != 0 && error != ENOENT)
      logger.LogMessageFormat(1, kMethod, kCode, L"Could not delete corrupt MSD file %s.", generated.c_str());
  }
  return String();
}

// Changes the description in place until it reads as a started map service, then writes it out. An
// empty result means that the description was no object. An existing service name is kept, and
// shortName only fills in for a missing one.
std::string BuildServiceDefinitionJSON(const std::wstring& shortName, rapidjson::Document& description) {
  if (!description.IsObject()) return std::string();
  auto& a = description.GetAllocator();
  if (!Member(description, "adminServiceInfo") || !description["adminServiceInfo"].IsObject()) {
    description.RemoveMember("adminServiceInfo");
    description.AddMember("adminServiceInfo", rapidjson::Value(rapidjson::kObjectType), a);
  }
  // This reference is used only up to the status below. The SetText calls on the description
  // itself may move its members, after which it would no longer be valid.
  rapidjson::Value& info = description["adminServiceInfo"];
  const rapidjson::Value* oldName = Member(info, "name");
  // The name is copied out first, as SetText removes the member that oldName points to.
  const std::string name = oldName && oldName->IsString() ? std::string(oldName->GetString(), oldName->GetStringLength())
                                                          : ole::ToUtf8(shortName);
  SetText(info, "name", name, description);
  SetText(info, "type", "MapServer", description);
  SetText(info, "status", "Started", description);
  SetText(description, "type", "MapServer", description);
  const rapidjson::Value* caps = Member(description, "capabilities");
  std::string capabilities = caps && caps->IsString() ? caps->GetString() : "";
  // "Map" is searched for as a plain part of the text. "Query" becomes "Query,Map", an empty list
  // becomes "Map", and a list that already contains it is unchanged.
  if (capabilities.find("Map") == std::string::npos) capabilities += capabilities.empty() ? "Map" : ",Map";
  SetText(description, "capabilities", capabilities, description);
  // Looked up only now, after the last change to the description's own members, so the pointer
  // holds for the whole loop. The changes in the loop touch members further down.
  if (rapidjson::Value* layers = description.HasMember("layers") ? &description["layers"] : nullptr;
      layers && layers->IsArray()) {
    ComPtr<IJSONConverterGeometry> converter = CreateAs<IJSONConverterGeometry>(formix::CLSID_GeometryJSONConverter);
    for (auto& layer : layers->GetArray()) {
      if (!layer.IsObject()) continue;
      if (layer.HasMember("adminLayerInfo") && layer["adminLayerInfo"].IsObject()) {
        rapidjson::Value& admin = layer["adminLayerInfo"];
        const rapidjson::Value* table = Member(admin, "tableName");
        if (table && table->IsString() && table->GetStringLength() != 0)
          SetText(admin, "tableName", BracketTableName(table->GetString()), description);
      }
      FillGeometryFieldSrid(layer, description, converter.get());
    }
  }
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  description.Accept(writer);
  return buffer.GetString();
}

// Opens the MSD, takes its first map and builds an instance with an engine around it, wrapped in a
// holder that the caller owns. Each failure returns null, and from the point where the instance
// exists each one deletes it first, as no holder owns it yet.
DynamicServiceCache::DMapsServiceHolder* DynamicServiceCache::CreateDynamicMapService(
    const wchar_t* name, const String& msdPath, bool keepMsd, IServerObjectConfiguration* configuration) {
  static const wchar_t kMethod[] = L"DynamicServiceCache::CreateDynamicMapService";
  if (!FileExists(msdPath)) {
    logger.LogMessage(2, kMethod, -1, L"Could not open MSD");
    return nullptr;
  }
  // The host instance is needed further down, for installing the fonts and for placing the output
  // folder.
  if (!hostInstance) {
    logger.LogMessage(1, kMethod, -1, L"Dynamic Mapping host Service is not initialized. Fatal.");
    return nullptr;
  }
  // The three scopes stand before the document is opened and last until the function returns, so
  // the opening, the map and the property loading all run under them.
  WorkspaceFactorySwitchScope switched(true, switchFactory.get());
  FactoryControlScope pvqControl(pvqFactoryControl.get());
  FactoryControlScope secondControl(secondFactoryControl.get());
  ComPtr<IProjectDocument> document = CreateProjectDocument();
  if (!document || FAILED(document->Open(BString(msdPath.c_str()), 0))) return nullptr;
  OsmirexConverter::InstallTempFonts(hostInstance, document.get(), logger);
  ComPtr<IEnumCIMItems> maps;
  if (FAILED(document->GetItems(ovraProjectItemMap, &maps)) || !maps) return nullptr;
  maps->Reset();
  ComPtr<IUnknown> item;
  ComPtr<ICIMMapDefinition> definition;
  ComPtr<ICIMRepository> repository = document.As<ICIMRepository>();
  ComPtr<IMEMap> map;
  // Only the first map of the document is taken; further ones are not looked at.
  if (maps->Next(&item) != S_OK || !item || FAILED(definition.QueryFrom(item)) ||
      FAILED(CreateMEMap(definition.get(), repository.get(), &map)) || !map) {
    logger.LogMessageFormat(3, kMethod, kCode, L"Could not find valid map in map document for service %s.", name);
    return nullptr;
  }
  ComPtr<IPropertySet> properties;
  if (!configuration || FAILED(configuration->get_Properties(properties.GetAddressOf()))) properties = nullptr;
  auto* instance = new ServiceInstance();
  instance->serviceProperties = CreateAs<IPropertySet>(CLSID_PropertySet);
  std::wstring shortName(name);
  // The folder stays in this name: "roads/Main.MapServer" gives "roads/Main", which
  // PlaceOutputDirectories turns into nested folders.
  if (size_t at = shortName.find(L".MapServer"); at != std::wstring::npos) shortName.resize(at);
  instance->serviceName = String(shortName);
  MapServiceLoader loader(logger, owner, instance);
  if (!properties || !instance->serviceProperties ||
      FAILED(loader.LoadInstanceProperties(properties.get(), instance->serviceProperties.get()))) {
    logger.LogMessageFormat(3, kMethod, kCode, L"LoadInstanceProperties failed for service %s.", name);
    delete instance;
    return nullptr;
  }
  ConfigurationParameters parameters;
  parameters.maxDomainCodeCount = instance->MaxDomainCodeCount;
  parameters.maxRecordCount = instance->MaxRecordCount;
  parameters.ensureUniqueRelationshipIds =
      ReadTextFlag(properties.get(), L"ensureUniqueRelationshipIds") ? VARIANT_TRUE : VARIANT_FALSE;
  parameters.useGdbRelationshipIds = ReadTextFlag(properties.get(), L"useGdbRelationshipIds") ? VARIANT_TRUE : VARIANT_FALSE;
  // This changes the output entries of the properties themselves, so it has to come before they
  // are passed to the second loading step and stored in the holder.
  if (std::wstring problem; !PlaceOutputDirectories(properties.get(), shortName, hostInstance, &problem)) {
    logger.LogMessageFormat(1, kMethod, kCode, L"Service %s is refused. %s", name, problem.c_str());
    delete instance;
    return nullptr;
  }
  auto engine = std::make_shared<DynamicMapService>(map, parameters, repository, instance->StandardizedQueries);
  engine->SetPhysicalOutputDirectory(instance->physicalOutputDirectory);
  engine->SetVirtualOutputDirectory(instance->virtualOutputDirectory);
  BString mapName;
  map->get_Name(mapName.Out());
  instance->mapName = String(mapName.c_str());
  instance->defaultMapName = instance->mapName;
  instance->documentPath = msdPath;
  // The local engine pointer is empty after the move; later steps reach the engine through the
  // instance.
  instance->engine = std::move(engine);
  LoadDocumentInfo(document.get(), instance);
  if (FAILED(loader.LoadOtherPropertiesAfterInstanceCreation(properties.get(), instance->serviceProperties.get()))) {
    delete instance;
    return nullptr;
  }
  CheckDatesInUnknownTimezone(instance, kMethod, logger);
  CheckPreferredTimezone(instance, kMethod, logger);
  auto* holder = new DMapsServiceHolder();
  holder->msdPath = msdPath;
  holder->instance = instance;
  // The holder stores the address of the cache's logger and writes to it when destroyed, so it
  // must not outlive the cache.
  holder->logger = &logger;
  // The first interval starts at creation: GetService does not look at the files until more than
  // 15 seconds have passed.
  holder->timeStamp = Now();
  holder->configuration = properties;
  holder->serverConfiguration = configuration;
  holder->keepMsd = keepMsd;
  return holder;
}

// Says whether an entry can be used further, and through regenerate how much GetService has to
// drop if not. Generated files are compared with the original MSD in the service folder,
// configured ones with the time of the previous check.
bool DynamicServiceCache::IsServiceFresh(const wchar_t* name, const DMapsServiceHolder* holder, int64_t checkedAt,
                                         bool* regenerate) {
  static const wchar_t kMethod[] = L"DynamicServiceCache::IsServiceFresh";
  *regenerate = false;
  if (!holder->keepMsd) {
    const int64_t source = FileTime(WithExtension(ServicePath(name, false), L"MapServer.msd"));
    if (source == 0) {
      *regenerate = true;
      logger.LogMessageFormat(
          3, kMethod, kCode,
          L"Original MSD for service %s does not exist. Service cache entry will be regenerated.", name);
      return false;
    }
    const int64_t generated = FileTime(holder->msdPath);
    // Equal times count as fresh, as file times are in whole seconds. Regenerate stays false, so
    // just this entry is erased; its holder deletes the outdated file, and the creation that
    // follows makes another.
    if (generated == 0 || generated < source) {
      logger.LogMessageFormat(3, kMethod, kCode,
                              L"Temp MSD for service %s is older than original MSD. Reported stale service cache entry.",
                              name);
      return false;
    }
    return true;
  }
  if (!FileExists(holder->msdPath)) {
    *regenerate = true;
    logger.LogMessageFormat(3, kMethod, kCode,
                            L"Original MSD for service %s does not exist. Reported stale service cache.", name);
    return false;
  }
  // The file can vanish between the test above and this one, so a time of 0 is handled as missing.
  const int64_t time = FileTime(holder->msdPath);
  if (time == 0) {
    *regenerate = true;
    logger.LogMessageFormat(3, kMethod, kCode,
                            L"MSD for service %s does not exist. Service cache entry will be regenerated.", name);
    return false;
  }
  // A change since the previous check makes the entry stale: last checked at 1000 and modified at
  // 1010 it is dropped, while modified at 1000 or earlier it is kept.
  if (checkedAt < time) {
    *regenerate = true;
    logger.LogMessageFormat(3, kMethod, kCode,
                            L"MSD for service %s is older than JSON. Service cache entry will be regenerated.", name);
    return false;
  }
  return true;
}

// Attaches an object to the service that GetService last made current, under a key that
// ServiceObject can look up. Another service name is ignored without an error. An object already
// under the key is replaced, and the rest go when the holder is destroyed.
void DynamicServiceCache::SetServiceObject(const wchar_t* serviceName, const wchar_t* key, IUnknown* object) {
  if (!serviceName || !*serviceName || !key || !*key || currentServiceName.str() != serviceName || !currentHolder)
    return;
  currentHolder->objects[key] = ComPtr<IUnknown>(object);
}

// Works only for the current service. The result maps the description of each enabled, known
// extension to its properties, and under "ExtensionNames" holds a second set that maps extension
// names to those descriptions. A property that cannot be set makes the whole result null.
ComPtr<IPropertySet> DynamicServiceCache::GetExtensionNames(const wchar_t* serviceName) {
  if (!serviceName || !*serviceName || currentServiceName.str() != serviceName || !currentHolder ||
      !currentHolder->serverConfiguration)
    return nullptr;
  ComPtr<IPropertySet> result = CreateAs<IPropertySet>(CLSID_PropertySet);
  ComPtr<IPropertySet> names = CreateAs<IPropertySet>(CLSID_PropertySet);
  ComPtr<IEnumBSTR> list;
  IServerObjectConfiguration* configuration = currentHolder->serverConfiguration.get();
  if (!result || !names || FAILED(configuration->get_ExtensionNames(list.GetAddressOf())) || !list) return nullptr;
  ComPtr<IServerObjectConfiguration2> flags = currentHolder->serverConfiguration.As<IServerObjectConfiguration2>();
  list->Reset();
  for (BString extension; list->Next(extension.Out()) == S_OK; extension = BString()) {
    ComPtr<IPropertySet> properties;
    VARIANT_BOOL enabled = VARIANT_FALSE;
    // An extension whose properties or enabled flag cannot be read is left out like a disabled
    // one. If the configuration lacks the second interface, flags is null and all are left out, so
    // the result holds only an empty "ExtensionNames".
    if (FAILED(configuration->get_ExtensionProperties(extension, properties.GetAddressOf())) || !properties ||
        !flags || FAILED(flags->get_ExtensionEnabled(extension, &enabled)) || enabled == VARIANT_FALSE)
      continue;
    auto known = knownExtensionTypes.find(extension.str());
    if (known == knownExtensionTypes.end()) continue;
    const Variant value(static_cast<IUnknown*>(properties.get()));
    if (FAILED(result->SetProperty(BString(known->second.c_str()), value)) ||
        FAILED(names->SetProperty(extension, Variant(known->second))))
      return nullptr;
  }
  if (FAILED(result->SetProperty(BString(L"ExtensionNames"), Variant(static_cast<IUnknown*>(names.get())))))
    return nullptr;
  return result;
}

// Looks with find, so asking for an unknown key adds nothing to the map. The pointer is the
// holder's own and lasts only as long as the holder keeps the object.
IUnknown* DynamicServiceCache::ServiceObject(const wchar_t* key) const {
  if (!key || !*key || !currentHolder) return nullptr;
  auto it = currentHolder->objects.find(key);
  return it == currentHolder->objects.end() ? nullptr : it->second.get();
}

}  // namespace ovra
