// Annotation (text) feature classes: point features that carry a text and the symbol it is
// drawn with (font, size, colour) in fixed fields. A feature class with these fields reports
// feature type 11 (kFeatureTypeAnnotation), in memory and in a GeoPackage alike.
#pragma once

#include <string>

#include <ole/oleauto.h>

#include "Tabulon/Row.h"
#include "Tabulon/Table.h"
#include "Tabulon/Workspace.h"

namespace tabulon {

inline constexpr const wchar_t* kAnnotationTextField = L"TextString";
inline constexpr const wchar_t* kAnnotationFontField = L"FontName";
inline constexpr const wchar_t* kAnnotationSizeField = L"FontSize";
inline constexpr const wchar_t* kAnnotationColorField = L"TextColor";  // "#RRGGBBAA"
inline constexpr const wchar_t* kAnnotationSymbolField = L"SymbolID";
inline constexpr LONG kAnnotationTextLength = 1024;

// One text of an annotation feature and its symbol.
struct AnnotationText {
  std::wstring text;
  std::wstring font = L"Sans";
  double size = 10.0;  // points
  unsigned char rgba[4] = {0, 0, 0, 255};
  LONG symbolId = -1;  // the annotation class's symbol, -1 for a symbol of its own
};

// Whether `fields` hold the annotation fields with their types.
bool HasAnnotationFields(IFields* fields);

// Creates the point feature class `name` in `workspace` with the annotation fields and the
// fields of `extra` (object id, geometry and annotation field names of `extra` are left out).
// E_POINTER without workspace or out reference; the workspace's failure otherwise.
HRESULT CreateAnnotationFeatureClass(IWorkspace* workspace, BSTR name, ISpatialReference* sr, IFields* extra,
                                     IFeatureClass** featureClass);

// The reference scale of an annotation class (0: none, its texts keep their size at every
// scale) and the unit code (formix::UnitCode) of the map units it was made for, kept with the
// class in its workspace (in a GeoPackage they persist). E_POINTER without the class or out
// pointers; E_INVALIDARG for a class that is no annotation class of a workspace on files or
// in memory, or a scale that is negative or not finite. Get: S_FALSE and 0, 0 when none is kept.
HRESULT PutAnnotationReferenceScale(IFeatureClass* featureClass, double referenceScale, LONG units);
HRESULT GetAnnotationReferenceScale(IFeatureClass* featureClass, double* referenceScale, LONG* units);

// Writes the text, its symbol and its point into an annotation feature (not stored).
// E_INVALIDARG when the feature is no annotation feature or the text is empty.
HRESULT PutAnnotation(IFeature* feature, const AnnotationText& text, IGeometry* point);

// Reads them back; S_FALSE when the row carries no text.
HRESULT GetAnnotation(IRow* row, AnnotationText* text);

// "#RRGGBBAA" of a colour and back (false for other text).
std::wstring AnnotationColorText(const unsigned char rgba[4]);
bool ParseAnnotationColor(const std::wstring& text, unsigned char rgba[4]);

}  // namespace tabulon
