#include <Mervel/CIMJSONTranslator.h>

#include <string>

#include <Krgapi/KRGError.h>
#include <Qzbase/BString.h>
#include <Qzbase/IJSONObject.h>
#include <Qzbase/QzObject.h>
#include <Qzbase/RESTSupport.h>
#include <Qzbase/XmlNamespaceUtil.h>

namespace Kesh {
namespace {

// The first build that writes the platform's own CIM version: CIM JSON of a later build has
// members this platform cannot know.
LONG PlatformBuild() {
  static const LONG build = [] {
    const std::wstring text = XmlNamespaceUtil::GetBuildNumber(
        XmlNamespaceUtil::GetZintarVersionFromJSONDocumentVersion(RESTSupport::kQzCimVersion));
    return text.empty() ? 0L : LONG(std::stol(text));
  }();
  return build;
}

}  // namespace

class CIMJSONTranslator : public QzObject<ICIMJSONTranslator> {
 public:
  HRESULT Prepare(LONG, LONG, BSTR targetVersion, IJSONObject*) override {
    if (!targetVersion || !*targetVersion) return E_INVALIDARG;
    version_ = BString(targetVersion);
    sourceBuild_ = 0;
    return S_OK;
  }
  HRESULT get_TargetVersion(BSTR* version) override {
    if (!version) return E_POINTER;
    if (sourceBuild_ > 0) return BString().CopyTo(version);
    return version_.CopyTo(version);
  }
  HRESULT Translate(IJSONObject* json) override {
    if (!json) return E_POINTER;
    if (version_.IsEmpty()) return E_UNEXPECTED;
    // The platform reads one CIM form, which the versions before its own share; a later
    // version's JSON is refused rather than read as if it were the platform's.
    if (sourceBuild_ > PlatformBuild())
      return KRG::ReportError(E_INVALIDARG, (L"CIM JSON of version " + version_.str() + L" is newer than this platform's CIM (" +
                                             RESTSupport::kQzCimVersion + L") and cannot be read.").c_str());
    if (sourceBuild_ > 0) return S_OK;
    BString name(L"version");
    return json->AddString(name, version_);
  }
  HRESULT PrepareSource(BSTR sourceVersion, LONG build) override {
    if (!sourceVersion || !*sourceVersion || build < 1) return E_INVALIDARG;
    version_ = BString(sourceVersion);
    sourceBuild_ = build;
    return S_OK;
  }

 private:
  BString version_;
  LONG sourceBuild_ = 0;  // above 0 while prepared for reading
};

QZ_REGISTER_CLASS(CIMJSONTranslator, "{CFF64D08-4DF4-433C-809F-6F653DE2331C}");

}  // namespace Kesh
