// The .glb reader: the 12-byte header ("glTF", version 2, total length), a JSON chunk and an
// optional BIN chunk, each with its own length and type, all inside the file.
#include <Mervel/GlbReader.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <Krgapi/KRGError.h>
#include <Qzbase/BString.h>
#include <Qzbase/Base64.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/IJSONObject.h>
#include <Qzbase/JSONParse.h>
#include <Qzbase/QzObject.h>

namespace Kesh {
namespace {

// The file stores these values little-endian, so the characters appear reversed here: 'g' is 0x67,
// the lowest byte.
constexpr uint32_t kMagic = 0x46546C67;      // "glTF"
constexpr uint32_t kJSONChunk = 0x4E4F534A;  // "JSON"
constexpr uint32_t kBinChunk = 0x004E4942;   // "BIN\0"
constexpr size_t kHeaderBytes = 12;
constexpr size_t kChunkHeaderBytes = 8;
constexpr char kDataURIPrefix[] = "data:application/octet-stream;base64,";

// Builds the number byte by byte, which makes it independent of the host's byte order and
// alignment. The caller must already know that four bytes exist at the offset.
uint32_t Le32(const std::string& bytes, size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

HRESULT Refuse(const std::wstring& why) { return KRG::ReportError(E_INVALIDARG, (L"Invalid .glb model: " + why).c_str()); }

// A non-negative integer member, or `fallback` when absent; false when present but no such integer.
bool Count(const rapidjson::Value& object, const char* name, uint64_t fallback, uint64_t* value) {
  auto it = object.FindMember(name);
  if (it == object.MemberEnd()) return *value = fallback, true;
  // A negative number, a fraction or a text fails here, so callers never see a converted or
  // wrapped value.
  if (!it->value.IsUint64()) return false;
  *value = it->value.GetUint64();
  return true;
}

// The byte length each buffer really holds: the BIN chunk for buffer 0 without a URI, the
// decoded bytes of a data URI otherwise; other URIs (files, addresses) are refused.
HRESULT CheckBuffers(rapidjson::Document& doc, size_t binBytes, bool hasBin, std::vector<uint64_t>* lengths) {
  auto buffers = doc.FindMember("buffers");
  // Without buffers the length list stays empty, and CheckViews then refuses any buffer view.
  if (buffers == doc.MemberEnd()) return S_OK;
  if (!buffers->value.IsArray()) return Refuse(L"\"buffers\" is no array");
  rapidjson::SizeType index = 0;
  for (auto& buffer : buffers->value.GetArray()) {
    uint64_t declared = 0;
    // UINT64_MAX serves as the "absent" marker, which turns a missing byteLength into a refusal.
    if (!buffer.IsObject() || !Count(buffer, "byteLength", UINT64_MAX, &declared) || declared == UINT64_MAX)
      return Refuse(L"a buffer without a byte length");
    uint64_t held = 0;
    auto uri = buffer.FindMember("uri");
    if (uri == buffer.MemberEnd()) {
      if (index != 0 || !hasBin) return Refuse(L"a buffer without data");
      held = binBytes;
    } else {
      if (!uri->value.IsString()) return Refuse(L"a buffer URI is no text");
      const std::string text(uri->value.GetString(), uri->value.GetStringLength());
      const size_t prefix = sizeof(kDataURIPrefix) - 1;
      std::string decoded;
      // The prefix test runs first: a text shorter than the prefix compares unequal, so the substr
      // behind it never starts past the end.
      if (text.compare(0, prefix, kDataURIPrefix) != 0 || !QzBase64Decode(std::string_view(text).substr(prefix), &decoded))
        return Refuse(L"a buffer refers to data outside the file");
      held = decoded.size();
    }
    // The data may be longer than declared, as with a chunk padded to 12 bytes for a buffer of 10.
    // The reverse would let views reach past the data.
    if (declared > held) return Refuse(L"a buffer is longer than its data");
    // The declared length is kept, not the held one, so views cannot use padding. The position in
    // the list is the buffer's index, which CheckViews relies on.
    lengths->push_back(declared);
    ++index;
  }
  return S_OK;
}

// Checks each view against the lengths from CheckBuffers and each accessor against the number of
// views. It must run after CheckBuffers has filled the list.
HRESULT CheckViews(const rapidjson::Document& doc, const std::vector<uint64_t>& lengths) {
  uint64_t views = 0;
  auto list = doc.FindMember("bufferViews");
  if (list != doc.MemberEnd()) {
    if (!list->value.IsArray()) return Refuse(L"\"bufferViews\" is no array");
    for (auto& view : list->value.GetArray()) {
      uint64_t buffer = 0, offset = 0, length = 0;
      // The offset is tested before it is subtracted, and the sum of offset and length is never
      // formed, so huge values cannot wrap. In a buffer of 100, offset 60 leaves 40, and a length
      // of 50 is refused.
      if (!view.IsObject() || !Count(view, "buffer", UINT64_MAX, &buffer) || !Count(view, "byteOffset", 0, &offset) ||
          !Count(view, "byteLength", UINT64_MAX, &length) || buffer >= lengths.size() || length == UINT64_MAX ||
          offset > lengths[buffer] || length > lengths[buffer] - offset)
        return Refuse(L"a buffer view lies outside its buffer");
      ++views;
    }
  }
  auto accessors = doc.FindMember("accessors");
  if (accessors != doc.MemberEnd()) {
    if (!accessors->value.IsArray()) return Refuse(L"\"accessors\" is no array");
    for (auto& accessor : accessors->value.GetArray()) {
      uint64_t view = 0;
      // An accessor may leave out its view; the index is compared only when the member is present.
      if (!accessor.IsObject() || !Count(accessor, "bufferView", 0, &view) ||
          (accessor.HasMember("bufferView") && view >= views))
        return Refuse(L"an accessor names no buffer view");
    }
  }
  return S_OK;
}

// Reads the file whole, checks header and chunks, parses and checks the JSON, and returns it with
// the BIN data moved into the first buffer's URI. The caller then needs no second source for the
// bytes.
class GlbReader : public QzObject<IGlbReader> {
 public:
  HRESULT ReadGlb(BSTR path, IJSONObject** gltf) override {
    if (!path || !gltf) return E_POINTER;
    *gltf = nullptr;
    const std::filesystem::path file(std::wstring(path, SysStringLen(path)));
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return Refuse(L"the file does not exist");
    const uintmax_t size = std::filesystem::file_size(file, ec);
    // The limit is applied before the file is loaded, so its size decides whether memory is
    // allocated.
    if (ec || size > kMaxGlbBytes) return Refuse(L"the file is larger than the model limit");
    std::string bytes(static_cast<size_t>(size), '\0');
    std::ifstream in(file, std::ios::binary);
    if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return Refuse(L"the file cannot be read");

    // These 20 bytes cover the file header and the first chunk header, which makes all the fixed
    // offsets read below valid.
    if (bytes.size() < kHeaderBytes + kChunkHeaderBytes) return Refuse(L"the file is truncated");
    if (Le32(bytes, 0) != kMagic) return Refuse(L"the file is no binary glTF");
    if (Le32(bytes, 4) != 2) return Refuse(L"only version 2 is read");
    if (Le32(bytes, 8) != bytes.size()) return Refuse(L"the header length is not the file length");
    const size_t jsonBytes = Le32(bytes, kHeaderBytes);
    if (Le32(bytes, kHeaderBytes + 4) != kJSONChunk) return Refuse(L"the first chunk is not JSON");
    const size_t jsonAt = kHeaderBytes + kChunkHeaderBytes;
    // Compared with what is left after offset 20: in a file of 100 bytes a JSON chunk of 90
    // exceeds the remaining 80 and is refused.
    if (jsonBytes > bytes.size() - jsonAt) return Refuse(L"the JSON chunk runs past the end");
    size_t next = jsonAt + jsonBytes;
    bool hasBin = false;
    size_t binAt = 0, binBytes = 0;
    if (next < bytes.size()) {
      if (bytes.size() - next < kChunkHeaderBytes) return Refuse(L"a chunk header is truncated");
      binBytes = Le32(bytes, next);
      if (Le32(bytes, next + 4) != kBinChunk) return Refuse(L"the second chunk is not BIN");
      binAt = next + kChunkHeaderBytes;
      if (binBytes > bytes.size() - binAt) return Refuse(L"the BIN chunk runs past the end");
      hasBin = true;
    }

    rapidjson::Document doc;
    const QzJSONParseResult parsed = QzParseJSONDocument(std::string_view(bytes).substr(jsonAt, jsonBytes), &doc);
    if (!parsed.Ok()) return Refuse(L"the JSON chunk does not parse: " + parsed.Reason());
    if (!doc.IsObject()) return Refuse(L"the JSON chunk is no object");
    std::vector<uint64_t> lengths;
    HRESULT hr = CheckBuffers(doc, binBytes, hasBin, &lengths);
    if (SUCCEEDED(hr)) hr = CheckViews(doc, lengths);
    if (FAILED(hr)) return hr;

    auto buffers = doc.FindMember("buffers");
    // CheckBuffers has already shown that "buffers" is an array of objects, so the first element
    // can be indexed and searched here.
    if (hasBin && buffers != doc.MemberEnd() && !buffers->value.Empty() && !buffers->value[0].HasMember("uri")) {
      rapidjson::Value& first = buffers->value[0];
      // Only byteLength bytes are encoded, so chunk padding is left out. CheckBuffers made sure
      // that this length is a number within the BIN chunk.
      const std::string uri =
          kDataURIPrefix + QzBase64Encode(std::string_view(bytes).substr(binAt, first["byteLength"].GetUint64()));
      // The value is built with the document's allocator, which copies the text, because the local
      // string ends with this block.
      first.AddMember("uri", rapidjson::Value(uri.c_str(), static_cast<rapidjson::SizeType>(uri.size()), doc.GetAllocator()),
                      doc.GetAllocator());
    }
    rapidjson::StringBuffer text;
    rapidjson::Writer<rapidjson::StringBuffer> writer(text);
    if (!doc.Accept(writer)) return E_FAIL;
    ComPtr<IJSONObject> json;
    hr = QzCreateInstance(CLSID_JSONObject, nullptr, CLSCTX_ALL, IID_IJSONObject, json.OutVoid());
    if (FAILED(hr) || !json) return FAILED(hr) ? hr : E_FAIL;
    hr = json->FromJSONString(BString(ole::FromUtf8(std::string(text.GetString(), text.GetSize()))).get());
    if (FAILED(hr)) return hr;
    *gltf = json.Detach();
    return S_OK;
  }
};

}  // namespace

QZ_REGISTER_CLASS(GlbReader, "{97461EAB-792E-49E9-9774-652393A11CC1}");

}  // namespace Kesh
