/*
 * Holds the settings of the classic renderers, their class infos, the labeling objects and the
 * layer drawing descriptions, and carries them to and from XML. The renderers share one template
 * that answers whether a feature class can be drawn: its shape is tested first, then the fields
 * the renderer names. Property macros generate the accessors, and a property list given to the
 * serialization macros decides what travels in the XML. Lists are the exception: they pass the
 * work to a separate serializer object that holds a reference to them.
 */
#include "Carto/ClassicRenderers.h"

#include "CartoRegistration.h"
#include "XMLProperties.h"

#include <Formix/GeometryTypes.h>
#include <Qzbase/BString.h>

#include <string>
#include <vector>

namespace {

// A null feature class is answered with false here, which lets CanRender go on to the field check
// without testing the pointer again.
bool IsDrawableShape(IFeatureClass* featureClass) {
  LONG shape = formix::kGeometryNull;
  if (!featureClass || FAILED(featureClass->get_ShapeType(&shape))) return false;
  return shape == formix::kGeometryPoint || shape == formix::kGeometryMultipoint ||
         shape == formix::kGeometryPolyline || shape == formix::kGeometryPolygon ||
         shape == formix::kGeometryMultiPatch;
}

// True when every name of `names` (joined by `delimiter`; blanks around a name ignored) is
// a field of the feature class; an empty list names no field.
bool HasFields(IFeatureClass* featureClass, const std::wstring& names, const std::wstring& delimiter) {
  // The feature class must not be null here. One that is no table has no fields to look up and
  // fails the check.
  ComPtr<ITable> table;
  if (FAILED(featureClass->QueryInterface(IID_ITable, table.OutVoid())) || !table) return false;
  size_t start = 0;
  // The bound includes the size itself, so an empty list and a trailing delimiter each yield one
  // last blank name, which is skipped. "A, B" gives "A", then " B" trimmed to "B", and `start`
  // ends at 5, past the length of 4.
  while (start <= names.size()) {
    // An empty delimiter makes the whole text a single name.
    size_t end = delimiter.empty() ? std::wstring::npos : names.find(delimiter, start);
    if (end == std::wstring::npos) end = names.size();
    std::wstring name = names.substr(start, end - start);
    const size_t first = name.find_first_not_of(L' ');
    name = first == std::wstring::npos ? L"" : name.substr(first, name.find_last_not_of(L' ') - first + 1);
    LONG index = -1;
    // A field counts as missing when the lookup fails and also when it succeeds with a negative
    // index.
    if (!name.empty() && (FAILED(table->FindField(BString(name), &index)) || index < 0)) return false;
    start = end + delimiter.size();
    // Leaves after the one name there is, since an empty delimiter gives the loop nothing to
    // advance past.
    if (delimiter.empty()) break;
  }
  return true;
}

// One list drives both WriteParts and ReadPart, so a property added here is written and read
// alike.
#define CARTO_RENDERER_PARTS_XML(X) \
  CARTO_ROTATION3D_PROPERTIES(X)    \
  X(BSTR, TransparencyExpression, BSTR) CARTO_SIZE_RANGE_PROPERTIES(X)

// A renderer also answers IFeatureRenderer and the visual-variable targets.
template <class I, class... Parts>
class Renderer : public QzObject<I, IFeatureRenderer, IRotation3DTarget, ITransparencyTarget, ISizeRangeTarget, Parts...> {
 public:
  // The order of the tests matters: the shape test rejects a null class before HasRendererFields
  // uses it. An unsuitable class is a false answer, not an error.
  HRESULT CanRender(IFeatureClass* featureClass, VARIANT_BOOL* can) override {
    if (!can) return E_POINTER;
    *can = IsDrawableShape(featureClass) && HasRendererFields(featureClass) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  CARTO_ROTATION3D_PROPERTIES(CARTO_IMPLEMENT)
  CARTO_IMPLEMENT(BSTR, TransparencyExpression, BSTR)
  CARTO_SIZE_RANGE_PROPERTIES(CARTO_IMPLEMENT)

 protected:
  // A renderer that names no fields keeps this default, so the shape alone decides for it.
  virtual bool HasRendererFields(IFeatureClass*) { return true; }
  // The parts' properties in a renderer's XML content.
  HRESULT WriteParts(std::wstring& out) {
    HRESULT hr = S_OK;
    CARTO_RENDERER_PARTS_XML(CARTO_XML_WRITE)
    return hr;
  }
  // S_FALSE reports that the element is none of the shared parts, as opposed to a failure while
  // reading one.
  HRESULT ReadPart(const std::wstring& name, IXMLElement* child) {
    CARTO_RENDERER_PARTS_XML(CARTO_XML_READ)
    return S_FALSE;
  }
};

// Renderers, their infos and lists write and read themselves as XML (XMLProperties.h).
class SimpleRenderer : public Renderer<ISimpleRenderer, IXMLSerialize> {
  CARTO_SIMPLE_RENDERER_PROPERTIES(CARTO_IMPLEMENT)
  CARTO_XML_SERIALIZE_WITH(SimpleRenderer, CARTO_SIMPLE_RENDERER_PROPERTIES, WriteParts, ReadPart)
};

class UniqueValueInfo : public QzObject<IUniqueValueInfo, IXMLSerialize> {
  CARTO_UNIQUE_VALUE_PROPERTIES(CARTO_IMPLEMENT)
  CARTO_XML_SERIALIZE(UniqueValueInfo, CARTO_UNIQUE_VALUE_PROPERTIES)
};

// Keeps the field names in two forms: one by one for indexed access, and joined in `Fields_`,
// which the field check reads. Changes made through the indexed setters rebuild the joined form.
class UniqueValueRenderer : public Renderer<IUniqueValueRenderer, IXMLSerialize, IRendererColors, IUniqueValueFields> {
 public:
  UniqueValueRenderer() { FieldDelimiter_.v = L","; }
  CARTO_UNIQUE_VALUE_RENDERER_PROPERTIES(CARTO_IMPLEMENT)
  CARTO_RENDERER_COLORS_PROPERTIES(CARTO_IMPLEMENT)

