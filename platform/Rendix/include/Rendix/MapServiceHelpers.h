// Where-clause helpers of the cartography library used by map services.
#pragma once

#include <string>
#include <unordered_map>

#include <ole/oleauto.h>

#include <Qzbase/BString.h>
#include <Qzbase/IJSONObject.h>
#include <Qzbase/String.h>

#include <Qzbase/ValueArrays.h>
#include <Tabulon/AttachmentManager.h>
#include <Tabulon/IdSet.h>
#include <Tabulon/Table.h>

namespace MapServiceHelpers {

// The safe form of a client where clause for `table` (may be null): the clause unchanged
// when GdbCoreUtil::ValidateWhereClauseEx accepts it (with `enforceSQL92` as its
// standardized flag), else that failure with `out` empty. An empty clause is safe.
HRESULT GetSafeWhereClause(bool enforceSQL92, ITable* table, const wchar_t* where, String& out);

// `text` as an SQL string literal: in single quotes, its own quotes doubled.
std::wstring QuotedLiteral(const std::wstring& text);

// The user of the request on this thread, as a new BSTR (empty when nobody is logged in).
HRESULT GetLoggedInUsername(BSTR* name);
// Sets the user of the requests on this thread (the host does, from the request's identity).
void SetLoggedInUsername(const wchar_t* name);

// Restricts `where` to the rows that `user` owns: when the table has an owner field
// ("created_user" or "Creator", any case) `out` becomes "(<where>) AND (<field> = '<user>')"
// (or the owner test alone for an empty clause; the user's name is a quoted literal) and
// the answer is true. Otherwise `out` is `where` unchanged and the answer is false.
// An empty user name owns nothing: the owner test is "1 = 0".
bool UpdateWhereClauseForOwnershipAccessControl(ITable* table, const wchar_t* where, const wchar_t* user,
                                                String& out, bool ignoreOwnership);

// For each id of `ids`, whether `user` owns that row of `table`: true for an existing row
// that the ownership clause of `user` keeps (every existing row of a table without an owner
// field), false otherwise. E_POINTER without ids, table or map; a failing read is returned.
HRESULT ComputeOwnedObjectIdsHashFromOids(IIdSet* ids, ITable* table, const wchar_t* user,
                                          std::unordered_map<LONGLONG, bool>* owned);

// For each attachment id of `ids`, whether `user` owns it: true for an attachment that
// `manager` (the attachment manager of `table`) keeps and whose row `user` owns, as
// ComputeOwnedObjectIdsHashFromOids judges rows; false for every other id. A row is the
// one of the attachment's parent global id in `globalIdField` when that field is named and
// the attachment carries one, else the one of its parent object id. `parentId`, when 0 or
// more, is the row the request names: when `user` does not own it, no attachment is owned.
// E_POINTER without manager, table, ids or map; a failing read is returned.
HRESULT ComputeOwnedAttachments(IAttachmentManager* manager, ITable* table, ILongArray* ids, LONGLONG parentId,
                                const wchar_t* user, const wchar_t* globalIdField,
                                std::unordered_map<LONGLONG, bool>* owned);

// Names of request properties: limit renderers and field lists to the left table of a
// join; list 3D object layers.
inline constexpr const wchar_t* c_limitRendererToLeftLayer = L"LimitRendererToLeftLayer";
inline constexpr const wchar_t* c_expose3DObjectLayers = L"Expose3DObjectLayers";

// The name of the table's field of the global id type; empty when it has none.
String ObtainGlobalIDFieldName(ITable* table);

// "ovraRelRoleAny", "ovraRelRoleOrigin", "ovraRelRoleDestination" for the role codes 1 to 3
// (tabulon::RelRole); empty text for other codes.
String ConvertRelRoleToXMLString(long role);
// "ovraRelCardinalityOneToOne", "ovraRelCardinalityOneToMany",
// "ovraRelCardinalityManyToMany" for the codes 1 to 3 (tabulon::RelCardinality); empty
// text for other codes.
String ConvertCardinalityToXMLString(long cardinality);

// Whether the request asks for a buffer of "distance" (a number above 0) around its
// geometry, with the "units" it gives (empty when absent).
HRESULT IsDistanceQuery(bool* isDistance, double* distance, String* units, IJSONObject* input);
// Replaces the filter's geometry by the buffer of `geometry` (in `sr`, its spatial
// reference): `distance` in `units` ("ovraSRUnit_Meter", "ovraSRUnit_StatuteMile",
// "ovraSRUnit_Foot", "ovraSRUnit_Kilometer", "ovraSRUnit_NauticalMile",
// "ovraSRUnit_USNauticalMile"), or in the units of `sr` when `units` is empty. Geographic
// geometries are buffered in meters in an azimuthal equidistant projection about their
// extent's centre. E_INVALIDARG for a distance of 0 or below or unknown units.
HRESULT BufferInputGeometry(ISpatialFilter* filter, IGeometry* geometry, ISpatialReference* sr, double distance,
                            const wchar_t* units);

// The factor that turns a resolution in the units of `sr` per pixel into a scale
// denominator at `dpi` (meters per unit × dpi / 0.0254). Degrees of a geographic system are
// measured on the equator of its datum's spheroid (`spheroid` true) or of the sphere of
// 6378137 meters (false). E_INVALIDARG for a system of unknown kind or unit, or a dpi that
// is no number above 0.
HRESULT ResolutionToScaleFactorForWMTS(ISpatialReference* sr, double dpi, bool spheroid, double* factor);

// Records a message of the module's string table (`id`, with two arguments) for the host
// to show with the failure of the request on this thread.
void SetErrorMessage(long id, long first, long second);
// The id of the message recorded on this thread, 0 when none.
long GetErrorMessageId();

}  // namespace MapServiceHelpers

