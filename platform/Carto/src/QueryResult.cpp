/*
 * Carries the outcome of a query as an object, as MIME bytes or as text, each in its own slot. One
 * interface sets the slots and the other reads them; setting one leaves the others as they are.
 */
#include "Carto/QueryResult.h"

#include "CartoRegistration.h"

namespace {

class QueryResult : public QzObject<IQueryResult, IQueryResultSetter> {
 public:
  ~QueryResult() override {
    if (bytes_) SafeArrayDestroy(bytes_);
  }
  HRESULT get_Object(IUnknown** object) override { return object_.CopyTo(object); }
  HRESULT get_MimeData(SAFEARRAY** data) override {
    if (!data) return E_POINTER;
    *data = nullptr;
    // With no bytes set, the caller gets success and a null array.
    return bytes_ ? SafeArrayCopy(bytes_, data) : S_OK;
  }
  HRESULT get_Text(BSTR* text) override { return text_.Get(text); }
  HRESULT putref_Object(IUnknown* object) override { return object_ = object, S_OK; }
  HRESULT put_MimeData(SAFEARRAY* data) override {
    SAFEARRAY* copy = nullptr;
    if (data) {
      VARTYPE type = VT_EMPTY;
      // Only a one-dimensional array of bytes is accepted.
      if (SafeArrayGetDim(data) != 1 || FAILED(SafeArrayGetVartype(data, &type)) || type != VT_UI1) return E_INVALIDARG;
      // The copy is made before the old array is destroyed, so a failed copy keeps the earlier
      // bytes. The caller still owns the array it passed.
      HRESULT hr = SafeArrayCopy(data, &copy);
      if (FAILED(hr)) return hr;
    }
    if (bytes_) SafeArrayDestroy(bytes_);
    bytes_ = copy;
    return S_OK;
  }
  HRESULT put_Text(BSTR text) override { return text_.Put(text); }

 private:
  ComPtr<IUnknown> object_;
  SAFEARRAY* bytes_ = nullptr;
  carto::BstrSlot text_;
};

}  // namespace

CARTO_REGISTER(QueryResult);
