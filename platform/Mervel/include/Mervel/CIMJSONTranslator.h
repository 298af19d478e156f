// The CIM JSON version translator. Prepared for a target version, it brings CIM JSON written
// by this platform to that version: the members stay in the platform's form and the target
// version is stamped into the object's "version" member. Prepared for a source version, it
// passes CIM JSON of the platform's version or an earlier one as it is (the platform reads
// one CIM form) and refuses that of a later version, whose members it cannot know.
#pragma once

#include <ole/oleauto.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IJSONObject;

struct ICIMJSONTranslator : IUnknown {
  // Prepares for a target version; the two numbers and the JSON object are kept for
  // callers that pass them and not read.
  virtual HRESULT Prepare(LONG flags, LONG depth, BSTR targetVersion, IJSONObject* json) = 0;
  virtual HRESULT get_TargetVersion(BSTR* version) = 0;
  // Rewrites the JSON in place for the version last prepared; E_UNEXPECTED when unprepared.
  virtual HRESULT Translate(IJSONObject* json) = 0;
  // Prepares for reading CIM JSON of `sourceVersion`, first written by platform build
  // `build` (XmlNamespaceUtil::GetBuildNumber). E_INVALIDARG for an empty version or a
  // build below 1.
  virtual HRESULT PrepareSource(BSTR sourceVersion, LONG build) = 0;

 protected:
  ~ICIMJSONTranslator() = default;
};
OLE_DECLARE_IID(ICIMJSONTranslator, "{15FD86A5-E665-47E7-A991-8F31ABEE71ED}");
inline constexpr CLSID CLSID_CIMJSONTranslator = OLE_GUID("{CFF64D08-4DF4-433C-809F-6F653DE2331C}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
