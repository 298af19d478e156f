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
    *object = root.o;
    root.o->AddRef();
    return S_OK;
  }

  HRESULT ReadArray(IJSONArray** array) override {
    if (!array) return E_POINTER;
    *array = nullptr;
    Value root;
    HRESULT hr = TakeRoot(Value::Kind::Array, &root);
    if (FAILED(hr)) return hr;
    *array = root.a;
    root.a->AddRef();
    return S_OK;
  }

 private:
  HRESULT Read(std::string text) {
    parsed_ = false;
    handedOut_ = false;
    root_ = Value();
    text_.clear();
    HRESULT hr = Parse(text, &root_, kReaderSource);
    if (FAILED(hr)) return hr;
    text_ = std::move(text);
    rootKind_ = root_.kind;
    rootType_ = TypeOf(root_);
    parsed_ = true;
    return S_OK;
  }

  // The parsed root the first time, a fresh parse of the same text after that, so that
  // every caller gets a document of its own.
  HRESULT TakeRoot(Value::Kind kind, Value* out) {
    if (!parsed_) return qzvalues::Fail(E_UNEXPECTED, L"The JSON reader has not read a document.", kReaderSource);
    if (rootKind_ != kind)
      return qzvalues::Fail(E_UNEXPECTED, L"The JSON document's root is of another kind.", kReaderSource);
    if (handedOut_) return Parse(text_, out, kReaderSource);
    handedOut_ = true;
    out->Swap(root_);
    return S_OK;
  }

  std::string text_;
  Value root_;
  Value::Kind rootKind_ = Value::Kind::Null;
  ovraJSONType rootType_ = ovraJSONNone;
  bool parsed_ = false;
  bool handedOut_ = false;
};

QZ_REGISTER_CLASS(JSONReader, "{B4578901-05DE-4BDA-AAEB-849EC52102B1}");

}  // namespace qzjson
