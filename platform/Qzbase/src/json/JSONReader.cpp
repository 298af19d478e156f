#include "json/JSONNode.h"
#include "values/ValueSupport.h"

namespace qzjson {

class JSONReader final : public QzObject<IJSONReader> {
 public:
  HRESULT ReadFromString(BSTR json) override { return Read(qzvalues::Utf8Of(json)); }

  HRESULT ReadFromStream(IStream* stream) override {
    std::string text;
    HRESULT hr = qzvalues::ReadAll(stream, &text);
    return FAILED(hr) ? hr : Read(std::move(text));
  }

  HRESULT GetRootType(ovraJSONType* type) override {
    if (!type) return E_POINTER;
    *type = parsed_ ? rootType_ : ovraJSONNone;
    return S_OK;
  }

  HRESULT ReadObject(IJSONObject** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    Value root;
    HRESULT hr = TakeRoot(Value::Kind::Object, &root);
    if (FAILED(hr)) return hr;
    *object = new JSONObject(root.o);
    return S_OK;
  }

  HRESULT ReadArray(IJSONArray** array) override {
    if (!array) return E_POINTER;
    *array = nullptr;
    Value root;
    HRESULT hr = TakeRoot(Value::Kind::Array, &root);
    if (FAILED(hr)) return hr;
    *array = new JSONArray(root.a);
    return S_OK;
  }

 protected:
  ~JSONReader() override { Drop(); }

 private:
  void Drop() {
    if (arena_) arena_->Release();
    arena_ = nullptr;
  }

  HRESULT Read(std::string text) {
    parsed_ = false;
    handedOut_ = false;
    text_.clear();
    Drop();
    HRESULT hr = ParseFresh(text, &root_);
    if (FAILED(hr)) return hr;
    text_ = std::move(text);
    rootKind_ = root_.kind;
    rootType_ = TypeOf(root_);
    parsed_ = true;
    return S_OK;
  }

  // Parses a copy of the text into a new arena held by the reader until the root is handed out.
  HRESULT ParseFresh(const std::string& text, Value* root) {
    Drop();
    arena_ = Arena::Create();
    HRESULT hr = Parse(text, *arena_, root, kReaderSource);
    if (FAILED(hr)) Drop();
    return hr;
  }

  // The parsed root the first time, a fresh parse of the same text after that, so that
  // every caller gets a document of its own.
  HRESULT TakeRoot(Value::Kind kind, Value* out) {
    if (!parsed_) return qzvalues::Fail(E_UNEXPECTED, L"The JSON reader has not read a document.", kReaderSource);
    if (rootKind_ != kind)
      return qzvalues::Fail(E_UNEXPECTED, L"The JSON document's root is of another kind.", kReaderSource);
    if (handedOut_) {
      HRESULT hr = ParseFresh(text_, out);
      if (FAILED(hr)) return hr;
    } else {
      handedOut_ = true;
      *out = root_;
    }
    return S_OK;
  }

  std::string text_;
  Arena* arena_ = nullptr;  // the arena of the root not yet handed out
  Value root_;
  Value::Kind rootKind_ = Value::Kind::Null;
  ovraJSONType rootType_ = ovraJSONNone;
  bool parsed_ = false;
  bool handedOut_ = false;
};

QZ_REGISTER_CLASS(JSONReader, "{B4578901-05DE-4BDA-AAEB-849EC52102B1}");

}  // namespace qzjson
