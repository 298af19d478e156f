// The CIM serializer object: CIM objects to their JSON text and back, function templates to raster functions.
#include <Qzbase/BString.h>

#include "CIMJson.h"
#include "RasterFunction.h"

namespace Modelra {

// Keeps no state between calls. Each method clears its out pointer before it checks the other
// arguments, so a failed read leaves the caller with null.
class CIMSerializer : public QzObject<ICIMSerializer> {
 public:
  HRESULT ToJSON(IUnknown* object, BSTR* json) override {
    if (!json) return E_POINTER;
    *json = nullptr;
    CIMObject* o = CIMObject::From(object);
    if (!o) return CIMError(E_INVALIDARG, L"Only CIM objects have CIM JSON.");
    return o->ToJSON(json);
  }
  HRESULT FromJSON(const wchar_t* json, IUnknown** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    // Checked ahead of std::wstring, whose constructor must not be given null.
    if (!json) return E_INVALIDARG;
    ComPtr<ICIMObject> read;
    std::wstring error;
    HRESULT hr = ReadCIMJson(ole::ToUtf8(std::wstring(json)), nullptr, read, &error);
    // The reader's own code and text go out together as COM error info; on success Detach passes
    // the local reference to the caller.
    if (FAILED(hr)) return CIMError(hr, error);
    *object = read.Detach();
    return S_OK;
  }
  HRESULT ReadFunctionTemplate(const wchar_t* text, IUnknown* options, IUnknown* context,
                               IUnknown** function) override {
    if (!function) return E_POINTER;
    *function = nullptr;
    // Refused rather than ignored, so a caller learns that neither argument has an effect.
    if (options || context) return CIMError(E_INVALIDARG, L"A function template is read without options.");
    if (!text) return E_INVALIDARG;
    ComPtr<IRasterFunction> read;
    std::wstring error;
    HRESULT hr = ReadRasterFunctionTemplate(ole::ToUtf8(std::wstring(text)), read, &error);
    if (FAILED(hr)) return CIMError(hr, error);
    *function = read.Detach();
    return S_OK;
  }
};

QZ_REGISTER_CLASS(CIMSerializer, "{4FE5C28E-35E6-403F-8431-E16B1F99AE4E}");

}  // namespace Modelra
