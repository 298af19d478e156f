/*
 * Holds one unit's code, name and factor in a COM object whose values are set at construction and
 * only read afterwards, and hands it out as an interface pointer.
 */
#include "Formix/Unit.h"

#include <string>

#include <Qzbase/BString.h>
#include <Qzbase/QzObject.h>

namespace {

class Unit final : public QzObject<IUnit> {
 public:
  // A null name is stored as an empty one, because std::wstring must not be built from a null
  // pointer.
  Unit(LONG code, const wchar_t* name, double factor) : code_(code), name_(name ? name : L""), factor_(factor) {}

  HRESULT get_FactoryCode(LONG* code) override {
    if (!code) return E_POINTER;
    *code = code_;
    return S_OK;
  }
  HRESULT get_Name(BSTR* name) override {
    if (!name) return E_POINTER;
    *name = BString(name_).Detach();
    return S_OK;
  }
  HRESULT get_ConversionFactor(double* factor) override {
    if (!factor) return E_POINTER;
    *factor = factor_;
    return S_OK;
  }

 private:
  LONG code_;
  std::wstring name_;
  double factor_;
};

}  // namespace

namespace formix {

ComPtr<IUnit> MakeUnit(LONG code, const wchar_t* name, double factor) {
  return QzMakeObject<Unit, IUnit>(code, name, factor);
}

}  // namespace formix
