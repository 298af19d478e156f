/*
 * Provides the unique-value and class-breaks classification definitions as registered COM objects.
 * Both take their shared properties from one macro list and add those of their own kind, and both
 * answer the common definition interface through the template below.
 */
#include "Carto/DataClassificationDefs.h"

#include "CartoRegistration.h"

namespace {

// Each kind also answers its base interface.
template <class Kind>
class Definition : public QzObject<Kind> {
 protected:
  HRESULT QueryOther(REFIID iid, void** out) override {
    // QzObject is given Kind alone, so a request for the base interface ends up here; the
    // reference added below belongs to the caller.
    if (iid != IID_IDataClassificationDef) return E_NOINTERFACE;
    *out = static_cast<IDataClassificationDef*>(static_cast<Kind*>(this));
    this->AddRef();
    return S_OK;
  }
};

class UniqueValueDefinition : public Definition<IUniqueValueDefinition> {
 public:
  UniqueValueDefinition() { FieldDelimiter_.v = L","; }
  CARTO_DATA_CLASSIFICATION_DEF_PROPERTIES(CARTO_IMPLEMENT)
  CARTO_UNIQUE_VALUE_DEF_PROPERTIES(CARTO_IMPLEMENT)
};

class ClassBreaksDefinition : public Definition<IClassBreaksDefinition> {
 public:
  ClassBreaksDefinition() { NormalizationType_.v = 4; }
  CARTO_DATA_CLASSIFICATION_DEF_PROPERTIES(CARTO_IMPLEMENT)
  CARTO_CLASS_BREAKS_DEF_PROPERTIES(CARTO_IMPLEMENT)
};

}  // namespace

CARTO_REGISTER(UniqueValueDefinition);
CARTO_REGISTER(ClassBreaksDefinition);
