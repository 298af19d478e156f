/*
 * Decides whether a named operation may run under a service's capability list. Build sorts the
 * names of the static lists into a SOAP and a REST table, giving each name one capability class.
 * Check turns the capability text into three flags, looks the name up in one of the tables and
 * tests the flag of its class. Both kinds of refusal leave through Refuse, so the caller gets an
 * error either way and only the message differs.
 */
#include "service/OperationTables.h"

#include <Qzbase/ServerObjectInterfaces.h>
#include <Qzbase/String.h>

#include "frame/ModuleState.h"
#include "service/LogMessages.h"
#include "service/ServiceNames.h"

namespace ovra {
namespace {

// A SOAP name belongs in just one of the three lists: Build inserts them in turn, and a repeated
// name would silently take the class of the last list that has it.
const wchar_t* const kSoapMap[] = {
    L"ToMapPoints", L"FromMapPoints", L"GetDocumentInfo", L"GetMapCount", L"GetMapName", L"GetDefaultMapName",
    L"GetServerInfo", L"ExportMapImage", L"ExportScaleBar", L"GetSupportedImageReturnTypes", L"GetLegendInfo",
    L"GetLegendInfo2", L"IsFixedScaleMap", L"HasSingleFusedMapCache", L"GetTileCacheInfo", L"GetTileImageInfo",
    L"GetMapTile", L"HasLayerCache", L"GetLayerTile", L"GetVirtualCacheDirectory", L"GetCacheName", L"ComputeScale",
    L"ComputeDistance", L"GetCacheDescriptionInfo", L"GetCacheControlInfo", L"GetCacheStorageInfo",
    L"GetDefaultLayerDrawingDescriptions", L"GetMapTableSubtypeInfos", L"GetMapTableSubtypeInfos2",
    L"GetServiceConfigurationInfo", L"GenerateDataClasses"};
const wchar_t* const kSoapData[] = {
    L"Find", L"QueryData", L"QueryFeatureData", L"QueryFeatureData2", L"QueryRelatedRecords2", L"QueryRasterValue2",
    L"QueryAttachmentInfos2", L"QueryAttachmentData2", L"QueryRelatedRecords", L"QueryRasterValue",
    L"QueryAttachmentData", L"QueryAttachmentInfos", L"QueryDataStatistics"};
const wchar_t* const kSoapQuery[] = {
    L"QueryFeatureCount2", L"QueryFeatureIDs2", L"QueryRowCount", L"QueryRowIDs", L"QueryHTMLPopups", L"Identify",
    L"QueryFeatureCount", L"QueryFeatureIDs", L"QueryHyperlinks", L"GetSQLSyntaxInfo", L"QueryHTMLPopups2"};

struct NamedClass {
  const wchar_t* name;
  int32_t operationClass;
};
// The empty name covers a request that names neither a resource nor an operation, which
// CheckRESTCapability passes as L"". Lookups are case-sensitive, so the spelling here must match
// the request exactly.
const NamedClass kRest[] = {
    {L"", kMapOperation},
    {L"export", kMapOperation},
    {L"legend", kMapOperation},
    {L"layers", kMapOperation},
    {L"dynamicLayer", kMapOperation},
    {L"tile", kMapOperation},
    {L"jobs", kMapOperation},
    {L"generateRenderer", kMapOperation},
    {L"find", kDataOperation},
    {L"query", kDataOperation},
    {L"features", kDataOperation},
    {L"feature", kDataOperation},
    {L"queryRelatedRecords", kDataOperation},
    {L"attachments", kDataOperation},
    {L"generateDataClasses", kDataOperation},
    {L"queryDomains", kDataOperation},
    {L"metadata", kMapOperation},
    {L"iteminfo", kMapOperation},
    {L"thumbnail", kMapOperation},
    {L"queryLegends", kMapOperation},
    {L"queryDataElements", kMapOperation},
    {L"queryAttachments", kDataOperation},
    {L"queryAnalytic", kDataOperation},
    {L"identify", kQueryOperation},
    {L"htmlPopup", kQueryOperation},
};

// Logs the message text first, then hands the same text id to RaiseErrorInfo, whose result becomes
// the result of Check.
HRESULT Refuse(const ServerLogger& logger, const UnknownErrorBase* errorSource, LogMessageId message) {
  String text(message.textId, ResourceModule());
  logger.LogMessage(4, kMapServerSource.Get(), message.code, text.c_str());
  return RaiseErrorInfo(errorSource, E_FAIL, message.textId, nullptr, IID_IRequestHandler);
}

}  // namespace

void OperationTables::Build() {
  for (const wchar_t* name : kSoapMap) soap_.Insert(name, kMapOperation);
  for (const wchar_t* name : kSoapData) soap_.Insert(name, kDataOperation);
  for (const wchar_t* name : kSoapQuery) soap_.Insert(name, kQueryOperation);
  for (const NamedClass& entry : kRest) rest_.Insert(entry.name, entry.operationClass);
}

void OperationTables::Clear() {
  soap_.Clear();
  rest_.Clear();
}

HRESULT OperationTables::Check(const ServerLogger& logger, const UnknownErrorBase* errorSource,
                               const wchar_t* capabilities, const wchar_t* operationName, bool rest) const {
  // Indexed by OperationClass, so the array size and the range test below must follow that enum.
  // Items other than the three known words are ignored, and null or empty capabilities enable
  // nothing.
  bool enabled[3] = {false, false, false};
  DelimitedList items(capabilities ? capabilities : L"");
  for (const std::wstring& item : items.Items()) {
    if (QzCompareNoCase(item.c_str(), L"query") == 0) enabled[kQueryOperation] = true;
    if (QzCompareNoCase(item.c_str(), L"map") == 0) enabled[kMapOperation] = true;
    if (QzCompareNoCase(item.c_str(), L"data") == 0) enabled[kDataOperation] = true;
  }
  int32_t operationClass = -1;
  // A name missing from the chosen table is refused whatever the capabilities are, with its own
  // message.
  if (!(rest ? rest_ : soap_).Lookup(operationName, &operationClass))
    return Refuse(logger, errorSource, logmsg::kUnsupportedRequest);
  // With "Map,Data", the REST name "export" has class 1 and passes, while "identify" has class 0,
  // whose flag is still false, and is refused.
  if (operationClass >= 0 && operationClass < 3 && enabled[operationClass]) return S_OK;
  return Refuse(logger, errorSource, logmsg::kCapabilityNotSupported);
}

}  // namespace ovra
