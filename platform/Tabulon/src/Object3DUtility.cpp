#include "Tabulon/Object3DUtility.h"

#include <Formix/GeometryTypes.h>
#include <Qzbase/BString.h>
#include <Qzbase/QzObject.h>

#include <cwctype>

#include "Tabulon/ClassIds.h"

namespace {

constexpr wchar_t kSuffix[] = L"_3DObjects";

bool NameMarksObjects(IUnknown* dataset) {
  ComPtr<IDataset> named;
  BString name;
  if (!dataset || FAILED(named.QueryFrom(dataset)) || FAILED(named->get_Name(name.Out()))) return false;
  const std::wstring text = name.c_str();
  const size_t suffix = std::size(kSuffix) - 1;
  if (text.size() <= suffix) return false;
  for (size_t i = 0; i < suffix; ++i)
    if (std::towlower(text[text.size() - suffix + i]) != std::towlower(kSuffix[i])) return false;
  return true;
}

class Object3DUtility final : public QzObject<I3DObjectUtility> {
 public:
  HRESULT IsObject3DTable(ITable* table, VARIANT_BOOL* result) override {
    if (!result) return E_POINTER;
    *result = NameMarksObjects(table) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT IsObject3DFeatureClass(IFeatureClass* featureClass, VARIANT_BOOL* result) override {
    if (!result) return E_POINTER;
    LONG shape = 0;
    *result = featureClass && SUCCEEDED(featureClass->get_ShapeType(&shape)) && shape == formix::kGeometryMultiPatch &&
                      NameMarksObjects(featureClass)
                  ? VARIANT_TRUE
                  : VARIANT_FALSE;
    return S_OK;
  }
};

const QzClassRegistrar kRegistrar(tabulon::CLSID_Object3DUtility, L"Object3DUtility",
                                  &QzCreateObjectOf<Object3DUtility>);

}  // namespace
