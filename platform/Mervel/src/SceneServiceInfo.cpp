// The scene service information object: reads one layer description of a scene service and
// answers its store profile and layer type.
#include <Mervel/SceneServiceInfo.h>

#include <string>

#include <Krgapi/KRGError.h>
#include <Mervel/IndexedSceneLayerUtil.h>
#include <Modelra/CIM.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/JSONParse.h>
#include <Qzbase/QzObject.h>
#include <Qzbase/UrlFetch.h>

namespace Kesh {
namespace {

// The text member `name` of `object`; empty when absent or not a text.
std::wstring TextMember(const rapidjson::Value& object, const char* name) {
  auto member = object.FindMember(name);
  if (member == object.MemberEnd() || !member->value.IsString()) return {};
  return ole::FromUtf8(std::string(member->value.GetString(), member->value.GetStringLength()));
}

class SceneServiceInfo : public QzObject<ISceneServiceInfo> {
 public:
  HRESULT Reserved3() override { return E_NOTIMPL; }
  HRESULT Reserved4() override { return E_NOTIMPL; }
  HRESULT Reserved5() override { return E_NOTIMPL; }
  HRESULT Reserved6() override { return E_NOTIMPL; }
  HRESULT Reserved7() override { return E_NOTIMPL; }
  HRESULT Reserved8() override { return E_NOTIMPL; }
  HRESULT Reserved9() override { return E_NOTIMPL; }
  HRESULT Reserved10() override { return E_NOTIMPL; }
  HRESULT Reserved11() override { return E_NOTIMPL; }
  HRESULT Reserved12() override { return E_NOTIMPL; }
  HRESULT Reserved13() override { return E_NOTIMPL; }

  HRESULT GetLayerProfile(ICIMDataConnection* connection, BSTR* profile, BSTR* layerType) override {
    if (!profile || !layerType) return E_POINTER;
    *profile = nullptr;
    *layerType = nullptr;
    std::wstring serviceURL;
    LONG layerId = -1, sublayerId = -1;
    bool isService = false;
    if (!connection ||
        FAILED(IndexedSceneLayerUtil::GetConnectionInfo(connection, serviceURL, layerId, isService, sublayerId)) ||
        !isService)
      return KRG::ReportError(E_INVALIDARG, L"The connection names no scene service URL.");

    const bool byId = layerId >= 0;
    const std::wstring url =
        byId ? serviceURL + L"/layers/" + std::to_wstring(layerId) + L"?f=json" : serviceURL + L"?f=json";
    QzUrlFetchOptions options;
    options.allowedHosts = QzAllowedFetchHosts();
    options.maxBytes = kMaxSceneServiceJSONBytes;
    std::string body;
    std::wstring reason;
    if (const HRESULT hr = QzFetchUrl(url, options, &body, &reason); hr != S_OK)
      return KRG::ReportError(FAILED(hr) ? hr : E_FAIL, (L"The scene service cannot be read: " + reason).c_str());

    rapidjson::Document doc;
    const QzJSONParseResult parsed = QzParseJSONDocument(body, &doc);
    if (!parsed.Ok() || !doc.IsObject())
      return KRG::ReportError(
          E_FAIL, (L"The scene service answered no JSON object" + (parsed.Ok() ? L"" : L": " + parsed.Reason()) + L".").c_str());
    const rapidjson::Value* layer = &doc;
    if (!byId) {
      auto layers = doc.FindMember("layers");
      if (layers == doc.MemberEnd() || !layers->value.IsArray() || layers->value.Empty() ||
          !layers->value[0].IsObject())
        return KRG::ReportError(E_FAIL, L"The scene service lists no layer.");
      layer = &layers->value[0];
    }
    std::wstring storeProfile;
    auto store = layer->FindMember("store");
    if (store != layer->MemberEnd() && store->value.IsObject()) storeProfile = TextMember(store->value, "profile");
    BString profileText(storeProfile), typeText(TextMember(*layer, "layerType"));
    *profile = profileText.Detach();
    *layerType = typeText.Detach();
    return S_OK;
  }
};

}  // namespace

QZ_REGISTER_CLASS(SceneServiceInfo, "{9B4E2885-D47C-428A-B574-DF42CC7B6AB7}");

}  // namespace Kesh