 public:
  HRESULT get_FieldCount(LONG* count) override {
    return count ? (*count = static_cast<LONG>(fieldNames_.size()), S_OK) : E_POINTER;
  }
  // Existing names survive a change of count and added ones start blank. Names A and B with a
  // count of 3 join to "A,B,", and HasFields skips the blank third name.
  HRESULT put_FieldCount(LONG count) override {
    if (count < 0 || count > 3) return E_INVALIDARG;
    fieldNames_.resize(static_cast<size_t>(count));
    fieldIsText_.resize(static_cast<size_t>(count), VARIANT_FALSE);
    JoinFields();
    return S_OK;
  }
  // An index beyond the current count is refused, so the count has to be set before fields are put
  // or read. The caller owns the returned string.
  HRESULT get_Field(LONG index, BSTR* name) override {
    if (!name) return E_POINTER;
    *name = nullptr;
    if (index < 0 || static_cast<size_t>(index) >= fieldNames_.size()) return E_INVALIDARG;
    *name = SysAllocString(fieldNames_[static_cast<size_t>(index)].c_str());
    return *name ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT put_Field(LONG index, BSTR name) override {
    if (index < 0 || static_cast<size_t>(index) >= fieldNames_.size()) return E_INVALIDARG;
    // A null name is stored as an empty one; the length comes from the string itself, not from a
    // terminator.
    fieldNames_[static_cast<size_t>(index)].assign(name ? name : L"", name ? SysStringLen(name) : 0);
    JoinFields();
    return S_OK;
  }
  HRESULT get_FieldIsText(LONG index, VARIANT_BOOL* text) override {
    if (!text) return E_POINTER;
    if (index < 0 || static_cast<size_t>(index) >= fieldIsText_.size()) return E_INVALIDARG;
    *text = fieldIsText_[static_cast<size_t>(index)];
    return S_OK;
  }
  HRESULT put_FieldIsText(LONG index, VARIANT_BOOL text) override {
    if (index < 0 || static_cast<size_t>(index) >= fieldIsText_.size()) return E_INVALIDARG;
    // Any nonzero input is stored as VARIANT_TRUE, so readers can compare against that one value.
    fieldIsText_[static_cast<size_t>(index)] = text ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }

 private:
  // Replaces whatever `Fields_` held, using the delimiter as it stands at the moment of the call.
  void JoinFields() {
    std::wstring joined;
    for (size_t i = 0; i < fieldNames_.size(); ++i) joined += (i ? FieldDelimiter_.v : L"") + fieldNames_[i];
    Fields_.v = joined;
  }
  // These two run in parallel by field index, so put_FieldCount must always resize both.
  std::vector<std::wstring> fieldNames_;
  std::vector<VARIANT_BOOL> fieldIsText_;

 public:
  CARTO_XML_SERIALIZE_WITH(UniqueValueRenderer, CARTO_UNIQUE_VALUE_RENDERER_PROPERTIES, WriteParts, ReadPart)

 protected:
  // Checks the joined text, split again at the same delimiter that JoinFields puts between the
  // names.
  bool HasRendererFields(IFeatureClass* featureClass) override {
    return HasFields(featureClass, Fields_.v, FieldDelimiter_.v);
  }
};

class ClassBreakInfo : public QzObject<IClassBreakInfo, IXMLSerialize> {
  CARTO_CLASS_BREAK_PROPERTIES(CARTO_IMPLEMENT)
  CARTO_XML_SERIALIZE(ClassBreakInfo, CARTO_CLASS_BREAK_PROPERTIES)
};

// The five properties after the first line come from the part interfaces and are implemented one
// by one in the class. A further one of that kind must be added in both places to travel in the
// XML.
#define CARTO_CLASS_BREAKS_RENDERER_XML(X)   \
  CARTO_CLASS_BREAKS_RENDERER_PROPERTIES(X)  \
  X(BOOL, ShowClassGaps, long)               \
  X(BSTR, ExclusionDescription, BSTR)        \
  X(BSTR, ExclusionLabel, BSTR)              \
  X(OBJ, ExclusionSymbol, IUnknown)          \
  X(BOOL, ShowExclusionClass, long)

// Its classification, normalization and excluded-features parts share the properties of
// the same name with IClassBreaksRenderer.
class ClassBreaksRenderer
    : public Renderer<IClassBreaksRenderer, IClassificationProperties, IDataNormalization, IExcludedFeatures,
                      IXMLSerialize, IRendererColors> {
 public:
  // Classes sort ascending unless the caller says otherwise; a boolean slot would not start out
  // true by itself.
  ClassBreaksRenderer() { SortClassesAscending_.v = VARIANT_TRUE; }
  CARTO_CLASS_BREAKS_RENDERER_PROPERTIES(CARTO_IMPLEMENT)
  CARTO_RENDERER_COLORS_PROPERTIES(CARTO_IMPLEMENT)
  CARTO_IMPLEMENT(BOOL, ShowClassGaps, long)
  CARTO_IMPLEMENT(BSTR, ExclusionDescription, BSTR)
  CARTO_IMPLEMENT(BSTR, ExclusionLabel, BSTR)
  CARTO_IMPLEMENT(OBJ, ExclusionSymbol, IUnknown)
  CARTO_IMPLEMENT(BOOL, ShowExclusionClass, long)
  CARTO_XML_SERIALIZE_WITH(ClassBreaksRenderer, CARTO_CLASS_BREAKS_RENDERER_XML, WriteParts, ReadPart)

 protected:
  bool HasRendererFields(IFeatureClass* featureClass) override {
    // The empty delimiter keeps each property whole, so a comma inside a name does not split it.
    // With no normalization field the second check passes, because a blank name asks for nothing.
    return HasFields(featureClass, Field_.v, L"") && HasFields(featureClass, NormalizationField_.v, L"");
  }
};

// The labeling objects and drawing descriptions write and read themselves as XML
// (XMLProperties.h); a list through a serializer of its own that keeps it alive.
#define CARTO_POINT_PLACEMENT_XML(X) X(LONG, PlacementCode, LONG)
#define CARTO_LINE_PLACEMENT_XML(X) X(LONG, PositionCode, LONG)
#define CARTO_POLYGON_PLACEMENT_XML(X) X(LONG, PlacementCode, LONG) X(BOOL, InsidePolygon, long)
#define CARTO_LABELING_DESCRIPTION_XML(X) X(OBJ, LabelClasses, ILabelClasses)

// Adds XML to a list without making the list itself an IXMLSerialize. `Id` is the class id the
// list is saved under.
template <class List, class Element, const CLSID& Id>
class XMLList : public carto::ListHolder<List, Element> {
 protected:
  // Each request for IXMLSerialize makes a new serializer, so two requests give different
  // pointers. It is returned without an AddRef here: the caller takes over the reference it was
  // created with.
  HRESULT QueryOther(REFIID iid, void** out) override {
    *out = nullptr;
    if (iid != ole::iid_of<IXMLSerialize>()) return E_NOINTERFACE;
    auto* serializer = new (std::nothrow) Serializer(this);
    if (!serializer) return E_OUTOFMEMORY;
    *out = static_cast<IXMLSerialize*>(serializer);
    return S_OK;
  }

