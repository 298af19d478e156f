// The 3D object utility: recognises the feature classes that hold 3D objects and the
// tables that serve the layers drawing them, and, bound to such a feature class, answers
// for its assets. The stand-in's convention: a dataset whose name ends with "_3DObjects"
// (any letter case); a feature class also needs the multipatch shape type. The assets of
// the feature class "<X>_3DObjects" (I3DObjectAssets) are kept in the tables "<X>_AssetMaps_3DObjects" and
// "<X>_Assets_3DObjects" of its workspace.
#pragma once

#include <ole/unknown.h>

#include <Qzbase/ValueArrays.h>

#include "Tabulon/Table.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct I3DObjectUtility : IUnknown {
  // E_POINTER without `result`; a null table or one without a dataset name is no 3D object
  // table (false, S_OK).
  virtual HRESULT IsObject3DTable(ITable* table, VARIANT_BOOL* result) = 0;
  virtual HRESULT IsObject3DFeatureClass(IFeatureClass* featureClass, VARIANT_BOOL* result) = 0;

 protected:
  ~I3DObjectUtility() = default;
};
OLE_DECLARE_IID(I3DObjectUtility, "{4B1E9A36-2C7D-4F85-9E0B-6A3D5C8F1E72}");

// The utility's answers for the assets of one 3D object feature class.
struct I3DObjectAssets : IUnknown {
  // Binds to a 3D object feature class: E_INVALIDARG for anything else. Until a bind
  // succeeds the answers below are E_UNEXPECTED.
  virtual HRESULT Bind(IFeatureClass* featureClass) = 0;
  // The asset tables of the bound class; S_FALSE and null when its workspace has none.
  virtual HRESULT get_AssetMapsTable(ITable** table) = 0;
  virtual HRESULT get_AssetsTable(ITable** table) = 0;
  // The asset formats supported, queried and edited ("glb", "gltf", "obj").
  virtual HRESULT get_SupportedFormats(IStringArray** formats) = 0;
  virtual HRESULT get_QueryFormats(IStringArray** formats) = 0;
  virtual HRESULT get_EditFormats(IStringArray** formats) = 0;
  // Texts of a format: its media type (first), the file pattern of "*" followed by a
  // format (second), and its description (third); E_INVALIDARG for a format not supported.
  virtual HRESULT FirstFormatText(BSTR format, BSTR* text) = 0;
  virtual HRESULT SecondFormatText(BSTR format, BSTR* text) = 0;
  virtual HRESULT ThirdFormatText(BSTR format, BSTR* text) = 0;
  // Role and field name pairs for the fields of the bound class that carry a role: the
  // asset type, source hash and parent feature roles and the "transform/..." roles.
  virtual HRESULT get_TransformFieldRoles(IStringArray** pairs) = 0;
  // The hash algorithm of the asset source hashes.
  virtual HRESULT get_HashAlgorithm(BSTR* algorithm) = 0;
  // Role and field name pairs of the asset-maps table; S_FALSE and null without the table.
  virtual HRESULT get_AssetMapFieldRoles(IStringArray** pairs) = 0;

 protected:
  ~I3DObjectAssets() = default;
};
OLE_DECLARE_IID(I3DObjectAssets, "{2449DFFB-8B6D-4E14-A742-0DE9A50BA048}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
