#include "Qzbase/InvalidDataRecord.h"

#include "Qzbase/BString.h"
#include "Qzbase/QzObject.h"

namespace {

class InvalidDataRecord : public QzObject<IInvalidDataRecord, IInvalidDataMessage> {
 public:
  HRESULT put_Name(BSTR name) override { return Keep(name, name_); }
  HRESULT get_Name(BSTR* name) override { return name_.CopyTo(name); }
  HRESULT put_IsDataError(VARIANT_BOOL value) override { return Keep(value, &dataError_); }
  HRESULT get_IsDataError(VARIANT_BOOL* value) override { return Give(dataError_, value); }
  HRESULT put_IsError(VARIANT_BOOL value) override { return Keep(value, &error_); }
  HRESULT get_IsError(VARIANT_BOOL* value) override { return Give(error_, value); }
  HRESULT put_IsFatal(VARIANT_BOOL value) override { return Keep(value, &fatal_); }
  HRESULT put_IsReported(VARIANT_BOOL value) override { return Keep(value, &reported_); }
  HRESULT get_Message(BSTR* message) override { return message_.CopyTo(message); }
  HRESULT put_Message(BSTR message) override { return Keep(message, message_); }

 private:
  static HRESULT Keep(BSTR text, BString& target) {
    target = BString(text);
    return S_OK;
  }
  static HRESULT Keep(VARIANT_BOOL value, VARIANT_BOOL* target) {
    *target = value ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  static HRESULT Give(VARIANT_BOOL value, VARIANT_BOOL* out) {
    if (!out) return E_POINTER;
    *out = value;
    return S_OK;
  }

  BString name_, message_;
  VARIANT_BOOL dataError_ = VARIANT_FALSE, error_ = VARIANT_FALSE, fatal_ = VARIANT_FALSE, reported_ = VARIANT_FALSE;
};

}  // namespace

QZ_REGISTER_CLASS(InvalidDataRecord, "{31D29AE3-2CB2-4109-B2AB-23A81F54D333}");
