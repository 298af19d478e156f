// The messages the service and its operations log: each log code with the string-table
// id of its text. A text id of 0 means the call site writes the text itself.
#pragma once

#include <ole/oleauto.h>

namespace ovra {

struct LogMessageId {
  long code;
  UINT textId;
};

namespace logmsg {

// Timed operation brackets.
inline constexpr LogMessageId kExportBegin{10094, 5486};
inline constexpr LogMessageId kExportEnd{10095, 5488};
inline constexpr LogMessageId kServerInfoBegin{10008, 0};  // "Begin GetServerInfo"
inline constexpr LogMessageId kServerInfoEnd{10009, 0};    // "End GetServerInfo"
inline constexpr LogMessageId kSQLSyntaxInfoBegin{10042, 7060};  // "%s has started."
inline constexpr LogMessageId kSQLSyntaxInfoEnd{10043, 7090};    // "%s has completed."
inline constexpr LogMessageId kConnectionStep{0, 0};       // timed steps of a connection
inline constexpr LogMessageId kQueryBegin{10022, 5065};       // "Begin Query"
inline constexpr LogMessageId kQueryEnd{10023, 5066};         // "End Query"
inline constexpr LogMessageId kQueryPreparationBegin{10094, 5486};  // "Begining of preparation."
inline constexpr LogMessageId kQueryPreparationEnd{10095, 5488};    // "End of preparation."
inline constexpr LogMessageId kExportRequestBegin{10010, 5484};  // "Begin ExportMapImage"
inline constexpr LogMessageId kExportRequestEnd{10011, 5485};    // "End ExportMapImage"
inline constexpr LogMessageId kIdentifyBegin{10016, 5056};  // "Begin Identify"
inline constexpr LogMessageId kIdentifyEnd{10017, 5058};    // "End Identify"
inline constexpr LogMessageId kFindBegin{10014, 5059};      // "Begin Find"
inline constexpr LogMessageId kFindEnd{10015, 5060};        // "End Find"
inline constexpr LogMessageId kSearchPreparationBegin{10094, 5486};  // "Begining of preparation."
inline constexpr LogMessageId kSearchPreparationEnd{10095, 5488};    // "End of preparation."
// A requested dpi above the service's maximum, reset to it.
inline constexpr LogMessageId kDpiReset{9999, 0};
inline constexpr LogMessageId kScaleBarBegin{10012, 7060};  // "%s has started."
inline constexpr LogMessageId kScaleBarEnd{10013, 7090};    // "%s has completed."
// The export's copy to the output store failed.
inline constexpr LogMessageId kOutputStoreUploadFailed{10855, 5085};

// Requests and their maps.
inline constexpr LogMessageId kMapNotFound{10836, 5487};
// "Missing parameter" followed by ": " and the parameter's name.
inline constexpr LogMessageId kMissingSearchParameter{10819, 7008};
inline constexpr LogMessageId kLayerNotFound{10838, 5506};
inline constexpr LogMessageId kEngineError{10837, 5505};    // the engine's error text
inline constexpr LogMessageId kEngineErrorNoText{10837, 5504};
inline constexpr LogMessageId kInvalidWhereClause{10849, 5074};
inline constexpr LogMessageId kInvalidDrawingDescription{10846, 5053};
inline constexpr LogMessageId kCodedDomainsLeftOut{10844, 5050};
inline constexpr LogMessageId kUnsupportedRequest{10803, 7005};
inline constexpr LogMessageId kCapabilityNotSupported{10804, 5514};
// SOAP front end: the formatted bracket texts of an operation (its codes come from the
// operation table), a required element absent, the instance running without its data.
inline constexpr LogMessageId kSoapOperationStarted{0, 7060};    // "%s has started."
inline constexpr LogMessageId kSoapOperationCompleted{0, 7090};  // "%s has completed."
inline constexpr LogMessageId kSoapMissingParameter{10819, 7008};  // "Missing parameter"
inline constexpr LogMessageId kSoapDisconnectedFromData{10806, 7046};
// The subtype infos are not answered while the coded values exceed MaxDomainCodeCount
// (the text is written by the handler).
inline constexpr LogMessageId kSubtypeInfosDomainLimit{10844, 0};

// Dynamic layers and tables.
inline constexpr LogMessageId kMapTableNotFound{10848, 5067};
inline constexpr LogMessageId kDynamicLayerFailed{10848, 5069};
inline constexpr LogMessageId kSameSource{10848, 5070};
inline constexpr LogMessageId kDynamicTableFailed{10848, 5071};
inline constexpr LogMessageId kDynamicFieldsNotFound{10848, 5068};  // "%s": the names, comma-separated

// Service information and its time settings.
inline constexpr LogMessageId kLayerTimeZone{10851, 7130};
inline constexpr LogMessageId kTableTimeZone{10851, 5088};
inline constexpr LogMessageId kUnknownZoneWithDateFieldZone{10851, 5086};
inline constexpr LogMessageId kUnknownZoneWithPreferredZone{10851, 7128};
inline constexpr LogMessageId kUnknownZoneWithTimeAwareLayers{10851, 5087};
inline constexpr LogMessageId kPreferredZoneWithoutDateFieldZone{10851, 7129};
inline constexpr LogMessageId kTimeZoneInfoFailed{10851, 0};
inline constexpr LogMessageId kNativeFieldFormat{9999, 0};

// Construction, connection and activation.
inline constexpr LogMessageId kNoServerEnvironment{10832, 5494};
inline constexpr LogMessageId kBrokenData{10801, 0};
inline constexpr LogMessageId kDocumentNotFound{10816, 7009};
inline constexpr LogMessageId kConnectionFailed{9999, 0};
inline constexpr LogMessageId kConnected{10850, 0};
inline constexpr LogMessageId kServicePropertySet{10850, 0};
inline constexpr LogMessageId kDefaultDateFieldTimeZone{10850, 0};
inline constexpr LogMessageId kCacheOnDemandIgnoresCache{10831, 5502};
inline constexpr LogMessageId kIsCachedMissing{10823, 5496};
inline constexpr LogMessageId kCacheOnDemandMissing{10824, 5497};
inline constexpr LogMessageId kIgnoreCacheMissing{10825, 5498};
inline constexpr LogMessageId kClientCachingAllowedMissing{10826, 5499};
inline constexpr LogMessageId kOutputDirectoryInaccessible{10853, 5081};
inline constexpr LogMessageId kOutputStore{10855, 0};
inline constexpr LogMessageId kLoaderFailure{393939, 0};
inline constexpr LogMessageId kFolderWorkspaceFailed{10837, 0};
inline constexpr LogMessageId kInvalidEmbeddedFont{10847, 5055};
inline constexpr LogMessageId kNoTemporaryFolder{10827, 5493};
inline constexpr LogMessageId kRemoval{13000, 0};
// A renderer's symbol that web JSON could only take as a simpler classic symbol.
inline constexpr LogMessageId kSymbolsDowngraded{10843, 7103};
// Default label classes of classic drawing descriptions: a label expression the converter
// refused (its error text), and labels dropped for an expression left empty.
inline constexpr LogMessageId kLabelExpressionNotConverted{10843, 0};
inline constexpr LogMessageId kLabelingDropped{10845, 0};
// A drawing description asked for an id that names no feature layer.
inline constexpr LogMessageId kDrawingLayerNotFound{10838, 5047};

// Raster values and HTML popups: their brackets ("%s has started.", "%s has completed.")
// and, at level 5, their preparation; an id of a subtype request that names neither a
// layer nor a table.
inline constexpr LogMessageId kRasterValueBegin{10110, 7060};
inline constexpr LogMessageId kRasterValueEnd{10111, 7090};
inline constexpr LogMessageId kHTMLPopupsBegin{10116, 7060};
inline constexpr LogMessageId kHTMLPopupsEnd{10117, 7090};
inline constexpr LogMessageId kLookupPreparationBegin{10094, 5045};
inline constexpr LogMessageId kLookupPreparationEnd{10095, 5046};
inline constexpr LogMessageId kTableOrLayerNotFound{10838, 5047};

// A list of a layer's level-of-detail grids whose count or element could not be read.
inline constexpr LogMessageId kBinningListReadFailed{10861, 0};
// A statistics query answered from the table's row-count estimate.
inline constexpr LogMessageId kExceedsLimitByEstimate{17003, 0};

}  // namespace logmsg
}  // namespace ovra
