#include <Mervel/CIMJSONTranslator.h>

#include <Qzbase/BString.h>
#include <Qzbase/IJSONObject.h>
#include <Qzbase/QzObject.h>

namespace Kesh {

class CIMJSONTranslator : public QzObject<ICIMJSONTranslator> {
 public:
  HRESULT Prepare(LONG, LONG, BSTR targetVersion, IJSONObject*) override {
    if (!targetVersion || !*targetVersion) return E_INVALIDARG;
    version_ = BString(targetVersion);
    return S_OK;
  }
  HRESULT get_TargetVersion(BSTR* version) override {
    if (!version) return E_POINTER;
    return version_.CopyTo(version);
  }
  HRESULT Translate(IJSONObject* json) override {
    if (!json) return E_POINTER;
    if (version_.IsEmpty()) return E_UNEXPECTED;
    BString name(L"version");
    return json->AddString(name, version_);
  }

 private:
  BString version_;
};

QZ_REGISTER_CLASS(CIMJSONTranslator, "{CFF64D08-4DF4-433C-809F-6F653DE2331C}");

}  // namespace Kesh
