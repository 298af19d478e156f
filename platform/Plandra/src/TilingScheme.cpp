// Reading and writing the tiling scheme files of a cache.
#include "Plandra/TilingScheme.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlschemas.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <Qzbase/JSONParse.h>
#include <Qzbase/XmlTextEscape.h>

namespace plandra {
namespace {

// Converts a TilingScheme to and from conf.xml and JSON text, and a CacheExtent to and from XML.
// Writers check the values first, build the whole text in memory and hand it to
// WriteFileAtomically, except for an extent made with createNew. Readers load a size-capped file,
// parse it into a local object and assign the caller's object only as the last step, so a failed
// read leaves that object untouched. ValidateTilingScheme runs before writing and after reading in
// both scheme formats, so the same rules bind both directions. Failures come back as an HRESULT
// plus a text in the optional why.
std::wstring Wide(const std::string& text) { return ole::FromUtf8(text); }
std::string Narrow(const std::wstring& text) { return ole::ToUtf8(text); }

// Lets a failing path set the message and return the code in one statement. A null why is allowed
// and just drops the text.
HRESULT Fail(std::wstring* why, const std::wstring& text, HRESULT hr = E_INVALIDARG) {
  if (why) *why = text;
  return hr;
}

// std::to_chars without a precision gives the shortest text that reads back as the same double,
// and it ignores the locale, so the decimal sign is a point. 0.1 becomes "0.1" and 1000000 becomes
// "1e+06", which ParseDouble accepts.
std::string Number(double value) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

bool ParseDouble(const std::string& text, double* value) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  while (begin < end && (*begin == ' ' || *begin == '\n' || *begin == '\t' || *begin == '\r')) ++begin;
  while (end > begin && (end[-1] == ' ' || end[-1] == '\n' || end[-1] == '\t' || end[-1] == '\r')) --end;
  // The whole trimmed text must be consumed: "12 px" stops early and fails, and empty text, which
  // is what Text gives for an absent element, fails too. from_chars also understands "inf" and
  // "nan", hence the isfinite test.
  auto result = std::from_chars(begin, end, *value);
  return result.ec == std::errc() && result.ptr == end && std::isfinite(*value);
}

// Goes through double, which holds every 32-bit integer exactly, so the range test comes before
// the cast and no overflow can happen. "96.0" gives 96, while "96.5" and "2147483648" are refused
// and leave *value alone.
bool ParseLong(const std::string& text, LONG* value) {
  double d = 0;
  if (!ParseDouble(text, &d) || d != std::floor(d) || d < -2147483648.0 || d > 2147483647.0) return false;
  *value = static_cast<LONG>(d);
  return true;
}

// Returns null for an unknown code, and ValidateTilingScheme uses that as its test. The writers
// use the result unchecked, so they depend on that validation.
const char* StorageText(LONG code) {
  switch (code) {
    case 0: return "compact";
    case 1: return "exploded";
    case 2: return "compactV2";
    default: return nullptr;
  }
}

bool StorageCode(const std::string& text, LONG* code) {
  // Searches StorageText backwards, so the names exist once in this file. The bound must cover
  // exactly the codes StorageText knows, because comparing with a null name is not allowed.
  for (LONG c = 0; c <= 2; ++c)
    if (text == StorageText(c)) return *code = c, true;
  return false;
}

// An empty wkt and a wkid of 0 both mean "not set" and are left out; ReadSpatialReference restores
// the same two values when the elements are absent. WKT has to precede WKID, since the schema
// declares them as a sequence.
std::string SpatialReferenceXML(const std::wstring& wkt, LONG wkid, const char* indent) {
  std::string out = std::string(indent) + "<SpatialReference>";
  if (!wkt.empty()) out += "<WKT>" + QzXmlEscapeText(Narrow(wkt)) + "</WKT>";
  if (wkid != 0) out += "<WKID>" + std::to_string(wkid) + "</WKID>";
  return out + "</SpatialReference>\n";
}

struct DocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;

// Serves as the libxml2 validation callback, where context is the reason string, and is also
// called directly after a failed parse. One mistake can set off several reports, so the non-empty
// string blocks the later ones. libxml2 ends messages with a newline, which is removed before the
// line number is added.
void KeepFirstError(void* context, xmlError* error) {
  auto* why = static_cast<std::wstring*>(context);
  if (why->empty() && error && error->message) {
    std::string text = error->message;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    *why = Wide(text) + L" (line " + std::to_wstring(error->line) + L")";
  }
}

// Parses outside XML: no network, no entities, no DTD; checked against our schema.
HRESULT ParseChecked(const std::string& bytes, const char* rootName, Doc* out, std::wstring* why) {
  std::wstring reason;
  xmlParserCtxtPtr parser = xmlNewParserCtxt();
  if (!parser) return Fail(why, L"out of memory", E_OUTOFMEMORY);
  // The two quiet flags keep libxml2 from printing to stderr; the error is still recorded in the
  // parser context. The cast to int relies on the callers having capped the size of the input.
  Doc doc(xmlCtxtReadMemory(parser, bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                            XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  // Has to run before the context is freed, because the error record belongs to it. The document
  // itself is independent of the context and lives on in doc.
  if (!doc) KeepFirstError(&reason, xmlCtxtGetLastError(parser));
  xmlFreeParserCtxt(parser);
  if (!doc) return Fail(why, L"not well-formed XML: " + reason);
  if (doc->intSubset || doc->extSubset) return Fail(why, L"a document type declaration is not accepted");
  xmlNode* root = xmlDocGetRootElement(doc.get());
  // The schema declares both CacheInfo and EnvelopeN as possible roots, so validation alone would
  // let an extent file pass where a tiling scheme is expected.
  if (!root || std::strcmp(reinterpret_cast<const char*>(root->name), rootName) != 0)
    return Fail(why, L"the root element is not " + Wide(rootName));

  const char* schemaText = ConfXMLSchemaText();
  xmlSchemaParserCtxtPtr schemaParser = xmlSchemaNewMemParserCtxt(schemaText, static_cast<int>(std::strlen(schemaText)));
  xmlSchemaPtr schema = schemaParser ? xmlSchemaParse(schemaParser) : nullptr;
  if (schemaParser) xmlSchemaFreeParserCtxt(schemaParser);
  if (!schema) return Fail(why, L"the schema cannot be loaded", E_FAIL);
  xmlSchemaValidCtxtPtr validator = xmlSchemaNewValidCtxt(schema);
  // Only 0 means valid; libxml2 returns a positive code for an invalid document and -1 for an
  // internal error. Starting at -1 makes a validator that could not be created count as a failure.
  int valid = -1;
  if (validator) {
    xmlSchemaSetValidStructuredErrors(validator, KeepFirstError, &reason);
    valid = xmlSchemaValidateDoc(validator, doc.get());
    // The validator refers to the schema, so it is freed first.
    xmlSchemaFreeValidCtxt(validator);
  }
  xmlSchemaFree(schema);
  if (valid != 0) return Fail(why, L"not a valid document: " + reason);
  *out = std::move(doc);
  return S_OK;
}

// Returns the first direct child element with that name, skipping text and comment nodes. A null
// parent gives null, so lookups can be chained without checks: a missing TileOrigin makes
// Child(origin, "X") null, Text empty and ParseDouble false.
xmlNode* Child(xmlNode* parent, const char* name) {
  for (xmlNode* n = parent ? parent->children : nullptr; n; n = n->next)
    if (n->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(n->name), name) == 0) return n;
  return nullptr;
}

std::string Text(xmlNode* node) {
  if (!node) return std::string();
  // xmlNodeGetContent returns a fresh copy that the caller owns, so it is copied into the string
  // and released with xmlFree.
  xmlChar* content = xmlNodeGetContent(node);
  std::string text = content ? reinterpret_cast<const char*>(content) : "";
  xmlFree(content);
  return text;
}

void ReadSpatialReference(xmlNode* node, std::wstring* wkt, LONG* wkid) {
  wkt->clear();
  *wkid = 0;
  if (!node) return;
  if (xmlNode* w = Child(node, "WKT")) *wkt = Wide(Text(w));
  if (xmlNode* id = Child(node, "WKID")) ParseLong(Text(id), wkid);
}

}  // namespace

bool IsCacheFormat(const std::wstring& format) {
  for (const wchar_t* known : {L"PNG", L"PNG8", L"PNG24", L"PNG32", L"JPEG", L"MIXED"})
    if (format == known) return true;
  return false;
}

// The order of the checks matters in the level loop: each level is known to be finite and positive
// before it is compared with its neighbour. Every rule stops at the first failure, so why names
// one problem only.
HRESULT ValidateTilingScheme(const TilingScheme& s, std::wstring* why) {
  if (s.levels.empty()) return Fail(why, L"the tiling scheme has no levels");
  if (s.tileCols < 1 || s.tileRows < 1) return Fail(why, L"tile sizes must be at least 1 pixel");
  if (s.dpi < 1) return Fail(why, L"the dpi must be at least 1");
  if (!std::isfinite(s.originX) || !std::isfinite(s.originY)) return Fail(why, L"the tile origin is not a number");
  for (size_t i = 0; i < s.levels.size(); ++i) {
    const CacheLevel& level = s.levels[i];
    // Written as a negated comparison so that NaN, for which every comparison is false, is refused
    // as well.
    if (!(level.resolution > 0) || !std::isfinite(level.resolution) || !std::isfinite(level.scale))
      return Fail(why, L"level " + std::to_wstring(level.levelId) + L" has no positive resolution");
    // Levels run from coarse to fine. Resolutions 100, 50, 25 with ids 0, 2, 5 pass, since ids may
    // have gaps; 100, 50, 50 fails at the third level, and so do ids 0, 2, 2.
    if (i > 0 && !(level.resolution < s.levels[i - 1].resolution))
      return Fail(why, L"resolutions must decrease from level to level (level " + std::to_wstring(level.levelId) + L")");
    if (i > 0 && level.levelId <= s.levels[i - 1].levelId)
      return Fail(why, L"level ids must increase (level " + std::to_wstring(level.levelId) + L")");
  }
  if (!IsCacheFormat(s.format)) return Fail(why, L"unknown tile format '" + s.format + L"'");
  if (s.quality < 0 || s.quality > 100) return Fail(why, L"compression quality outside 0-100");
  if (!StorageText(s.storageFormat)) return Fail(why, L"unknown storage format");
  // Code 1 is "exploded", for which the packet size is not checked. It is still written out, and
  // both readers still require it to be present as an integer.
  if (s.storageFormat != 1 && (s.packetSize < 1 || s.packetSize > 4096)) return Fail(why, L"packet size outside 1-4096");
  return S_OK;
}

HRESULT ReadSmallFile(const std::wstring& path, size_t cap, std::string* bytes, std::wstring* why) {
  int fd = open(Narrow(path).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0 && errno == ELOOP) fd = open(Narrow(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(why, L"cannot open " + path, E_FAIL);
  struct stat st {};
  // Checks the opened descriptor rather than the path, so the type and size belong to the very
  // file that is read below.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return Fail(why, path + L" is not a regular file", E_FAIL);
  }
  // The limit is tested before the buffer is allocated. A file of exactly cap bytes is accepted.
  if (static_cast<size_t>(st.st_size) > cap) {
    close(fd);
    return Fail(why, path + L" is larger than " + std::to_wstring(cap) + L" bytes", E_FAIL);
  }
  std::string data(static_cast<size_t>(st.st_size), '\0');
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = read(fd, data.data() + done, data.size() - done);
    // A signal can interrupt read before any byte arrives; that is no error, so the call is
    // repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  // If the file shrank after fstat, read returns 0 early and done stays short, which is reported
  // as a failure instead of returning a tail of zero bytes.
  if (done != data.size()) return Fail(why, L"cannot read " + path, E_FAIL);
  *bytes = std::move(data);
  return S_OK;
}

HRESULT WriteFileAtomically(const std::wstring& path, const std::string& bytes, std::wstring* why) {
  std::string target = Narrow(path);
  // The temporary file lies in the target's directory because rename cannot cross file systems.
  // mkstemp replaces the six X in place, so temp afterwards holds the real name used by rename and
  // unlink.
  std::string temp = target + ".tmpXXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) return Fail(why, L"cannot create a file beside " + path, E_FAIL);
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // mkstemp creates the file readable by its owner only, so the mode is widened to 0644. fsync
  // comes before the rename so that the new name does not appear on disk ahead of its contents.
  bool ok = done == bytes.size() && fchmod(fd, 0644) == 0 && fsync(fd) == 0;
  // close stands on the left so that it runs even when ok is already false; the other way round,
  // the descriptor would leak. Its result counts because it can report a late write error.
  ok = (close(fd) == 0) && ok;
  // rename replaces the target in one step, so readers see the old file or the new one in full. On
  // failure the old target stays as it was and the temporary file is removed.
  if (!ok || rename(temp.c_str(), target.c_str()) != 0) {
    unlink(temp.c_str());
    return Fail(why, L"cannot write " + path, E_FAIL);
  }
  return S_OK;
}

HRESULT WriteConfXML(const std::wstring& path, const TilingScheme& s, std::wstring* why) {
  // Besides refusing bad schemes, this makes the text below well formed: the format is one of the
  // known names and needs no escaping, and StorageText cannot be null.
  HRESULT hr = ValidateTilingScheme(s, why);
  if (FAILED(hr)) return hr;
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CacheInfo version=\"1\">\n  <TileCacheInfo>\n";
  xml += SpatialReferenceXML(s.wkt, s.wkid, "    ");
  xml += "    <TileOrigin><X>" + Number(s.originX) + "</X><Y>" + Number(s.originY) + "</Y></TileOrigin>\n";
  xml += "    <TileCols>" + std::to_string(s.tileCols) + "</TileCols>\n";
  xml += "    <TileRows>" + std::to_string(s.tileRows) + "</TileRows>\n";
  xml += "    <DPI>" + std::to_string(s.dpi) + "</DPI>\n    <LODInfos>\n";
  for (const CacheLevel& level : s.levels)
    xml += "      <LODInfo><LevelID>" + std::to_string(level.levelId) + "</LevelID><Scale>" + Number(level.scale) +
           "</Scale><Resolution>" + Number(level.resolution) + "</Resolution></LODInfo>\n";
  xml += "    </LODInfos>\n  </TileCacheInfo>\n  <TileImageInfo><CacheTileFormat>" + Narrow(s.format) +
         "</CacheTileFormat><CompressionQuality>" + std::to_string(s.quality) + "</CompressionQuality></TileImageInfo>\n";
  xml += std::string("  <CacheStorageInfo><StorageFormat>") + StorageText(s.storageFormat) + "</StorageFormat><PacketSize>" +
         std::to_string(s.packetSize) + "</PacketSize></CacheStorageInfo>\n</CacheInfo>\n";
  return WriteFileAtomically(path, xml, why);
}

HRESULT ReadConfXML(const std::wstring& path, TilingScheme* scheme, std::wstring* why) {
  if (!scheme) return E_POINTER;
  std::string bytes;
  std::wstring reason;
  HRESULT hr = ReadSmallFile(path, kMaxCacheConfigBytes, &bytes, &reason);
  if (FAILED(hr)) return Fail(why, reason, hr);
  Doc doc;
  if (FAILED(hr = ParseChecked(bytes, "CacheInfo", &doc, &reason))) return Fail(why, path + L": " + reason, hr);
  xmlNode* root = xmlDocGetRootElement(doc.get());
  xmlNode* tiling = Child(root, "TileCacheInfo");
  TilingScheme s;
  ReadSpatialReference(Child(tiling, "SpatialReference"), &s.wkt, &s.wkid);
  xmlNode* origin = Child(tiling, "TileOrigin");
  bool ok = ParseDouble(Text(Child(origin, "X")), &s.originX) && ParseDouble(Text(Child(origin, "Y")), &s.originY) &&
            ParseLong(Text(Child(tiling, "TileCols")), &s.tileCols) &&
            ParseLong(Text(Child(tiling, "TileRows")), &s.tileRows) && ParseLong(Text(Child(tiling, "DPI")), &s.dpi);
  // Whitespace between the LODInfo elements appears as text nodes and is skipped. The loop ends at
  // the first level that cannot be read.
  for (xmlNode* n = Child(tiling, "LODInfos") ? Child(tiling, "LODInfos")->children : nullptr; ok && n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    CacheLevel level;
    ok = ParseLong(Text(Child(n, "LevelID")), &level.levelId) && ParseDouble(Text(Child(n, "Scale")), &level.scale) &&
         ParseDouble(Text(Child(n, "Resolution")), &level.resolution);
    s.levels.push_back(level);
  }
  xmlNode* image = Child(root, "TileImageInfo");
  s.format = Wide(Text(Child(image, "CacheTileFormat")));
  ok = ok && ParseLong(Text(Child(image, "CompressionQuality")), &s.quality);
  xmlNode* storage = Child(root, "CacheStorageInfo");
  ok = ok && StorageCode(Text(Child(storage, "StorageFormat")), &s.storageFormat) &&
       ParseLong(Text(Child(storage, "PacketSize")), &s.packetSize);
  // All the earlier conversions feed into ok, so a single message covers them, and an unknown
  // storage name ends up here as well.
  if (!ok) return Fail(why, path + L": a number cannot be read");
  if (FAILED(hr = ValidateTilingScheme(s, &reason))) return Fail(why, path + L": " + reason, hr);
  *scheme = std::move(s);
  return S_OK;
}

// Expects a scheme that passed ValidateTilingScheme, as WriteRootJSON ensures: an unknown storage
// code would hand a null string to the writer, and by default RapidJSON refuses to write a double
// that is not finite.
std::string RootJSONText(const TilingScheme& s) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
  auto text = [&](const std::wstring& value) {
    std::string utf8 = Narrow(value);
    w.String(utf8.data(), static_cast<rapidjson::SizeType>(utf8.size()));
  };
  w.StartObject();
  w.Key("version"); w.Int(2);
  w.Key("spatialReference"); w.StartObject();
  if (s.wkid != 0) { w.Key("wkid"); w.Int(s.wkid); }
  if (!s.wkt.empty()) { w.Key("wkt"); text(s.wkt); }
  w.EndObject();
  w.Key("tileInfo"); w.StartObject();
  w.Key("rows"); w.Int(s.tileRows);
  w.Key("cols"); w.Int(s.tileCols);
  w.Key("dpi"); w.Int(s.dpi);
  w.Key("format"); text(s.format);
  w.Key("compressionQuality"); w.Int(s.quality);
  w.Key("origin"); w.StartObject(); w.Key("x"); w.Double(s.originX); w.Key("y"); w.Double(s.originY); w.EndObject();
  w.Key("lods"); w.StartArray();
  for (const CacheLevel& level : s.levels) {
    w.StartObject();
    w.Key("level"); w.Int(level.levelId);
    w.Key("resolution"); w.Double(level.resolution);
    w.Key("scale"); w.Double(level.scale);
    w.EndObject();
  }
  w.EndArray();
  w.EndObject();
  w.Key("storageFormat"); w.String(StorageText(s.storageFormat));
  w.Key("packetSize"); w.Int(s.packetSize);
  w.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

HRESULT WriteRootJSON(const std::wstring& path, const TilingScheme& s, std::wstring* why) {
  HRESULT hr = ValidateTilingScheme(s, why);
  if (FAILED(hr)) return hr;
  return WriteFileAtomically(path, RootJSONText(s), why);
}

HRESULT ReadRootJSON(const std::wstring& path, TilingScheme* scheme, std::wstring* why) {
  if (!scheme) return E_POINTER;
  std::string bytes;
  std::wstring reason;
  HRESULT hr = ReadSmallFile(path, kMaxCacheConfigBytes, &bytes, &reason);
  if (FAILED(hr)) return Fail(why, reason, hr);
  rapidjson::Document doc;
  QzJSONParseResult parsed = QzParseJSONDocument(bytes, &doc);
  if (!parsed.Ok()) return Fail(why, path + L": " + parsed.Reason());
  // Builds the message and returns the failure code at once; for dpi the text reads: path: "dpi"
  // is missing or of the wrong kind.
  auto wrong = [&](const wchar_t* member) { return Fail(why, path + L": \"" + member + L"\" is missing or of the wrong kind"); };
  if (!doc.IsObject()) return wrong(L"root");
  auto member = [](const rapidjson::Value& object, const char* name) -> const rapidjson::Value* {
    // FindMember is used because operator[] on a RapidJSON object asserts when the name is absent.
    auto it = object.FindMember(name);
    return it == object.MemberEnd() ? nullptr : &it->value;
  };
  auto integer = [&](const rapidjson::Value& object, const char* name, LONG* out) {
    const rapidjson::Value* v = member(object, name);
    // IsInt is true only for a number written as an integer that fits 32 bits, so 96.0 is refused
    // here. The real helper below takes any number, so an origin of 0 is fine.
    if (!v || !v->IsInt()) return false;
    *out = v->GetInt();
    return true;
  };
  auto real = [&](const rapidjson::Value& object, const char* name, double* out) {
    const rapidjson::Value* v = member(object, name);
    if (!v || !v->IsNumber()) return false;
    *out = v->GetDouble();
    return true;
  };
  TilingScheme s;
  const rapidjson::Value* sr = member(doc, "spatialReference");
  if (!sr || !sr->IsObject()) return wrong(L"spatialReference");
  if (const rapidjson::Value* wkid = member(*sr, "wkid")) {
    if (!wkid->IsInt()) return wrong(L"wkid");
    s.wkid = wkid->GetInt();
  }
  if (const rapidjson::Value* wkt = member(*sr, "wkt")) {
    if (!wkt->IsString()) return wrong(L"wkt");
    s.wkt = Wide(std::string(wkt->GetString(), wkt->GetStringLength()));
  }
  const rapidjson::Value* tile = member(doc, "tileInfo");
  if (!tile || !tile->IsObject()) return wrong(L"tileInfo");
  if (!integer(*tile, "rows", &s.tileRows)) return wrong(L"rows");
  if (!integer(*tile, "cols", &s.tileCols)) return wrong(L"cols");
  if (!integer(*tile, "dpi", &s.dpi)) return wrong(L"dpi");
  const rapidjson::Value* format = member(*tile, "format");
  if (!format || !format->IsString()) return wrong(L"format");
  s.format = Wide(std::string(format->GetString(), format->GetStringLength()));
  // Optional: when absent, quality keeps the value a new TilingScheme has. When present, it must
  // be an integer.
  if (member(*tile, "compressionQuality") && !integer(*tile, "compressionQuality", &s.quality)) return wrong(L"compressionQuality");
  const rapidjson::Value* origin = member(*tile, "origin");
  if (!origin || !origin->IsObject() || !real(*origin, "x", &s.originX) || !real(*origin, "y", &s.originY)) return wrong(L"origin");
  const rapidjson::Value* lods = member(*tile, "lods");
  if (!lods || !lods->IsArray()) return wrong(L"lods");
  for (const rapidjson::Value& entry : lods->GetArray()) {
    CacheLevel level;
    if (!entry.IsObject() || !integer(entry, "level", &level.levelId) || !real(entry, "resolution", &level.resolution) ||
        !real(entry, "scale", &level.scale))
      return wrong(L"lods");
    s.levels.push_back(level);
  }
  const rapidjson::Value* storage = member(doc, "storageFormat");
  if (!storage || !storage->IsString() || !StorageCode(storage->GetString(), &s.storageFormat)) return wrong(L"storageFormat");
  if (!integer(doc, "packetSize", &s.packetSize)) return wrong(L"packetSize");
  if (FAILED(hr = ValidateTilingScheme(s, &reason))) return Fail(why, path + L": " + reason, hr);
  *scheme = std::move(s);
  return S_OK;
}

// With createNew, an existing file is left alone and S_FALSE is returned. That is a success code,
// so FAILED does not catch it; a caller that needs to know whose file is in place must compare
// with S_FALSE.
HRESULT WriteExtentXML(const std::wstring& path, const CacheExtent& e, bool createNew, std::wstring* why) {
  for (double v : {e.xmin, e.ymin, e.xmax, e.ymax})
    if (!std::isfinite(v)) return Fail(why, L"the extent is not finite");
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<EnvelopeN><XMin>" + Number(e.xmin) + "</XMin><YMin>" +
                    Number(e.ymin) + "</YMin><XMax>" + Number(e.xmax) + "</XMax><YMax>" + Number(e.ymax) + "</YMax>";
  if (!e.wkt.empty() || e.wkid != 0) xml += SpatialReferenceXML(e.wkt, e.wkid, "");
  xml += "</EnvelopeN>\n";
  if (!createNew) return WriteFileAtomically(path, xml, why);
  // Made exclusively: when another process made it first, theirs stays.
  int fd = open(Narrow(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return errno == EEXIST ? S_FALSE : Fail(why, L"cannot create " + path, E_FAIL);
  bool ok = write(fd, xml.data(), xml.size()) == static_cast<ssize_t>(xml.size());
  ok = (close(fd) == 0) && ok;
  if (!ok) {
    // Removes the partial file made just above. Left in place, it would make each later createNew
    // call return S_FALSE.
    unlink(Narrow(path).c_str());
    return Fail(why, L"cannot write " + path, E_FAIL);
  }
  return S_OK;
}

HRESULT ReadExtentXML(const std::wstring& path, CacheExtent* extent, std::wstring* why) {
  if (!extent) return E_POINTER;
  std::string bytes;
  std::wstring reason;
  HRESULT hr = ReadSmallFile(path, kMaxCacheConfigBytes, &bytes, &reason);
  if (FAILED(hr)) return Fail(why, reason, hr);
  Doc doc;
  if (FAILED(hr = ParseChecked(bytes, "EnvelopeN", &doc, &reason))) return Fail(why, path + L": " + reason, hr);
  xmlNode* root = xmlDocGetRootElement(doc.get());
  CacheExtent e;
  if (!ParseDouble(Text(Child(root, "XMin")), &e.xmin) || !ParseDouble(Text(Child(root, "YMin")), &e.ymin) ||
      !ParseDouble(Text(Child(root, "XMax")), &e.xmax) || !ParseDouble(Text(Child(root, "YMax")), &e.ymax))
    return Fail(why, path + L": a number cannot be read");
  // The element is optional in an extent; without it Child gives null, and wkt and wkid come out
  // empty and 0.
  ReadSpatialReference(Child(root, "SpatialReference"), &e.wkt, &e.wkid);
  *extent = std::move(e);
  return S_OK;
}

}  // namespace plandra