namespace MapServiceHelpers {

// A file name in `directory` that no file has yet: `prefix`, a fresh GUID's 32 hexadecimal
// digits (no dashes or braces) and `extension` (with or without its dot). Empty when no
// GUID can be made.
String GenerateGUIDFileName(const String& directory, const String& prefix, const String& extension);
// `name` with every character that a file name cannot hold ('/', '\\', ':', '*', '?', '"',
// '<', '>', '|' and control characters) replaced by '_', and every ".." by "__", so the
// name never leaves the folder it is joined to.
String FixInvalidFileName(const String& name);

}  // namespace MapServiceHelpers

namespace MapServiceHelpers {

// Label expressions of the script engines in the simple form: field references "[name]",
// string literals in double quotes (a quote doubled) and numbers, joined by " CONCAT ".
// Only field references, literals and the engine's concatenation are translated; the
// text is never evaluated or run. On success `error` is empty; otherwise `converted` is
// empty and `error` says what could not be translated. E_INVALIDARG then, S_OK on success.
//
// VBScript: [field], "text" ("" inside), numbers, joined by & or +.
HRESULT ConvertVBScriptExpression(const String& expression, String& converted, String& error);
// JScript: [field], "text" or 'text' (backslash escapes of quotes and backslashes),
// numbers, joined by +.
HRESULT ConvertJScriptExpression(const String& expression, String& converted, String& error);
// Python: [field] or !field!, "text" or 'text' (backslash escapes), numbers, joined by +.
HRESULT ConvertPythonScriptExpression(const String& expression, String& converted, String& error);
// The simple form itself, checked and written in its canonical spacing.
HRESULT ConvertSimpleScriptExpression(const String& expression, String& converted, String& error);

}  // namespace MapServiceHelpers

namespace MapServiceHelpers {

// The keyword of a map unit code (formix::UnitCode): "ovraMeters", "ovraDecimalDegrees" ...;
// "ovraUnknownUnits" for 0 and for codes without a keyword.
BString units2BString(long code);

}  // namespace MapServiceHelpers

namespace MapServiceHelpers {

// "resultType" of a query: "none" 0, "tile" 1, "standard" 2 (any letter case); -1 for
// any other text.
inline constexpr long kResultTypeNone = 0, kResultTypeTile = 1, kResultTypeStandard = 2;
long ResultTypeOptionStringToEnum(const wchar_t* text);

// Writes `extent` into `object` as GeoJSON does: "bbox" [xmin, ymin, xmax, ymax] and,
// when `sr` has an EPSG code, "crs" {"type": "name", "properties": {"name":
// "EPSG:<code>"}}. E_POINTER without an extent or object; E_INVALIDARG for an empty
// envelope.
HRESULT AddGeoJSONExtent(ISpatialReference* sr, IEnvelope* extent, IJSONObject* object);

}  // namespace MapServiceHelpers

namespace MapServiceHelpers {

// The envelope that an image of the pixel rectangle (left, top, right, bottom) at `dpi`
// shows about `center` at 1:`scale`, in `sr` (the centre's own reference when null;
// geographic degrees are measured on the equator of the ellipsoid, units of neither kind
// count as meters). E_POINTER without centre or output, E_INVALIDARG for an empty
// rectangle, a scale or dpi that is not positive and finite, or an empty centre.
HRESULT GetCenterAndScaleExtent(IPoint* center, double scale, long left, long top, long right, long bottom,
                                double dpi, ISpatialReference* sr, IEnvelope** extent);

}  // namespace MapServiceHelpers
