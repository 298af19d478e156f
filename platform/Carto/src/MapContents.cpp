/*
 * Keeps two independent, ordered lists of objects: pairs with a flag, and items with a kind
 * number. Callers append to them, ask for the count and read back by zero-based index. Nothing is
 * removed or reordered, so an index stays valid for the life of the object.
 */
#include "Carto/MapContents.h"

#include <utility>
#include <vector>

#include <ole/comptr.h>

#include "CartoRegistration.h"

namespace {

class MapContents : public QzObject<IMapContents, IMapContentsItems> {
 public:
  HRESULT AddPair(VARIANT_BOOL flag, IUnknown* object) override {
    // Any non-zero flag is stored as VARIANT_TRUE, so a caller passing 1 reads back -1.
    pairs_.emplace_back(flag ? VARIANT_TRUE : VARIANT_FALSE, ComPtr<IUnknown>(object));
    return S_OK;
  }
  HRESULT get_PairCount(LONG* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(pairs_.size());
    return S_OK;
  }
  HRESULT GetPair(LONG index, VARIANT_BOOL* flag, IUnknown** object) override {
    if (!flag || !object) return E_POINTER;
    *object = nullptr;
    // The negative test comes before the cast, which would turn -1 into a huge index. With three
    // pairs, 0 to 2 are accepted.
    if (index < 0 || static_cast<size_t>(index) >= pairs_.size()) return E_INVALIDARG;
    *flag = pairs_[size_t(index)].first;
    return pairs_[size_t(index)].second.CopyTo(object);
  }
  HRESULT AddItem(IUnknown* object, LONG kind) override {
    items_.emplace_back(ComPtr<IUnknown>(object), kind);
    return S_OK;
  }
  HRESULT get_ItemCount(LONG* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(items_.size());
    return S_OK;
  }
  HRESULT GetItem(LONG index, IUnknown** object, LONG* kind) override {
    if (!object || !kind) return E_POINTER;
    *object = nullptr;
    // On a bad index the object is null and the kind is left untouched.
    if (index < 0 || static_cast<size_t>(index) >= items_.size()) return E_INVALIDARG;
    *kind = items_[size_t(index)].second;
    return items_[size_t(index)].first.CopyTo(object);
  }

 private:
  std::vector<std::pair<VARIANT_BOOL, ComPtr<IUnknown>>> pairs_;
  std::vector<std::pair<ComPtr<IUnknown>, LONG>> items_;
};

}  // namespace

CARTO_REGISTER(MapContents);
