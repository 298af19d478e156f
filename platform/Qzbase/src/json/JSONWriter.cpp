#include <map>

#include <ole/comptr.h>

#include "Qzbase/Variant.h"
#include "json/JSONText.h"
#include "values/ValueSupport.h"

namespace qzjson {
namespace {

// Bytes kept before they go to a bound output stream.
constexpr size_t kFlushSize = 1 << 20;

}  // namespace

class JSONWriter final : public QzObject<IJSONWriter, IJSONRawWriter> {
 public:
  HRESULT SetOutput(IStream* output) override {
    output_ = output;
    buffer_.Clear();
    writer_.Reset(buffer_);
    stack_.clear();
    complete_ = broken_ = false;
    return S_OK;
  }

  HRESULT SetOption(BSTR name, VARIANT value) override {
    options_[BstrText(name)] = Variant(value);
    return S_OK;
  }

  HRESULT GetOption(BSTR name, VARIANT* value) override {
    if (!value) return E_POINTER;
    VariantInit(value);
    auto it = options_.find(BstrText(name));
    if (it == options_.end()) return S_FALSE;
    return VariantCopy(value, &it->second);
  }

  HRESULT StartObject(BSTR name) override {
    HRESULT hr = Open(name);
    if (FAILED(hr)) return hr;
    writer_.StartObject();
    stack_.push_back(true);
    return S_OK;
  }

  HRESULT EndObject() override { return Close(true); }

  HRESULT StartArray(BSTR name) override {
    HRESULT hr = Open(name);
    if (FAILED(hr)) return hr;
    writer_.StartArray();
    stack_.push_back(false);
    return S_OK;
  }

  HRESULT EndArray() override { return Close(false); }

  HRESULT WriteString(BSTR name, BSTR value) override {
    HRESULT hr = Open(name);
    if (FAILED(hr)) return hr;
    std::string text = qzvalues::Utf8Of(value);
    writer_.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
    return Written();
  }
  HRESULT WriteBoolean(BSTR name, VARIANT_BOOL value) override { return Write(name, Value::Boolean(value != VARIANT_FALSE)); }
  HRESULT WriteLong(BSTR name, LONG value) override { return Write(name, Value::Integer(value)); }
  HRESULT WriteInt64(BSTR name, LONGLONG value) override { return Write(name, Value::Integer(value)); }
  HRESULT WriteDouble(BSTR name, double value) override { return Write(name, Value::Double(value)); }
  HRESULT WriteDoubleWithPrecision(BSTR name, double value, LONG digits) override {
    return Write(name, Value::Double(value, static_cast<int>(digits)));
  }
  HRESULT WriteNull(BSTR name) override { return Write(name, Value()); }

  HRESULT WriteVariant(BSTR name, VARIANT value) override {
    if (value.vt == VT_BSTR) return WriteString(name, value.bstrVal);
    Value converted;
    HRESULT hr = ValueFromVariant(nullptr, value, &converted);
    if (FAILED(hr)) return qzvalues::Fail(hr, L"The value has no JSON form.", kWriterSource);
    return Write(name, converted);
  }

  HRESULT WriteObject(BSTR name, IJSONObject* value) override {
    if (!value) return Write(name, Value());
    JSONObject* impl = ObjectImpl(value);
    if (!impl) return qzvalues::Fail(E_INVALIDARG, L"The object is not a JSON object of this component.", kWriterSource);
    return Write(name, Value::Object(impl->Node()));
  }

  HRESULT WriteArray(BSTR name, IJSONArray* value) override {
    if (!value) return Write(name, Value());
    JSONArray* impl = ArrayImpl(value);
    if (!impl) return qzvalues::Fail(E_INVALIDARG, L"The array is not a JSON array of this component.", kWriterSource);
    return Write(name, Value::Array(impl->Node()));
  }

  HRESULT WriteRawValue(BSTR name, const char* json, ULONG length) override {
    if (!json || length == 0) return E_POINTER;
    HRESULT hr = Open(name);
    if (FAILED(hr)) return hr;
    const bool object = json[0] == '{';
    writer_.RawBytes(json, length, object ? rapidjson::kObjectType : rapidjson::kArrayType);
    return Written();
  }

  HRESULT Flush() override {
    if (!output_ || buffer_.GetSize() == 0) return S_OK;
    HRESULT hr = qzvalues::WriteAll(output_.get(), buffer_.GetString(), buffer_.GetSize());
    buffer_.Clear();
    return hr;
  }

  HRESULT GetBytes(VARIANT* bytes) override {
    if (!bytes) return E_POINTER;
    VariantInit(bytes);
    if (output_)
      return qzvalues::Fail(E_UNEXPECTED, L"The JSON writer writes to an output stream.", kWriterSource);
    return qzvalues::BytesToVariant(buffer_.GetString(), buffer_.GetSize(), bytes);
  }

 private:
  static std::wstring BstrText(BSTR text) { return std::wstring(text ? text : L"", SysStringLen(text)); }

  // Checks that a value may stand here and writes its name.
  HRESULT Open(BSTR name) {
    if (broken_) return qzvalues::Fail(E_UNEXPECTED, L"An earlier write of this JSON writer failed.", kWriterSource);
    if (complete_) return qzvalues::Fail(E_UNEXPECTED, L"The JSON document is complete.", kWriterSource);
    if (stack_.size() >= static_cast<size_t>(kQzJSONMaxDepth))
      return qzvalues::Fail(E_INVALIDARG, L"The JSON document nests too deeply.", kWriterSource);
    bool inObject = !stack_.empty() && stack_.back();
    if (inObject) {
      if (!name) return qzvalues::Fail(E_INVALIDARG, L"A value inside a JSON object needs a name.", kWriterSource);
      std::string key = qzvalues::Utf8Of(name);
      writer_.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()));
    } else if (name && SysStringLen(name)) {
      return qzvalues::Fail(E_INVALIDARG, L"A value outside a JSON object takes no name.", kWriterSource);
    }
    return S_OK;
  }

  HRESULT Close(bool object) {
    if (broken_) return qzvalues::Fail(E_UNEXPECTED, L"An earlier write of this JSON writer failed.", kWriterSource);
    if (stack_.empty() || stack_.back() != object)
      return qzvalues::Fail(E_UNEXPECTED, object ? L"No JSON object is open." : L"No JSON array is open.", kWriterSource);
    if (object)
      writer_.EndObject();
    else
      writer_.EndArray();
    stack_.pop_back();
    return Written();
  }

  HRESULT Write(BSTR name, const Value& value) {
    HRESULT hr = Open(name);
    if (FAILED(hr)) return hr;
    if (!WriteValue(writer_, value, static_cast<int>(stack_.size()))) {
      broken_ = true;
      return qzvalues::Fail(E_FAIL, L"The JSON value nests too deeply (or contains itself) to be written.", kWriterSource);
    }
    return Written();
  }

  // After a complete value: the document may be complete, and bytes may be due.
  HRESULT Written() {
    if (stack_.empty()) {
      complete_ = true;
      return Flush();
    }
    return buffer_.GetSize() >= kFlushSize ? Flush() : S_OK;
  }

  rapidjson::StringBuffer buffer_;
  TextWriter writer_{buffer_};
  ComPtr<IStream> output_;
  std::vector<bool> stack_;  // true: object, false: array
  bool complete_ = false;
  bool broken_ = false;
  std::map<std::wstring, Variant> options_;
};

QZ_REGISTER_CLASS(JSONWriter, "{BEC303DC-37AE-4EB3-92F5-397E5B6E7509}");

}  // namespace qzjson