 private:
  class Serializer : public QzObject<IXMLSerialize> {
   public:
    explicit Serializer(List* list) : list_(list) {}
    // Reports the list's class id rather than one of the serializer, so that the saved content
    // names the list.
    HRESULT GetClassID(CLSID* clsid) override { return clsid ? (*clsid = Id, S_OK) : E_POINTER; }
    HRESULT WriteContent(BSTR* content) override {
      if (!content) return E_POINTER;
      *content = nullptr;
      // The text is collected in a local string first, so a failing element leaves the caller with
      // a null content and no fragment.
      std::wstring out;
      HRESULT hr = carto::xml::WriteList<List, Element>(list_.get(), out);
      if (FAILED(hr)) return hr;
      *content = carto::xml::NewBstr(out);
      return *content ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT ReadContent(IXMLElement* element) override {
      // Reads into the very list the serializer was requested from; no second list is made.
      return carto::xml::ReadList<List, Element>(list_.get(), element);
    }

   private:
    // A counted reference keeps the list alive while a caller holds just the serializer. The list
    // keeps no pointer back, so the two form no cycle.
    ComPtr<List> list_;
  };
};

class PointPlacement : public QzObject<IPointPlacement, IXMLSerialize> {
  CARTO_IMPLEMENT(LONG, PlacementCode, LONG)
  CARTO_XML_SERIALIZE(PointPlacement, CARTO_POINT_PLACEMENT_XML)
};

class LinePlacement : public QzObject<ILinePlacement, IXMLSerialize> {
  CARTO_IMPLEMENT(LONG, PositionCode, LONG)
  CARTO_XML_SERIALIZE(LinePlacement, CARTO_LINE_PLACEMENT_XML)
};

// Unlike the point and line placements it stores a flag beside its code, and both are named in its
// XML list.
class PolygonPlacement : public QzObject<IPolygonPlacement, IXMLSerialize> {
  CARTO_IMPLEMENT(LONG, PlacementCode, LONG)
  CARTO_IMPLEMENT(BOOL, InsidePolygon, long)
  CARTO_XML_SERIALIZE(PolygonPlacement, CARTO_POLYGON_PLACEMENT_XML)
};

class LabelClass : public QzObject<ILabelClass, IXMLSerialize> {
  CARTO_LABEL_CLASS_PROPERTIES(CARTO_IMPLEMENT)
  CARTO_XML_SERIALIZE(LabelClass, CARTO_LABEL_CLASS_PROPERTIES)
};

// Its one property is the list of label classes, itself an object that supplies IXMLSerialize
// through XMLList.
class LabelingDescription : public QzObject<ILabelingDescription, IXMLSerialize> {
  CARTO_IMPLEMENT(OBJ, LabelClasses, ILabelClasses)
  CARTO_XML_SERIALIZE(LabelingDescription, CARTO_LABELING_DESCRIPTION_XML)
};

class FeatureLayerDrawingDescription
    : public QzObject<IFeatureLayerDrawingDescription, ILayerDrawingDescription, IXMLSerialize> {
 public:
  // A description nobody has assigned holds layer id -1, which keeps it apart from one that was
  // given id 0.
  FeatureLayerDrawingDescription() { LayerID_.v = -1; }
  CARTO_LAYER_DRAWING_PROPERTIES(CARTO_IMPLEMENT)
  CARTO_XML_SERIALIZE(FeatureLayerDrawingDescription, CARTO_LAYER_DRAWING_PROPERTIES)
};

// The class id in each of these must be the list's own, since GetClassID hands it out as the
// identity of the saved content.
class UniqueValueInfos : public XMLList<IUniqueValueInfos, IUniqueValueInfo, carto::CLSID_UniqueValueInfos> {};
class ClassBreakInfos : public XMLList<IClassBreakInfos, IClassBreakInfo, carto::CLSID_ClassBreakInfos> {};
class LabelClasses : public XMLList<ILabelClasses, ILabelClass, carto::CLSID_LabelClasses> {};
class LayerDrawingDescriptions
    : public XMLList<ILayerDrawingDescriptions, IFeatureLayerDrawingDescription, carto::CLSID_LayerDrawingDescriptions> {};

}  // namespace

CARTO_REGISTER(SimpleRenderer);
CARTO_REGISTER(UniqueValueInfo);
CARTO_REGISTER(UniqueValueInfos);
CARTO_REGISTER(UniqueValueRenderer);
CARTO_REGISTER(ClassBreakInfo);
CARTO_REGISTER(ClassBreakInfos);
CARTO_REGISTER(ClassBreaksRenderer);
CARTO_REGISTER(PointPlacement);
CARTO_REGISTER(LinePlacement);
CARTO_REGISTER(PolygonPlacement);
CARTO_REGISTER(LabelClass);
CARTO_REGISTER(LabelClasses);
CARTO_REGISTER(LabelingDescription);
CARTO_REGISTER(FeatureLayerDrawingDescription);
CARTO_REGISTER(LayerDrawingDescriptions);
