// Key texts of web map and web scene JSON and the converter's setting names, shared by both
// conversion directions: one constant names one key.
#pragma once

#include <initializer_list>
#include <string>

namespace Kesh::WebMapConstants {

// Versions written by the export and the newest majors the import reads.
inline constexpr const wchar_t* c_supportedWebMapVersion = L"2.31";
// Scenes are numbered apart from maps, so 1.33 here is not older than the map's 2.31. These are
// texts: compared character by character, "2.4" would rank above "2.31", so an ordering has to
// compare the numbers on each side of the dot.
inline constexpr const wchar_t* c_supportedWebSceneVersion = L"1.33";
// Equal to the web map version, yet a constant of its own: a change to one does not carry over to
// the other, and the same holds for the two scene versions.
inline constexpr const wchar_t* c_supportedMobileMapVersion = L"2.31";
inline constexpr const wchar_t* c_supportedMobileSceneVersion = L"1.33";

// Settings of the converter (property names of its settings).
inline constexpr const wchar_t* c_baseUri = L"BaseUri";
// The text, not the constant's name, identifies the setting: a constant can be renamed freely, but
// a changed text names a different property.
inline constexpr const wchar_t* c_allowBetaFeatures = L"AllowBetaFeatures";
inline constexpr const wchar_t* c_treatBrokenLayersAsErrors = L"TreatBrokenLayersAsErrors";
inline constexpr const wchar_t* c_runningInPrintingService = L"RunningInPrintingService";
// The property text is "GDBPath", without the "Option" that ends the constant's name.
inline constexpr const wchar_t* c_gdbPathOption = L"GDBPath";

// Numbers.
inline constexpr int c_minimumStringFieldLength = 256;
inline constexpr int c_proThumbnailSize = 200;
inline constexpr int c_webThumbnailSize = 128;
inline constexpr int c_defaultPrecision = 6;

// Names the feature collection import gives its workspace and fields.
inline constexpr const wchar_t* c_inMemoryWorkspaceName = L"WebMapFeatureCollections";
// The two leading underscores belong to the field name, here and in the next two; code that
// creates the fields and code that looks them up must use the same text.
inline constexpr const wchar_t* c_symbolIDFieldName = L"__symbolID";
inline constexpr const wchar_t* c_visibilityFieldName = L"__visible";
inline constexpr const wchar_t* c_imageLinkURLFieldName = L"__imageLinkURL";
// Unlike the three field names above, this text has no leading underscores.
inline constexpr const wchar_t* symbolOverrideString = L"symbolOverride";

// Layer keys.
inline constexpr const wchar_t* c_id = L"id";
inline constexpr const wchar_t* c_title = L"title";
inline constexpr const wchar_t* c_name = L"name";
inline constexpr const wchar_t* c_url = L"url";
inline constexpr const wchar_t* c_itemId = L"itemId";
inline constexpr const wchar_t* c_layerType = L"layerType";
inline constexpr const wchar_t* c_layerDefinition = L"layerDefinition";
inline constexpr const wchar_t* c_drawingInfo = L"drawingInfo";
inline constexpr const wchar_t* c_renderer = L"renderer";
inline constexpr const wchar_t* c_labelingInfo = L"labelingInfo";
inline constexpr const wchar_t* c_definitionExpression = L"definitionExpression";
inline constexpr const wchar_t* c_displayFilterInfo = L"displayFilterInfo";
inline constexpr const wchar_t* c_layerTimeOptions = L"layerTimeOptions";
// Same text as c_floorInfo on the next line: both constants address one key, so a change to the
// text belongs in both.
inline constexpr const wchar_t* c_layerFloorInfo = L"floorInfo";
inline constexpr const wchar_t* c_floorInfo = L"floorInfo";
inline constexpr const wchar_t* c_minScale = L"minScale";
inline constexpr const wchar_t* c_maxScale = L"maxScale";
inline constexpr const wchar_t* c_defaultVisibility = L"defaultVisibility";
// A negative flag: true turns popups off, so code that holds a "popups enabled" value has to
// invert it when reading and when writing.
inline constexpr const wchar_t* c_disablePopup = L"disablePopup";
inline constexpr const wchar_t* c_refreshInterval = L"refreshInterval";
inline constexpr const wchar_t* c_customParameters = L"customParameters";
inline constexpr const wchar_t* c_subLayerIds = L"subLayerIds";
inline constexpr const wchar_t* c_mapLayerId = L"mapLayerId";
inline constexpr const wchar_t* c_source = L"source";
inline constexpr const wchar_t* c_orderBy = L"orderBy";
// The constant's name and its key differ: in the JSON this reads "exclusionSet".
inline constexpr const wchar_t* c_excludeObjectIds = L"exclusionSet";
inline constexpr const wchar_t* c_featureSet = L"featureSet";
inline constexpr const wchar_t* c_features = L"features";
inline constexpr const wchar_t* c_spatialReference = L"spatialReference";
inline constexpr const wchar_t* c_extent = L"extent";

// WMS layers.
inline constexpr const wchar_t* c_wmsVersion = L"version";
inline constexpr const wchar_t* c_wmsLayers = L"layers";
inline constexpr const wchar_t* c_wmsVisibleLayers = L"visibleLayers";
inline constexpr const wchar_t* c_wmsStyles = L"styles";
// Some WMS constants repeat texts of the layer keys: this one equals c_name, c_wmsSublayerTitle
// equals c_title and c_wmsExtent equals c_extent. A key has meaning only within its own object, so
// a change for one object need not apply to the other.
inline constexpr const wchar_t* c_wmsSublayerName = L"name";
inline constexpr const wchar_t* c_wmsSublayerTitle = L"title";
inline constexpr const wchar_t* c_wmsExtent = L"extent";

// Map and scene keys.
inline constexpr const wchar_t* c_widgets = L"widgets";
inline constexpr const wchar_t* c_initialState = L"initialState";
inline constexpr const wchar_t* c_mapOptions = L"mapOptions";
inline constexpr const wchar_t* c_viewingMode = L"viewingMode";
// JSON keys are case-sensitive: the text ends in "Id" although the constant's name ends in "ID".
inline constexpr const wchar_t* c_groundSurfaceID = L"groundSurfaceId";
inline constexpr const wchar_t* c_viewpoint = L"viewpoint";
inline constexpr const wchar_t* c_targetGeometry = L"targetGeometry";
inline constexpr const wchar_t* c_camera = L"camera";
// The position is an object inside the camera that holds x, y and z, while heading and tilt sit
// beside it. MakeJSONPath({c_camera, c_cameraPosition, c_cameraX}) therefore gives
// "camera.position.x".
inline constexpr const wchar_t* c_cameraPosition = L"position";
inline constexpr const wchar_t* c_cameraHeading = L"heading";
inline constexpr const wchar_t* c_cameraTilt = L"tilt";
inline constexpr const wchar_t* c_cameraX = L"x";
inline constexpr const wchar_t* c_cameraY = L"y";
inline constexpr const wchar_t* c_cameraZ = L"z";
inline constexpr const wchar_t* c_environment = L"environment";
inline constexpr const wchar_t* c_lighting = L"lighting";
inline constexpr const wchar_t* c_directShadows = L"directShadowsEnabled";
inline constexpr const wchar_t* c_datetime = L"datetime";
inline constexpr const wchar_t* c_displayUTCOffset = L"displayUTCOffset";
inline constexpr const wchar_t* c_thumbnail = L"thumbnail";
inline constexpr const wchar_t* c_text = L"text";
inline constexpr const wchar_t* c_properties = L"properties";
inline constexpr const wchar_t* c_floorFilter = L"floorFilter";
// The key is plain "range", unlike c_timeSlider below, whose text matches its constant.
inline constexpr const wchar_t* c_rangeSlider = L"range";
inline constexpr const wchar_t* c_timeSlider = L"timeSlider";
inline constexpr const wchar_t* c_timeAnimation = L"timeAnimation";
inline constexpr const wchar_t* c_timeExtent = L"timeExtent";
inline constexpr const wchar_t* c_currentTimeExtent = L"currentTimeExtent";
inline constexpr const wchar_t* c_startTime = L"startTime";
inline constexpr const wchar_t* c_endTime = L"endTime";
inline constexpr const wchar_t* c_thumbCount = L"thumbCount";
inline constexpr const wchar_t* c_thumbMovingRate = L"thumbMovingRate";
// Names an object rather than a number: c_interval and c_units are the keys inside it, and the
// amount means nothing without its unit.
inline constexpr const wchar_t* c_timeStopInterval = L"timeStopInterval";
inline constexpr const wchar_t* c_interval = L"interval";
inline constexpr const wchar_t* c_units = L"units";
inline constexpr const wchar_t* c_numberOfStops = L"numberOfStops";
inline constexpr const wchar_t* c_stops = L"stops";

// The keys joined with "." into the path the nested getters of JSONWrapper take.
std::wstring MakeJSONPath(std::initializer_list<const wchar_t*> keys);

}  // namespace Kesh::WebMapConstants
