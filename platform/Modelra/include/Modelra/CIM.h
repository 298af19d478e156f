// The CIM: interface ids, class ids and property tables of every CIM class.
//
// Adding a property: append one P(Kind, Name, Type) entry to the interface's
// *_PROPERTIES list (kinds in Modelra/CIMMacros.h). Adding an interface: one line in
// CIM_INTERFACES plus its *_PROPERTIES list. Adding a class: one line in CIM_CLASSES
// naming its CIM type (the "type" of its JSON), its class id and the interfaces it
// answers. Adding an array kind: one line in CIM_ARRAYS. Nothing else is needed: the
// views, the JSON reader and writer, copy and equality all work from these tables.
//
// Every CIM object also answers ICIMObject, ICIMJSONSerializable and IClone
// (Modelra/CIMObject.h).
//
// Ids in braces are the platform's, except those marked "own id": the platform gives
// none for them, so they are ours. Where two callers give one id two names, both names
// are noted on the entry.
#pragma once

#include <ole/oleauto.h>

#include "Modelra/CIMMacros.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// ---------------------------------------------------------------------------------------
// Interfaces.
#define CIM_INTERFACES(X)                                                     \
  X(ICIMDefinition, "{922C599D-2E92-5F16-A80B-7EC322EA4D4B}") /* own id */ \
  X(ICIMMapDocument, "{3B53046B-3340-4EC4-9AFE-013CBBB9778A}")                                     \
  X(ICIMLayerDocument, "{F5B5512C-5BAE-5ED4-9624-E05AADC945D7}") /* own id */ \
  X(ICIMDocumentInfo, "{9F191131-6A09-53A3-B50B-4B290F3859B1}") /* own id */ \
  X(ICIMBinaryReference, "{11A79423-7552-44CF-BCF7-40D4E4413283}")            \
  X(ICIMMapDefinition, "{76507496-6454-4DB0-BDB3-9BA2CAD1CB5D}")              \
  X(ICIMMap, "{DED859E3-F560-4A6E-8CE1-FDC84D82FCBE}")                        \
  X(ICIMLayerDefinition, "{BA47F991-DDAC-4319-B8C7-F4601EE13503}")            \
  /* The layer's renderer holder; also called the feature-layer definition interface. */ \
  X(ICIMGeoFeatureLayerDefinition, "{084AF25A-CC33-4D39-8B46-97173A91DAEB}")  \
  X(ICIMFeatureLayerDefinition, "{60400C88-D539-492B-8421-C87929911BA9}")     \
  X(ICIMGroupLayerDefinition, "{666B3DB9-6663-4E9B-8735-86CB70A46731}")       \
  X(ICIMRasterLayerDefinition, "{F5D9FCE5-AFAD-4A2A-A268-914213B4DC22}")      \
  X(ICIMStandaloneTableDefinition, "{371A4DA9-4ABE-4AEF-8C60-54C507CE98F8}")  \
  X(ICIMDisplayTableDefinition, "{E8C9EA46-935F-4422-974E-4426ACA94908}")     \
  X(ICIMDataConnection, "{6202CB45-3EC5-43AB-AA4F-DBCB78CC305C}")             \
  X(ICIMStandardDataConnection, "{408875FD-BB52-5061-87A7-9B58E58F6BBB}") /* own id */ \
  /* Connections of vector tile, KML and scene layers, by URI; a connection's custom request parameters */ \
  X(ICIMVectorTileDataConnection, "{EF41AAC2-3642-4262-86A2-FE651C2A1FD4}")   \
  X(ICIMKMLDataConnection, "{9A84A2AD-E1C2-4EA1-AEF3-F6C43EDF0A36}")          \
  /* also called the URI data connection: any connection named by one URI */ \
  X(ICIMSceneDataConnection, "{F8CAD511-C1C9-407A-94FD-B50F7ACAAD56}")        \
  /* A transportation network of a geodatabase, by its workspace connection */ \
  X(ICIMTransportationNetworkLayer, "{1C5CCB80-C59E-4B0B-8165-5803D2AF3474}") \
  X(ICIMCustomParameters, "{D82C5E67-39F7-4349-AEAA-AE1C88CC1A64}")           \
  X(ICIMVectorTileLayer, "{A92B4209-CECB-4EEB-9BB6-611E27CFB715}")            \
  X(ICIMKMLLayer, "{AEA6C63D-3199-48A6-A41B-3BAA1D649DBE}")                   \
  X(ICIMIndexedSceneLayerDefinition, "{E34382A1-0C4A-4F64-B3FE-15CDC4E61A37}") \
  /* Service connections by URL and the layers the layer factory makes from connections */ \
  X(ICIMServerConnection, "{F566B371-3988-454C-AB22-415C355793E5}") /* own id */ \
  X(ICIMQVSServiceConnection, "{EFF69A03-CA2D-4358-AF4F-0A1454EC2CE0}") /* own id */ \
  X(ICIMStreamServiceConnection, "{DF09FBAD-8266-48CB-8136-CD41BD5082A5}") \
  X(ICIMWMSServiceConnection, "{2A30C933-8BD9-495A-9D50-04587FF61BE8}") /* own id */ \
  X(ICIMWMTSServiceConnection, "{572D222E-24E5-40CD-808C-CD98DE498F95}") /* own id */ \
  X(ICIMServiceLayerDefinition, "{C7F58B1E-3D50-46BC-BDD0-2330BEBA4E95}") /* own id */ \
  /* Web tiled sources (URL templates, tile providers), WMS layers and their sublayers */ \
  X(ICIMServiceConnection, "{5E0C3B7A-9D41-4F2E-8B6A-1C7D2E9F4A30}") /* own id */ \
  X(ICIMTiledServiceConnection, "{B8D2F4A1-6C3E-4A7B-9E15-2F8C0D6B3E47}") /* own id */ \
  X(ICIMWebTiledLayer, "{3A9E6C12-7F4B-4D85-A2C1-9B0E5D7F1C68}") /* own id */ \
  X(ICIMWMSLayer, "{D41F7B29-8E3A-4C6D-B5F0-7A2C9E1D4B83}") /* own id */ \
  X(ICIMWMSSubLayer, "{6B2E9D47-1A5C-4F83-9D0B-E3C7A4F2B915}") /* own id */ \
  X(ICIMSqlQueryDataConnection, "{3DC6B82A-E27F-4DD4-B004-2C44455AD1D5}") /* own id */ \
  /* a table of X and Y fields drawn as points */ \
  X(ICIMXYEventDataConnection, "{72F1954E-65DD-47E2-A502-B8DD41D17BBA}") /* own id */ \
  X(ICIMFieldDescription, "{58CA2338-254D-5E39-832C-A0E2F0775AB6}") /* own id */ \
  X(ICIMNumberFormat, "{B6CD98B4-E283-46D6-A298-C1EAB8BE5C28}")                                   \
  X(ICIMNumericFormat, "{3AF6B719-EB52-4B3A-8134-98B2E89648CC}")                                  \
  /* Two further number format kinds, of which the platform gives only the ids. */ \
  X(ICIMRoundedNumberFormat, "{9081C6B7-8444-4858-B0CF-DF8D9079A1B4}")    \
  X(ICIMScientificFormat, "{A963E34C-E1FF-4242-B547-C7C783B4FE31}")       \
  X(ICIMFixedNumberFormat, "{2761DA4E-DBC3-4506-875D-97AEA4741595}")      \
  X(ICIMDateFormat, "{2617EEFA-ED86-4540-B071-C2674F02BEFE}")             \
  X(ICIMPopupInfo, "{C71E0D28-95EE-5C29-B97F-EBE966039979}") /* own id */ \
  X(ICIMPopupFieldDescription, "{CEDA2EF4-10F2-4FBC-82F1-CDFE1E3E6440}") /* own id */ \
  X(ICIMEditingTemplate, "{377F992A-4792-4B65-9C1F-173D0F913188}") \
  X(ICIMTimeDimension, "{CB6F1765-C5DF-57E6-86E6-92D868AC880B}") /* own id */ \
  X(ICIMLayerRange, "{2F0E8287-B64B-5B5D-8579-16EDA2D84020}") /* own id */ \
  X(ICIMValueRange, "{7713888A-BBD9-459A-8FEA-331AD38E1DB5}")             \
  X(ICIMRangeVariable, "{3D735091-27C3-5FB1-8B7A-4B475754A469}") /* own id */ \
  X(ICIMFloorFilterSettings, "{5CD28699-7300-583C-8A56-DEFA245338FB}") /* own id */ \
  /* A scene layer over features: its feature source is the feature table it reads. */ \
  X(ICIMSceneLayerDefinition, "{EAC4A608-5FD9-4828-82C8-972AC2BDCE50}")  \
  X(ICIMVoxelLayerDefinition, "{8398EC61-C009-498F-9667-FC95A5A87A3D}") /* own id */ \
  X(ICIMVoxelStaticSection, "{FF27BE17-5CCE-4C9F-991F-5E4EA130BDDA}") /* own id */ \
  X(ICIMVoxelVariableStyle, "{E2A53485-A93D-41F0-96EF-44B1857B1A17}") /* own id */ \
  X(ICIMVoxelColorStop, "{6EF4478D-309A-4056-9BDB-C132F220A36B}") /* own id */ \
  X(ICIMVoxelAlphaStop, "{5C82D0A5-2AF4-4B46-BF5C-0B05D6C1DE9D}") /* own id */ \
  X(ICIMVoxelUniqueValue, "{75424B84-CE02-4751-8145-BF79AA855D27}") /* own id */ \
  X(ICIMVoxelIsosurface, "{18E15014-D41B-4961-AEBD-16DFA60CB174}") /* own id */ \
  X(ICIMVoxelVolumeStyle, "{21FA59D8-A79F-4AB9-BAA1-37B7927B8A96}") /* own id */ \
  X(ICIMVoxelSlice, "{9C391E6F-FB97-48C6-B3E7-D86B73F509FC}") /* own id */ \
  /* A layer of a point-cloud scene service: its connection and how its points are coloured. */ \
  X(ICIMPointCloudLayerDefinition, "{BAE4DD81-A1DF-4FB2-BA73-0FDB243A2274}") /* own id */ \
  /* A layer of catalog items: the polygon footprints of its dataset. */ \
  X(ICIMCatalogLayerDefinition, "{A12CF6BA-1680-4C1D-935E-AD64C331119E}") /* own id */ \
  /* Annotation and dimension layers: how strongly their features keep labels away (ovraCIMBarrierWeight). */ \
  X(ICIMAnnotationLayerDefinition, "{6809338E-BC91-44C0-9664-6D97CE7CE705}") /* own id */ \
  X(ICIMDimensionLayerDefinition, "{35266834-868E-4A4B-83C7-D24EB79C4863}") /* own id */ \
  X(ICIMDisplayFilter, "{0DA6208E-DF27-5C65-86F3-F21052B4FBD4}") /* own id */ \
  X(ICIMFeatureReduction, "{2D5DD213-2A83-5EAD-BAE8-E575D1F706BE}") /* own id */ \
  X(ICIMClusterFeatureReduction, "{8DAF715C-24D8-5D3C-B22E-270E97F2A590}") /* own id */ \
  X(ICIMAggregationFeatureReduction, "{3AFF9238-F9BB-5737-84F4-366D6A5B33FF}") /* own id */ \
  X(ICIMExpressionInfo, "{FE38A742-C5B8-549D-BFCE-D65FD2615983}") /* own id */ \
  X(ICIMOrderByInfo, "{13FC6BD5-D316-4595-B65F-FC06DFDB0CF2}") /* own id */ \
  X(ICIMQueryParameter, "{68C3ABFC-DA60-435D-B537-08B3E45CF88D}") /* own id */ \
  /* symbols */                                                               \
  X(ICIMSymbolReference, "{B0A52F97-F903-4B39-91CC-33E1548CFA3E}")            \
  X(ICIMSymbol, "{947ED478-6FA8-451E-88F3-6666372A3287}")                     \
  X(ICIMMultiLayerSymbol, "{7B0348F3-19AD-4954-B474-95D8C6446F9E}")           \
  X(ICIMPointSymbol, "{0390B0FD-EE07-455A-BDAE-4FAC4423FCEA}")                \
  X(ICIMLineSymbol, "{22213B47-E3D7-404A-B234-46FCFC361F0A}")                 \
  X(ICIMPolygonSymbol, "{9991EEEF-6911-4076-944D-39E134FE4B99}")              \
  X(ICIMMeshSymbol, "{0296585B-76DF-4665-B992-5CFD3B667912}")                 \
  X(ICIMTextSymbol, "{AF7F0540-47FF-466E-9EE5-1506E04D0E61}")                 \
  X(ICIMCallout, "{E2584F99-C3AB-5354-93AA-06725F50ED09}") /* own id */ \
  X(ICIMBackgroundCallout, "{C572EDDA-AC74-43A4-851D-25258F22C87D}")          \
  X(ICIMPointSymbolCallout, "{00F91073-72E2-42E2-92C5-8B99E750804D}")         \
  X(ICIMLineCallout, "{FD285975-A17C-4D74-A3C3-D5BFFC403413}") /* own id */ \
  X(ICIMStyledBackgroundCallout, "{020B1EF7-B127-412E-851A-18117A266FAF}") /* own id */ \
  X(ICIMSimpleBackgroundCallout, "{B54FDDDD-9B34-4EEC-9311-893B86AD9FB6}") /* own id */ \
  X(ICIMTextMargin, "{E87921BF-B44A-4B00-9165-99265BA9F851}") /* own id */ \
  X(ICIMMarkerPlacement, "{E0BCDB59-A42E-4CA4-944F-ECD52C53F0D7}") /* own id */ \
  X(ICIMMarkerPlacementPolygonFill, "{463C58E8-2CE0-4330-A3E0-C43F140B82D4}") /* own id */ \
  X(ICIMSymbolLayer, "{C995F0D8-B226-4325-8AFF-37F56A8904F6}")                \
  X(ICIMGeometricEffect, "{88CD55B8-8AA1-5733-B233-E033D7872101}") /* own id */ \
  X(ICIMGeometricEffectDashes, "{663BD4AA-5B73-4362-817C-A4437A94896A}")  \
  X(ICIMMarkerPlacementAlongLine, "{1E677151-5045-4C3B-953E-718E4C542525}") \
  X(ICIMStroke, "{338ACC79-8DBD-47BD-87C6-BE078244836A}")                     \
  X(ICIMSolidStroke, "{3E1CBBB2-E82B-402F-9425-A06F228D9158}")                \
  X(ICIMPictureStroke, "{E06026C1-11AE-57FE-AFE9-36FC13925ACC}") /* own id */ \
  X(ICIMGradientStroke, "{7F7AE518-211F-5513-943F-F2F3DF6E69D7}") /* own id */ \
  X(ICIMFill, "{68A3ED23-362E-4FFF-8D25-E58A7F483B40}")                       \
  X(ICIMSolidFill, "{E8C6D99D-3FC4-4422-B2E9-AFDF47D13123}")                  \
  X(ICIMHatchFill, "{D8D67554-5B23-5BB3-86A0-63001C371DEC}") /* own id */ \
  X(ICIMPictureFill, "{788D0C71-B117-5CE2-9BA0-CEF59DFD43AC}") /* own id */ \
  X(ICIMGradientFill, "{011F0E12-D3B6-5682-A94E-1CFCFFF28F80}") /* own id */ \
  X(ICIMWaterFill, "{6E4717DC-C32A-4D07-AFA3-0F54BB7318BE}")                  \
  X(ICIMMarker, "{148E4E57-2B90-4AF7-A62C-529E12D93F55}")                     \
  X(ICIMCharacterMarker, "{0D830053-4D2F-546D-AC4B-700553761FAA}") /* own id */ \
  X(ICIMPictureMarker, "{1276C124-24E7-4A49-9D77-ACD19CB79152}")              \
  X(ICIMColorSubstitution, "{B371FC54-E191-57E4-A507-B5BAAC0F6825}") /* own id */ \
  X(ICIMVectorMarker, "{61AF62E1-C332-4598-94FD-DC42E55DCD24}")               \
  X(ICIMMarkerGraphic, "{03DE4D60-ED6F-4B46-AD2D-41C75E520490}")                                 \
  /* graphics drawn on a map above its layers */ \
  X(ICIMGraphic, "{AE92A2D2-BFAE-4FCB-952D-4C1DA4BA9446}") /* own id */ \
  X(ICIMPolygonGraphic, "{6D86ADDA-C148-4F9D-8C28-6698D447FFB8}") /* own id */ \
  X(ICIMLineGraphic, "{B676730B-6175-4A88-AB4A-CE3B97A48135}") /* own id */ \
  X(ICIMPointGraphic, "{928C4881-A26F-45B0-91D8-4C130DDE8DB4}") /* own id */ \
  X(ICIMTextGraphic, "{62CDFDBA-1D3D-4EF4-8F1E-312EA892A139}") /* own id */ \
  X(ICIMglTFMarker3D, "{76AFF07C-4959-4466-A2C7-D9E60871BB3B}")               \
  X(ICIMObjectMarker3D, "{78D5FD72-927A-4392-ABB5-09B61FDC8E40}")             \
  X(ICIMMaterialSymbolLayer, "{CAF252E9-098D-494F-8B17-3513B62595AF}")        \
  X(ICIMEdgeSymbolLayer, "{0935608C-3130-4994-84E6-340C2DAC9D44}")            \
  X(ICIMExtrusion, "{8EE00109-EF9A-527C-B4BB-70818C4AF716}") /* own id */ \
  X(ICIMPieChartMarker, "{C2C6BEDA-D923-4C92-A9F8-3497C78AF992}")             \
  /* colours and ramps */                                                     \
  X(ICIMColor, "{C9017E8F-7ADD-48D4-9EBE-FF77238F5551}")                      \
  X(ICIMRGBColor, "{54222300-126B-4B4D-9A97-D662A8B2B60C}")                   \
  X(ICIMCMYKColor, "{376F22CA-FFB6-5F40-8D5C-CA56BDF36649}") /* own id */ \
  X(ICIMHSVColor, "{D00D8200-4F12-5F63-982F-12C0A78AD245}") /* own id */ \
  X(ICIMHSLColor, "{4FF8FB4D-1AF4-56D0-A8A2-F071BCFD35C1}") /* own id */ \
  X(ICIMGrayColor, "{F5A5CD0A-2E92-5783-BDEF-5E64BBA8FA6B}") /* own id */ \
  X(ICIMLABColor, "{2B7E4C19-6A3D-5F08-9C51-D4E8A2B6F730}") /* own id */ \
  X(ICIMColorRamp, "{CD86F9C7-8849-44EF-B771-86B78D93EBAA}")                                         \
  /* Also the two-colour part of multipart ramps. */                       \
  X(ICIMLinearContinuousColorRamp, "{24B0793D-800C-4CF4-A34D-9279B0FCED1E}")         \
  X(ICIMPolarContinuousColorRamp, "{D15990AF-04ED-52B7-B264-436B6799E09E}") /* own id */ \
  X(ICIMFixedColorRamp, "{2F4460BF-97FB-5583-975D-AA0A17709581}") /* own id */ \
  X(ICIMRandomHSVColorRamp, "{8AAABC61-499A-57BC-93F0-2E14BFBF8AED}") /* own id */ \
  X(ICIMMultipartColorRamp, "{E9759443-D6F6-402C-A022-0A87E61C27AB}")         \
  X(ICIMColorListRamp, "{C0772A5C-E7D7-400F-A95A-4537F2E4C66B}")          \
  X(ICIMSampledColorRamp, "{3AEB9901-7F09-47A0-B746-683D560B66B7}")       \
  /* renderers */                                                             \
  X(ICIMRenderer, "{5DC1CB3B-8869-59F2-81A6-C91DB0A49C7D}") /* own id */ \
  X(ICIMRendererAuthoringInfo, "{6E0B61A2-3C57-5E8D-9B14-2F7A8C0D4E91}") /* own id */ \
  X(ICIMRelationshipRendererAuthoringInfo, "{6AC66F0F-1151-4015-98F9-D2E24B4C138E}") \
  X(ICIMRelationshipVariable, "{A3F2C4D8-71B9-5E26-8C0A-5D9E1B7F3A62}") /* own id */ \
  X(ICIMVisualVariableRenderer, "{218ECD57-9BA2-49CF-89FD-7DC04C008C90}")     \
  X(ICIMNormalizationInfo, "{C9736AD5-A381-4F29-87CC-8492446EF03D}")          \
  X(ICIMSimpleRenderer, "{CA1D0827-F530-4BE1-A61B-DED08BB21868}")             \
  X(ICIMUniqueValueRenderer, "{1229475D-EBDE-4D4F-8329-1AC5EA7BF3F8}")        \
  X(ICIMUniqueValueGroup, "{242EB321-4BB7-5111-B4F8-BD89AF8199F4}") /* own id */ \
  X(ICIMUniqueValueClass, "{6793D1A7-DE71-5D50-9EF2-37F64C56812E}") /* own id */ \
  X(ICIMUniqueValue, "{DDE19B6E-8021-50AB-BD88-2BC697C18C37}") /* own id */ \
  X(ICIMClassBreaksRenderer, "{84143AA2-5472-464F-99C3-6D28B26663A3}")        \
  X(ICIMClassBreak, "{2C5B92D6-4A2B-5C49-85A0-BA5CECD6B3A5}") /* own id */ \
  X(ICIMProportionalRenderer, "{7A42CC27-1D3F-4417-8554-108262CC6158}")       \
  X(ICIMHeatMapRenderer, "{486B5220-CE60-406C-9B54-4191CDB5B78F}")            \
  X(ICIMDotDensityRenderer, "{B7DFF69C-9312-42AA-8E30-1510D022164F}")         \
  X(ICIMColorField, "{ED27E42E-A66E-5B26-8072-B8A1B23DE76F}") /* own id */ \
  X(ICIMChartRenderer, "{90CCF673-1217-4DBC-AC50-E7EBA41322F4}")              \
  X(ICIMDictionaryRenderer, "{FD86B4EA-D40D-46D5-9EA3-9F4307A8289B}")         \
  X(ICIMDictionaryConfigurationKeys, "{54D70FB5-2867-4422-A051-3221AE7EF230}") \
  X(ICIMStringMap, "{941F2B5E-ED23-5D8B-984A-84176B7ED787}") /* own id */ \
  X(ICIMLinkEntry, "{90313BAC-3E7B-5479-BEAD-F6A00741D2E2}") /* own id */ \
  X(ICIMVisualVariable, "{1D2AF9DC-E079-5246-8430-C7A09CF15C78}") /* own id */ \
  X(ICIMVisualVariableAuthoringInfo, "{04534157-6904-5B25-ADA4-70038A33F8AE}") /* own id */ \
  X(ICIMVisualVariableInfo, "{700C2557-E772-5C45-B591-DF868BE7D8FD}") /* own id */ \
  X(ICIMSizeVisualVariable, "{0607D2CD-BE2F-4A6D-B01F-C3C813FDD588}")         \
  X(ICIMColorVisualVariable, "{51A31244-0B49-4E93-9648-B1927CB066E4}")        \
  X(ICIMTransparencyVisualVariable, "{419516B7-8BA2-4697-BEE3-A302C4D3BA6A}") \
  X(ICIMRotationVisualVariable, "{B7194EF3-C8AF-4F99-B177-43CB7C7D9E1A}")     \
  X(ICIMRuleRenderer, "{49E7820C-CAA1-4BE6-8DC3-5617364DC911}")           \
  X(ICIMRuleClass, "{9BA3D969-FCBC-458A-BF48-2153476CFAE9}")              \
  /* point-cloud renderers */                                              \
  X(ICIMPointCloudRenderer, "{4BA900CD-9D80-4F88-B389-B975471B5232}")     \
  X(ICIMPointCloudStretchRenderer, "{B9CD4799-A4C3-43B3-BC9A-05EA733A038E}") \
  X(ICIMPointCloudClassBreaksRenderer, "{4424C3A9-1006-4544-A4E9-E45826E06DDB}") \
  X(ICIMPointCloudRGBRenderer, "{61514C91-AD2E-48D3-9169-648EEABF0CF3}")  \
  X(ICIMPointCloudUniqueValueRenderer, "{FC0F07A6-5180-4630-9E6C-34DF49C3288F}") \
  X(ICIMColorClassBreak, "{2D8E5B71-94C3-5A0F-B6E2-7C1D3F8A9E45}") /* own id */ \
  X(ICIMColorUniqueValue, "{8B4F1E37-C2A6-5D90-A7E3-1F6C8D2B5A09}") /* own id */ \
  X(ICIMPointCloudAlgorithm, "{E5C93A18-6B2D-5F47-9E80-3A7D1C4F6B25}") /* own id */ \
  X(ICIMPointCloudFixedSizeAlgorithm, "{BEE9DC7A-E4B0-4C1F-8E27-691615CB07C3}") \
  X(ICIMPointCloudSplatAlgorithm, "{CA022131-5841-4E27-B7FD-4625B1F95C3D}") \
  X(ICIMColorModulationInfo, "{4F7A2D96-E1B8-5C03-8D5F-9B6E3A1C7D48}") /* own id */ \
  /* labeling */                                                              \
  X(ICIMLabelClass, "{8A92B77C-4292-40A4-8B3D-889CDAF57561}")                 \
  X(ICIMLabelPlacementProperties, "{016C95D7-10C2-5B12-AA03-818FE69223B0}") /* own id */ \
  X(ICIMStandardLabelPlacementProperties, "{2845798E-9645-5A60-B8EF-194837F90056}") /* own id */ \
  X(ICIMStandardPointPriorities, "{7A658DD6-FCCD-53F4-A611-EC63A51CA084}") /* own id */ \
  X(ICIMStandardLinePosition, "{44EE2AB0-7665-58AE-9A69-72AB0DBE2E55}") /* own id */ \
  X(ICIMStandardLinePriorities, "{21EA6CB0-2CBD-5274-A20B-167F6B215A49}") /* own id */ \
  X(ICIMCorvaneLabelPlacementProperties, "{910CD4BE-7082-5B1E-9835-682E6ABCE64B}") /* own id */ \
  X(ICIMCorvanePointPriorities, "{2FBCD017-3C37-59AF-90FD-825738C05F27}") /* own id */ \
  X(ICIMCorvaneRotationProperties, "{9DDB458C-1C7E-42C7-9E66-A8513B4AB318}")  \
  X(ICIMAngleExpressionInfo, "{F75663B7-8919-4DE5-BB15-5212E8D247F5}")        \
  X(ICIMCorvaneStackingProperties, "{B099B21C-3BDB-5A50-AA35-ADDEED496768}") /* own id */ \
  X(ICIMCorvaneStackingSeparator, "{0112B0FC-ACB5-53C3-AF9A-91BDBCA26A61}") /* own id */ \
  X(ICIMCorvaneAlongLinePosition, "{C17D0FF4-AA64-5203-8D86-7D357BA52DCC}") /* own id */ \
  X(ICIMGeneralPlacementProperties, "{988C4DE2-D82F-5C55-89C6-458F087F3EFD}") /* own id */ \
  X(ICIMCorvaneGeneralPlacementProperties, "{1E26CF97-95BE-5402-A673-73AB7C208C35}") /* own id */ \
  X(ICIMStandardGeneralPlacementProperties, "{4265C9AF-863C-5B4C-B21C-76E2FF63CA59}") /* own id */ \
  /* charts */                                                                \
  X(ICIMChart, "{CE7BD762-425A-4E94-B8B8-FD4BF57C677A}")                      \
  X(ICIMChartSeries, "{2A0FF3C0-ED15-4B47-9B16-A28F7E6B8DC1}")            \
  X(ICIMChartScatterSeries, "{FDF23CB1-BD3E-41AE-836B-13FD641B15C4}")     \
  X(ICIMChartBarSeries, "{5D6189F5-CA0E-477D-9D39-C7377F2AF9A8}")         \
  X(ICIMChartHistogramSeries, "{EB0B282D-2CAC-4619-8C79-64706E999886}")   \
  X(ICIMChartLineSeries, "{D9422CE3-085C-49EF-9DA5-3E31970CD667}")     \
  X(ICIMChartBoxPlotSeries, "{AB4B5C4B-6042-4A03-87B1-E7258E4D8114}")  \
  X(ICIMSymbolLayerDrawing, "{3B0F6C5E-8E2D-5A41-9C7B-2D64A1F0E9B3}") /* own id */ \
  X(ICIMSymbolLayerIdentifier, "{7D2A4E91-5C36-5B08-A1F4-6E90C3B7D215}") /* own id */ \
  X(ICIMRelateInfo, "{9A61C2E8-3D47-5B90-8F15-C7E2A4D9B036}") /* own id */ \
  X(ICIMChartLineSymbol, "{D629B4CF-43DD-46A3-BDFE-899CA62F7D7E}") \
  X(ICIMChartFillSymbol, "{EC88FA64-0CF6-4804-86C3-B52B1309C7CE}") \
  X(ICIMChartMarkerSymbol, "{DD69F866-4C94-4931-8820-932FE698B5CA}") \
  X(ICIMChartTextSymbol, "{FB97DA97-9000-410C-8597-01E43A7D127D}") \
  X(ICIMChartGeneralProperties, "{2D8D4C19-A3F2-4AA8-A508-94ABFFDC60C4}") /* own id */ \
  X(ICIMChartLegend, "{29290F4D-D146-49B8-8128-D7C1C2AC5828}") \
  X(ICIMChartAxis, "{A25B8F1E-5007-49D8-858A-853F470A8E28}") \
  X(ICIMChartGuide, "{EB4EBEE9-A3F3-4E94-923B-5F0914712474}") \
  X(ICIMPrimitiveOverride, "{03CB2E1A-CF44-4243-8A06-5B814E2B1B73}") /* own id */ \
  /* layouts: a page of elements; map frames show maps of the layout document */ \
  X(ICIMLayoutDocument, "{B2E3589C-C246-4D45-85F0-68AD52BEEB8D}")        \
  X(ICIMLayout, "{C960AC64-34D8-4BCB-8668-CC8B253D1CFD}") /* own id */ \
  X(ICIMPage, "{2EA93674-F17B-402C-A55E-7915E4C2C446}") /* own id */ \
  X(ICIMElementContainer, "{3DC2738E-B4DD-45DF-9394-367FB56B86BD}") /* own id */ \
  X(ICIMElement, "{62A9E301-3DDE-4D44-AE58-35AABFA2E62E}") /* own id */ \
  X(ICIMFrameElement, "{3E6ACBDF-11AC-4756-9F19-DA5408008CD6}")          \
  X(ICIMGraphicFrame, "{65A110E9-C008-4D80-907B-31576C8829DE}") /* own id */ \
  X(ICIMMapFrame, "{0FEB7655-1852-4D65-A956-8BFB22E1BA09}")              \
  X(ICIMViewSettings, "{5C0CD2C3-46A2-49EC-B352-3264B00A3BA1}") /* own id */ \
  X(ICIMMapViewDefinition, "{B492C8C2-60E9-46D1-BE48-2134B16C9B6F}") /* own id */ \
  X(ICIMCamera, "{E55532A8-5E9B-4B9A-828D-D1C87C2F048A}") /* own id */ \
  X(ICIMLegend, "{0C571EB9-8245-4301-A5A1-A282648A478B}")                \
  X(ICIMLegendItem, "{7E3F9E7F-E056-4FEB-A410-55B1C2E73AD1}")            \
  X(ICIMScaleBar, "{63A53395-95C2-41F1-9A6E-BAED59CECA93}")              \
  X(ICIMGraphicElement, "{99DA3888-C0CD-486F-8492-1A7D530E93CC}")        \
  /* graphics layers: their graphics live in a source the document keeps by URI */ \
  X(ICIMGraphicsLayer, "{34BAEAC9-1EBB-46BC-82A0-46C3DB01B37D}") \
  X(ICIMGraphicsSource, "{E1956508-B766-4645-B2B9-8B0FE2C20236}") \
  /* map service sublayers: plain ones and composites that hold sublayers of their own */ \
  X(ICIMSubLayer, "{C5A6C6AD-E6BA-4E7E-ACFA-F20A6923F323}") /* own id */ \
  X(ICIMCompositeSubLayer, "{5A6B2257-E9EF-4CAD-A51B-154238355A00}") \
  X(ICIMMapServiceLayerDefinition, "{64363C74-9021-46A1-911A-ED7CD010813D}") \
  /* a map service sublayer's own settings and the time options of a service layer */ \
  X(ICIMServiceSubLayer, "{DC3D5455-8468-42F2-9923-F2AD91F92733}") /* own id */ \
  X(ICIMServiceLayerTimeOptions, "{1A54CA56-3E8A-46D0-AD5D-7595C265F418}") /* own id */ \
  /* building scene layers: their filters and building sublayers; utility networks and trace configurations */ \
  X(ICIMObject3DRenderingFilters, "{9FB6A3A9-0888-4E1C-8945-6DA36EE1A678}") /* own id */ \
  X(ICIMBuildingSubLayer, "{0D53C572-CF76-41AC-BB02-C3261E47C22E}") /* own id */ \
  X(ICIMBuildingSublayers, "{F48C8E83-35EA-42D9-B1FF-4EBFD5A53389}") /* own id */ \
  X(ICIMUtilityNetworkLayer, "{F46E44D2-1BE7-49E9-88C8-656CBEC6A32C}") /* own id */ \
  X(ICIMTraceConfiguration, "{8486F1A3-AA7D-4F98-A87D-F255375EB7EB}") /* own id */ \
  X(ICIMTimeSettings, "{2718C6BB-FB98-49A6-B7F0-62239796F43E}")          \
  X(ICIMTimeExtent, "{8368296C-B8F7-4F6D-B1F4-A0415296ACEB}") /* own id */ \
  /* web map layers: 3D display properties, layer templates, elevation, a layer's floor field */ \
  X(ICIM3DLayerProperties, "{42CEA980-42E1-4BA5-AEEF-1529AF6FA42D}") /* own id */ \
  X(ICIMLayerTemplate, "{6D0AE9B4-EBFA-4CBD-B90E-22AC6CC1407A}") /* own id */ \
  X(ICIMLayerElevationSurface, "{3BE7989C-E7D8-43DF-A29A-07842F84C4C3}") /* own id */ \
  X(ICIMLayerFloorFilterSettings, "{693749BB-F34F-42C6-987E-65EC1D503E7F}") /* own id */ \
  /* scenes: lighting, the ground surface and its sources, bookmarks, floor-aware maps */ \
  X(ICIMIllumination, "{31B7FB9D-9E97-4F37-8528-728DC2F9F139}") /* own id */ \
  X(ICIMElevationSurfaceLayerDefinition, "{14D09376-DFCE-4DA8-A282-58DAAE324EF2}") /* own id */ \
  X(ICIMElevationSourceLayerDefinition, "{0AE41030-CBAA-47DF-A828-11EC2542328C}") /* own id */ \
  X(ICIMBookmark, "{8882678B-17D5-4526-B3A8-32B30D5B4A21}") /* own id */ \
  X(ICIMFloorAwareMapProperties, "{A51F6348-50D0-45FC-B14F-9AEF02ACE29C}") /* own id */ \
  X(ICIMSiteLayerProperties, "{35AD70CE-1CBE-4419-9686-515ABE758E04}") /* own id */ \
  X(ICIMFacilityLayerProperties, "{86F49EA5-AF08-4D4A-A5F8-C62853CF6DE3}") /* own id */ \
  X(ICIMLevelLayerProperties, "{48790133-F248-41A1-A13B-59D536062E6F}") /* own id */ \
  X(ICIMFloorFilter, "{E5470919-0D04-4B92-B659-C6187D1CE97D}") /* own id */ \
  /* web maps and scenes: the map's time, its time and range sliders, its search */ \
  X(ICIMMapTimeProperties, "{A79AD5AF-4065-446E-9A84-0A94E67FF32F}") /* own id */ \
  X(ICIMTimeReference, "{CEF21A64-5EBD-4684-9248-9D33A40E267B}") /* own id */ \
  X(ICIMSliderSettings, "{0AA3BFE7-CBB1-43D6-AA03-133F00AB39D1}") /* own id */ \
  /* the settings a group layer gives its members */ \
  X(ICIMGroupLayerSettings, "{D13E3E2B-3185-432A-8689-A499249479D0}") /* own id */ \
  X(ICIMSearchSettings, "{C2A2D7B7-2543-44BF-A349-1261733A3E01}") /* own id */ \
  X(ICIMSearchItem, "{26360921-B21F-444B-A3F2-23A9AD3B46DD}") /* own id */ \
  /* image service layers: rendering and mosaic rules, colorizers, vector field renderers */ \
  X(ICIMImageServiceLayerDefinition, "{110B2FD1-F7A7-47D1-B029-CA46C648EC30}") /* own id */ \
  X(ICIMRenderingRule, "{722FD7E2-BC77-4FF8-B896-C3282C836317}") /* own id */ \
  X(ICIMMosaicRule, "{D2EADEB0-AC14-4CC3-AA37-8D9550388A8D}") /* own id */ \
  X(ICIMRasterColorizer, "{0EBCAAF3-CC4C-4B58-8B6C-E9913C572527}") /* own id */ \
  X(ICIMRasterRGBColorizer, "{4322B080-B95A-47A2-9ED9-A8B26D0B9A6E}") /* own id */ \
  X(ICIMRasterStretchColorizer, "{BEDA84B1-3C03-458E-8383-A2AEFB74034F}") /* own id */ \
  X(ICIMVectorFieldRenderer, "{533684CE-4DA0-462D-9C5C-33B3AC1CBA41}") /* own id */ \
  X(ICIMVectorFieldClassBreak, "{D36D4350-1F2B-4F7D-8B94-C0F77F38C98A}") /* own id */ \
  X(ICIMTimeInstant, "{48D49028-5A64-4C60-9F57-9B8C4271516A}") /* own id */ \
  X(ICIMTimeValue, "{120AD80E-84AE-490A-AC8C-3DD87E4DFDCD}") /* own id */

// ---------------------------------------------------------------------------------------
// Property tables, one per interface.
#define ICIMDefinition_PROPERTIES(P) P(TEXT, Name, _) P(TEXT, URI, _) P(TEXT, SourceURI, _) P(TEXT, Description, _)
#define ICIMMapDocument_PROPERTIES(P)                                                     \
  P(TEXT, Name, _) P(TEXT, Version, _) P(OBJECT, DocumentInfo, ICIMDocumentInfo)         \
  P(ARRAY, MapDefinitions, IArrayOfCIMDefinition) P(ARRAY, LayerDefinitions, IArrayOfCIMDefinition) \
  P(ARRAY, TableDefinitions, IArrayOfCIMDefinition) P(ARRAY, BinaryReferences, IArrayOfCIMBinaryReference)
#define ICIMLayerDocument_PROPERTIES(P) \
  P(TEXT, Version, _) P(TEXTS, Layers, _) P(ARRAY, LayerDefinitions, IArrayOfCIMDefinition) P(ARRAY, BinaryReferences, IArrayOfCIMBinaryReference)
#define ICIMDocumentInfo_PROPERTIES(P)                                                              \
  P(TEXT, Title, _) P(TEXT, Author, _) P(TEXT, Summary, _) P(TEXT, Tags, _) P(TEXT, DefaultMapName, _) \
  P(TEXT, AntialiasingMode, _) P(TEXT, TextAntialiasingMode, _) P(TEXT, Subject, _) P(TEXT, Category, _)  \
  P(TEXT, Credits, _)
#define ICIMBinaryReference_PROPERTIES(P) P(TEXT, URI, _) P(TEXT, Name, _) P(BYTES, Data, _)
#define ICIMMapDefinition_PROPERTIES(P)                                                          \
  P(TEXT, Name, _) P(TEXT, URI, _) P(TEXT, Description, _) P(TEXT, CopyrightText, _)            \
  P(LONG, MapType, _) P(TEXTS, Layers, _) P(TEXTS, StandaloneTables, _)                          \
  P(JSON, DefaultExtent, _) P(JSON, SpatialReference, _) P(JSON, DatumTransforms, _)             \
  /* the map's own full extent (envelope JSON), in place of its layers' */                      \
  P(JSON, CustomFullExtent, _)                                                                   \
  P(DOUBLE, ReferenceScale, _) P(DOUBLE, MinScale, _) P(DOUBLE, MaxScale, _)                     \
  P(OBJECT, BackgroundColor, ICIMColor) P(BOOL, UseServiceLayerIDs, _)                           \
  P(OBJECT, GeneralPlacementProperties, ICIMGeneralPlacementProperties)                          \
  P(LONG, LabelExpressionConversion, _) P(OBJECT, TimeDimension, ICIMTimeDimension)              \
  P(ARRAY, RangeVariables, IArrayOfCIMRangeVariable) P(OBJECT, FloorFilterSettings, ICIMFloorFilterSettings) \
  /* web maps: drawn across the date line (world-wrapping references only), made from a web map */ \
  P(BOOL, EnableWraparound, _) P(BOOL, FromWebMap, _) \
  /* the view of a print: scale denominator (0 none), rotation in degrees, time */ \
  P(DOUBLE, Scale, _) P(DOUBLE, Rotation, _) P(OBJECT, TimeSettings, ICIMTimeSettings) \
  /* the binary reference of the document that holds the map's metadata record */ \
  P(TEXT, MetadataURI, _)
#define ICIMMap_PROPERTIES(P) P(TEXTS, Layers, _) P(TEXTS, StandaloneTables, _) \
  /* web maps and scenes: slider and search settings, the map's time; ViewingMode 1 local, 2 global */ \
  P(OBJECT, TimeSliderSettings, ICIMSliderSettings) P(OBJECT, RangeSliderSettings, ICIMSliderSettings) \
  P(OBJECT, SearchSettings, ICIMSearchSettings) P(LONG, ViewingMode, _) P(BOOL, UndergroundNavigation, _) \
  P(OBJECT, MapTime, ICIMMapTimeProperties) \
  /* scenes: MapType 1 a scene; the ground surface by URI; ClippingGeometry: polygon JSON, used when Clip */ \
  P(LONG, MapType, _) P(TEXT, GroundSurfaceURI, _) P(OBJECT, Camera, ICIMCamera) P(OBJECT, Illumination, ICIMIllumination) \
  P(ARRAY, Bookmarks, IArrayOfCIMBookmark) P(JSON, ClippingGeometry, _) P(BOOL, Clip, _) \
  P(OBJECT, FloorAwareMapProperties, ICIMFloorAwareMapProperties)
// MapLayerType: 0 operational, 1 basemap, 2 basemap reference (drawn on top). DisplayCacheType:
// 2 keeps no display cache. WebMapLayerID and SourceItemID: the web map "id" and item id it came from.
#define ICIMLayerDefinition_PROPERTIES(P)                                                     \
  P(TEXT, Name, _) P(TEXT, URI, _) P(TEXT, Description, _) P(BOOL, Visibility, _)             \
  P(DOUBLE, MinScale, _) P(DOUBLE, MaxScale, _) P(DOUBLE, Transparency, _)                   \
  P(BOOL, ShowLegends, _) P(BOOL, Expanded, _) P(LONG, ServiceLayerID, _) P(TEXT, Attribution, _) \
  P(OBJECT, TimeDimension, ICIMTimeDimension) P(ARRAY, LayerRanges, IArrayOfCIMLayerRange) \
  P(TEXT, SourceItemID, _) P(TEXT, WebMapLayerID, _) P(LONG, MapLayerType, _) P(LONG, DisplayCacheType, _) \
  /* web maps: the item's portal, blend mode name, refresh every RefreshRate RefreshRateUnit (3: minutes; -1 none) */ \
  P(TEXT, SourcePortalUrl, _) P(TEXT, BlendingMode, _) P(DOUBLE, RefreshRate, _) P(LONG, RefreshRateUnit, _) \
  P(OBJECT, LayerTemplate, ICIMLayerTemplate) P(OBJECT, Layer3DProperties, ICIM3DLayerProperties) \
  P(OBJECT, LayerElevation, ICIMLayerElevationSurface) P(OBJECT, PopupInfo, ICIMPopupInfo) \
  P(BOOL, ShowPopups, _) \
  /* local data: the data file the layer reads and the layer's numeric item id inside it */ \
  P(TEXT, DataPath, _) P(LONG, DataItemID, _) \
  /* the fixed setting every layer made from a web map's feature collection gets (3) */ \
  P(LONG, FeatureCollectionSetting, _) \
  /* the charts of the layer's data, for every kind of layer */ \
  P(ARRAY, Charts, IArrayOfCIMChart)
#define ICIMGeoFeatureLayerDefinition_PROPERTIES(P)                                         \
  P(OBJECT, Renderer, ICIMRenderer) P(BOOL, LabelVisibility, _)                              \
  P(ARRAY, LabelClasses, IArrayOfCIMLabelClass) P(BOOL, Selectable, _) P(BOOL, ScaleSymbols, _) \
  P(OBJECT, FeatureReduction, ICIMFeatureReduction)                                          \
  P(OBJECT, SelectionSymbol, ICIMSymbolReference) P(BOOL, UseSelectionSymbol, _)             \
  P(OBJECT, Extrusion, ICIMExtrusion) \
  /* symbol sizes in ground units (the web renderer's size variables name a real-world unit); the colour \
     selected features are drawn in */ \
  P(BOOL, UseRealWorldSymbolSizes, _) P(OBJECT, SelectionColor, ICIMColor) \
  /* false: SLD cannot address the layer (a field its renderer classifies by is no XML name) */ \
  P(BOOL, SLDCompatible, _) \
  /* scenes: true (unset) when the scene draws the layer its default way; false when its own drawing goes along */ \
  P(BOOL, SceneDefaultDrawing, _) \
  P(OBJECT, SymbolLayerDrawing, ICIMSymbolLayerDrawing)
// TimeBinding: the range variable whose value sets the layer's time, for a layer whose time
// comes from a query parameter rather than from fields.
#define ICIMFeatureLayerDefinition_PROPERTIES(P)                                               \
  P(OBJECT, FeatureTable, ICIMDisplayTableDefinition) P(BOOL, ShowPopups, _)                   \
  P(OBJECT, PopupInfo, ICIMPopupInfo) P(ARRAY, DisplayFilters, IArrayOfCIMDisplayFilter)       \
  P(BOOL, EnableDisplayFilters, _) P(LONG, DisplayFiltersType, _) P(BOOL, IsFlattened, _)      \
  P(TEXT, FloorField, _) P(ARRAY, OrderBy, IArrayOfCIMOrderByInfo)                           \
  /* the chosen display filter of a manual list; DisplayFilters is the scale list */ \
  P(TEXT, ActiveDisplayFilterName, _) P(ARRAY, ManualDisplayFilters, IArrayOfCIMDisplayFilter) \
  P(ARRAY, FeatureTemplates, IArrayOfCIMEditingTemplate) P(OBJECT, TimeBinding, ICIMRangeVariable) \
  P(BOOL, Searchable, _) \
  /* the two fixed settings every feature layer read from a web map gets (1 and false) */ \
  P(LONG, FeatureLayerSetting, _) P(BOOL, BaseLayerSetting, _)
#define ICIMGroupLayerDefinition_PROPERTIES(P) P(TEXTS, Layers, _) \
  P(OBJECT, GroupLayerSettings, ICIMGroupLayerSettings)
// DisableDynamicLayers: a service draws the group's members only as the document draws them (a
// request cannot redraw them as dynamic layers).
#define ICIMGroupLayerSettings_PROPERTIES(P) P(BOOL, DisableDynamicLayers, _)
// AttributeTable: the table of the raster's values (a raster attribute table), with its ranges.
// BackgroundTransparent: pixels black in every colour band (the background value) are not drawn.
#define ICIMRasterLayerDefinition_PROPERTIES(P) \
  P(OBJECT, DataConnection, ICIMDataConnection) P(LONG, ResamplingType, _) \
  P(OBJECT, AttributeTable, ICIMDisplayTableDefinition) P(TEXT, ActiveRangeName, _) \
  P(BOOL, BackgroundTransparent, _)
#define ICIMStandaloneTableDefinition_PROPERTIES(P)                                       \
  P(TEXT, Name, _) P(TEXT, URI, _) P(TEXT, Description, _) P(LONG, ServiceTableID, _)     \
  P(OBJECT, DataConnection, ICIMDataConnection) P(BOOL, ShowPopups, _) P(OBJECT, PopupInfo, ICIMPopupInfo) \
  P(OBJECT, TimeDimension, ICIMTimeDimension) P(ARRAY, FeatureTemplates, IArrayOfCIMEditingTemplate) \
  P(BOOL, Searchable, _) \
  /* web maps: the portal item the table came from */ \
  P(TEXT, SourceItemID, _) \
  /* web maps: the table's web "id"; local data: the data file and the table's numeric item id in it */ \
  P(TEXT, WebMapTableID, _) P(TEXT, DataPath, _) P(LONG, DataItemID, _) \
  /* the table's charts, as a layer's */ \
  P(ARRAY, Charts, IArrayOfCIMChart)
// FilterGeometry: the geometry JSON that the table's rows are limited to, by the spatial
// relation code SpatialRelationship (the geodatabase's, 1 intersects).
#define ICIMDisplayTableDefinition_PROPERTIES(P)                                              \
  P(OBJECT, DataConnection, ICIMDataConnection) P(TEXT, DisplayField, _)                      \
  P(TEXT, DefinitionExpression, _) P(TEXT, DefinitionExpressionName, _)                       \
  P(ARRAY, FieldDescriptions, IArrayOfCIMFieldDescription) P(BOOL, UseSubtypeValue, _)        \
  P(LONG, SubtypeValue, _) P(TEXT, SubtypeFieldName, _) P(TEXTS, OrderByFields, _)        \
  P(OBJECT, DisplayExpressionInfo, ICIMExpressionInfo) P(ARRAY, QueryParameters, IArrayOfCIMQueryParameter) \
  /* floor-aware layers: the floor field */ \
  P(OBJECT, LayerFloorFilterSettings, ICIMLayerFloorFilterSettings) \
  P(JSON, FilterGeometry, _) P(LONG, SpatialRelationship, _) \
  P(ARRAY, Relates, IArrayOfCIMRelateInfo) \
  /* the ranges a viewer filters the rows by, and the one it uses */ \
  P(ARRAY, LayerRanges, IArrayOfCIMLayerRange) P(TEXT, ActiveRangeName, _) \
  /* modification layers of scene layers: the web relation of FilterGeometry ("disjoint", "contains") */ \
  P(TEXT, FilterRelationship, _) \
  /* the rows may be edited */ \
  P(BOOL, Editable, _) \
  /* the tables linked to it */ \
  P(ARRAY, LinkEntries, IArrayOfCIMLinkEntry) \
  /* the rows it is limited to and the rows selected: URIs of binary references holding object id sets */ \
  P(TEXT, ObjectIDFilter, _) P(TEXT, SelectionSet, _)
#define ICIMDataConnection_PROPERTIES(P)                                                   \
  P(LONG, WorkspaceFactory, _) P(TEXT, CustomWorkspaceFactoryCLSID, _)                    \
  P(TEXT, WorkspaceConnectionString, _) P(TEXT, Dataset, _) P(LONG, DatasetType, _)
#define ICIMStandardDataConnection_PROPERTIES(P) P(TEXT, FeatureDataset, _)
// Resource: the repository path ("CIMPATH=...") of the style resources the document keeps for the layer.
#define ICIMVectorTileDataConnection_PROPERTIES(P) P(TEXT, URI, _) P(TEXT, Resource, _)
#define ICIMTransportationNetworkLayer_PROPERTIES(P) P(OBJECT, DataConnection, ICIMDataConnection)
#define ICIMKMLDataConnection_PROPERTIES(P) P(TEXT, URI, _)
#define ICIMSceneDataConnection_PROPERTIES(P) P(TEXT, URI, _)
// CustomParameters: name and value texts in turn, in the order the web JSON gave them.
#define ICIMCustomParameters_PROPERTIES(P) P(TEXTS, CustomParameters, _)
#define ICIMVectorTileLayer_PROPERTIES(P) P(OBJECT, DataConnection, ICIMDataConnection)
#define ICIMKMLLayer_PROPERTIES(P) P(OBJECT, DataConnection, ICIMDataConnection) P(BOOL, LabelVisibility, _)
// SceneLayerType: 0 mesh, 1 points, 2 other; FeatureLayerURI names the associated feature
// layer, ModificationLayerURI the layer of its modification polygons.
#define ICIMIndexedSceneLayerDefinition_PROPERTIES(P)                                      \
  P(LONG, SceneLayerType, _) P(OBJECT, DataConnection, ICIMDataConnection)                \
  /* web scenes: ExcludedObjectIDs are decimal texts of 64-bit ids, in web order */ \
  P(BOOL, LabelVisibility, _) P(TEXT, DefinitionExpression, _) P(OBJECT, LayerFloorFilterSettings, ICIMLayerFloorFilterSettings) \
  P(OBJECT, Renderer, ICIMRenderer) P(ARRAY, LabelClasses, IArrayOfCIMLabelClass) P(TEXTS, ExcludedObjectIDs, _) \
  P(TEXT, FeatureLayerURI, _) P(TEXT, ModificationLayerURI, _)
// A server reached by URL; a service of the GIS server by its URL ("/rest/services/..."),
// its service type ("MapServer", "ImageServer" ...) and geodatabase version; OGC services
// by their server connection. The layers made from them hold the connection.
#define ICIMServerConnection_PROPERTIES(P) P(TEXT, URL, _)
// ServiceName names the service ("Folder/Name"); it titles sources that have no name of their own.
#define ICIMQVSServiceConnection_PROPERTIES(P) \
  P(TEXT, URL, _) P(TEXT, ServiceType, _) P(TEXT, GDBVersion, _) P(TEXT, ServiceName, _)
// A stream service by its URL, with the layer definition JSON of the service when it carries one.
#define ICIMStreamServiceConnection_PROPERTIES(P) P(TEXT, URL, _) P(JSON, LayerDefinition, _)
// CustomLayerParameters: name and value texts in turn, sent with the layer requests only.
#define ICIMWMSServiceConnection_PROPERTIES(P) P(TEXT, Version, _) P(OBJECT, ServerConnection, ICIMServerConnection) \
  P(TEXTS, CustomLayerParameters, _)
#define ICIMWMTSServiceConnection_PROPERTIES(P)                                                  \
  P(TEXT, LayerName, _) P(TEXT, TileMatrixSet, _) P(OBJECT, ServerConnection, ICIMServerConnection) \
  P(TEXT, Format, _) P(TEXT, Style, _) P(TEXT, URLTemplate, _) P(TEXTS, CustomLayerParameters, _)
// A connection that describes itself; a tiled source by provider, style code (a text), URL
// template with its tile placeholders and culture. A web tiled layer's two colours are
// the colour object its tiles are drawn over and the one drawn transparent.
#define ICIMServiceConnection_PROPERTIES(P) P(TEXT, Description, _)
#define ICIMTiledServiceConnection_PROPERTIES(P) \
  P(TEXT, Provider, _) P(TEXT, StyleCode, _) P(TEXT, URLTemplate, _) P(TEXT, Culture, _)
#define ICIMWebTiledLayer_PROPERTIES(P) P(OBJECT, BackgroundColor, ICIMColor) P(OBJECT, TransparentColor, ICIMColor)
// A WMS layer's background colour (unset: transparent). A WMS sublayer's ICIMSubLayer name is its
// identifier, the WMS layer name of requests; DisplayName is its title, Style its style name.
#define ICIMWMSLayer_PROPERTIES(P) P(OBJECT, BackgroundColor, ICIMColor)
#define ICIMWMSSubLayer_PROPERTIES(P) P(TEXT, DisplayName, _) P(TEXT, Style, _)
#define ICIMServiceLayerDefinition_PROPERTIES(P) P(OBJECT, DataConnection, ICIMDataConnection) P(ARRAY, SubLayers, IArrayOfCIMSubLayerBase)
// A query layer: a read-only SELECT over the workspace. QueryFields is the JSON array of
// the query's fields ({"name", "type", "alias", "length"}), Extent and SpatialReference
// the JSON they are written in, SRID the text of the spatial reference id ("0": none).
// XY events: the table (a CSV file through its folder and name) whose X and Y fields
// place points, in the spatial reference given as JSON ({"wkid": 4326}).
#define ICIMXYEventDataConnection_PROPERTIES(P) \
  P(OBJECT, XYEventTableDataConnection, ICIMDataConnection) P(TEXT, XFieldName, _) P(TEXT, YFieldName, _) \
  P(JSON, SpatialReference, _)
#define ICIMSqlQueryDataConnection_PROPERTIES(P)                                             \
  P(TEXT, SqlQuery, _) P(TEXT, OIDFields, _) P(LONG, GeometryType, _)                       \
  P(JSON, SpatialReference, _) P(LONG, SpatialStorageType, _) P(JSON, QueryFields, _)       \
  P(TEXT, SRID, _) P(JSON, Extent, _)
#define ICIMFieldDescription_PROPERTIES(P)                                                   \
  P(TEXT, FieldName, _) P(TEXT, Alias, _) P(BOOL, Visible, _) P(BOOL, ReadOnly, _)          \
  P(BOOL, Highlight, _) P(BOOL, SearchMode, _) P(LONG, FieldType, _) P(LONG, Length, _)     \
  P(OBJECT, NumberFormat, ICIMNumberFormat) P(TEXT, ValueExpression, _) \
  /* searched by the viewer's search, by whole value when ExactMatch */ \
  P(BOOL, Searchable, _) P(BOOL, ExactMatch, _) \
  /* a geometry field whose shapes carry measures (M values) */ \
  P(BOOL, HasM, _)
#define ICIMNumberFormat_PROPERTIES(P)
#define ICIMNumericFormat_PROPERTIES(P) \
  P(LONG, RoundingOption, _) P(LONG, RoundingValue, _) P(BOOL, UseSeparator, _) P(BOOL, ZeroPad, _)
#define ICIMRoundedNumberFormat_PROPERTIES(P)
#define ICIMScientificFormat_PROPERTIES(P) P(LONG, DecimalPlaces, _)
#define ICIMFixedNumberFormat_PROPERTIES(P)
// A date format: the pattern its dates are written in ("M/d/yyyy h:mm tt").
#define ICIMDateFormat_PROPERTIES(P) P(TEXT, FormatString, _)
// An editing template: the values a new row of the layer or table starts with
// (DefaultValues, a JSON object of field names and values) and the tool that makes it.
#define ICIMEditingTemplate_PROPERTIES(P) \
  P(TEXT, Name, _) P(TEXT, Description, _) P(TEXT, Tags, _) P(TEXT, DefaultToolGUID, _) P(JSON, DefaultValues, _)
// Kind: how the popup is handed out, 1 as a URL, anything else as HTML text.
#define ICIMPopupInfo_PROPERTIES(P) \
  P(TEXT, Title, _) P(JSON, MediaInfos, _) P(ARRAY, ExpressionInfos, IArrayOfCIMExpressionInfo) P(TEXTS, FieldNames, _) \
  P(LONG, Kind, _) \
  /* the sort order of related records ([{"field", "order"}]) and the popup's own field labels and formats */ \
  P(JSON, RelatedRecordsSortOrder, _) P(ARRAY, FieldDescriptions, IArrayOfCIMPopupFieldDescription)
#define ICIMPopupFieldDescription_PROPERTIES(P) \
  P(TEXT, FieldName, _) P(TEXT, Label, _) P(OBJECT, Format, ICIMNumberFormat)
// LiveModeOffsetDirection: where a live window lies from now, 0 past, 1 future, 2 both.
// TimeValueFormat: how the values of time fields stored as text or numbers are written
// (a date pattern such as "yyyyMMdd"); empty for date fields.
// TimeRelation: how a time filter meets the data's times, 0 overlaps, 1 overlaps start within
// end, 2 after start overlaps end, 3 within. TimeWindow: the default time window, in the
// interval units.
#define ICIMTimeDimension_PROPERTIES(P)                                                        \
  P(TEXT, StartTimeField, _) P(TEXT, EndTimeField, _) P(BOOL, UseTime, _) P(JSON, TimeExtent, _) \
  P(DOUBLE, TimeInterval, _) P(LONG, TimeIntervalUnits, _) P(TEXT, TimeZone, _) P(BOOL, RespectsDaylightSavingTime, _) \
  P(LONG, LiveModeOffsetDirection, _) P(TEXT, TrackIdField, _) P(BOOL, HasLiveData, _)            \
  P(DOUBLE, TimeOffset, _) P(LONG, TimeOffsetUnits, _) P(BOOL, TimeDataCumulative, _)             \
  P(TEXT, TimeValueFormat, _) P(LONG, TimeRelation, _) P(DOUBLE, TimeWindow, _)
#define ICIMLayerRange_PROPERTIES(P) \
  P(TEXT, LayerKey, _) P(TEXT, Name, _) P(TEXT, RangeVariableName, _) P(TEXT, FieldName, _) P(TEXT, EndFieldName, _) P(DOUBLE, Minimum, _) P(DOUBLE, Maximum, _) \
  P(OBJECT, Range, ICIMValueRange) P(BOOL, IsExclusion, _) \
  P(OBJECT, CurrentRange, ICIMValueRange) P(OBJECT, FullRange, ICIMValueRange) P(OBJECT, AliasExpression, ICIMExpressionInfo)
#define ICIMValueRange_PROPERTIES(P) P(DOUBLE, Min, _) P(DOUBLE, Max, _)
#define ICIMRangeVariable_PROPERTIES(P) \
  P(TEXT, Name, _) P(TEXT, Unit, _) P(DOUBLE, Minimum, _) P(DOUBLE, Maximum, _) P(DOUBLE, Current, _)
#define ICIMFloorFilterSettings_PROPERTIES(P) P(TEXT, FacilityLayerURI, _) P(TEXT, LevelLayerURI, _) P(TEXT, SiteLayerURI, _)
// A layer's 3D display settings. MinDistance and MaxDistance: the visibility distances that stand
// for the layer's minimum and maximum scale, -1 for no limit; LinearUnit: the unit code of distances.
#define ICIM3DLayerProperties_PROPERTIES(P)                                                    \
  P(BOOL, CastShadows, _) P(LONG, ExaggerationMode, _) P(DOUBLE, MinDistance, _) P(DOUBLE, MinDistanceOffset, _) \
  P(DOUBLE, MaxDistance, _) P(DOUBLE, MaxDistanceOffset, _) P(DOUBLE, VerticalExaggeration, _)   \
  P(DOUBLE, LightingFactor, _) P(DOUBLE, ShadowFactor, _) P(DOUBLE, LODFactor, _) P(LONG, DepthPriority, _) \
  P(BOOL, Preloading, _) P(LONG, LinearUnit, _)
// ParameterValues: the template's parameter values as a JSON array of {"name", "value"} entries, a
// CIM object value as {"name", "cimValue"} in its CIM JSON form.
#define ICIMLayerTemplate_PROPERTIES(P) P(TEXT, LayerTemplateId, _) P(JSON, ParameterValues, _)
// Mode: 0 on the ground, 1 relative to the ground, 2 absolute height, 3 relative to the scene.
#define ICIMLayerElevationSurface_PROPERTIES(P) \
  P(LONG, Mode, _) P(DOUBLE, Offset, _) P(TEXT, ElevationSurfaceLayerURI, _) P(TEXT, Expression, _) P(LONG, Unit, _) \
  P(OBJECT, ExpressionInfo, ICIMExpressionInfo)
// FilterType 3: filtered by the floor field.
#define ICIMLayerFloorFilterSettings_PROPERTIES(P) P(TEXT, FloorField, _) P(LONG, FilterType, _)
// An image service layer: the quality of lossy image formats (0-100), how it is shown, the
// raster function chain and mosaic rule the service applies, the definition expression and
// display field of its rasters' table, and the renderer of a vector field layer.
#define ICIMImageServiceLayerDefinition_PROPERTIES(P) \
  P(LONG, CompressionQuality, _) P(OBJECT, Colorizer, ICIMRasterColorizer) P(OBJECT, RenderingRule, ICIMRenderingRule) \
  P(OBJECT, MosaicRule, ICIMMosaicRule) P(OBJECT, AttributeTable, ICIMDisplayTableDefinition) P(OBJECT, Renderer, ICIMRenderer) \
  P(TEXT, ActiveRangeName, _)
// A raster function chain: Definition holds the chain's own text (a function template's JSON);
// Arguments a JSON object of argument names and values (numbers, Booleans, texts).
#define ICIMRenderingRule_PROPERTIES(P) \
  P(TEXT, Description, _) P(TEXT, Name, _) P(TEXT, VariableName, _) P(JSON, Arguments, _) P(TEXT, Definition, _)
// How the service mosaics its rasters. MosaicMethod: 0 none, 1 center, 2 nadir, 3 viewpoint,
// 4 attribute, 5 lock raster, 6 northwest, 7 seamline. MosaicOperation: 0 first, 1 last, 2 min,
// 3 max, 4 mean, 5 blend, 6 sum. LockRasterIDs: ids joined with ","; ObjectIDs: decimal texts of
// 64-bit ids; Viewpoint: geometry JSON.
#define ICIMMosaicRule_PROPERTIES(P) \
  P(LONG, MosaicMethod, _) P(TEXT, SortField, _) P(TEXT, SortValue, _) P(BOOL, Ascending, _) \
  P(TEXT, LockRasterIDs, _) P(TEXTS, ObjectIDs, _) P(JSON, Viewpoint, _) P(LONG, MosaicOperation, _)
// How a raster is shown: resampling (ovraCIMRasterResamplingType) and the colour of no-data
// pixels; the bands of an RGB or a stretch colorizer (unset: the service's own).
#define ICIMRasterColorizer_PROPERTIES(P) P(LONG, ResamplingType, _) P(OBJECT, NoDataColor, ICIMColor)
#define ICIMRasterRGBColorizer_PROPERTIES(P) P(LONG, RedBandIndex, _) P(LONG, GreenBandIndex, _) P(LONG, BlueBandIndex, _)
#define ICIMRasterStretchColorizer_PROPERTIES(P) P(LONG, BandIndex, _)
// Arrows or wind barbs of a raster of vectors. Bands are band indexes; SymbolTileSizeUnit 0
// unknown, 1 feet, 2 miles, 3 nautical miles, 4 meters, 5 kilometers, 6 degrees, 100 pixels;
// Style 0 simple scalar, 1 single arrow, 2 wind speed, 3-4 Beaufort (knots, m/s), 5-6 ocean
// current (knots, m/s), 9 classified arrow; RotationType 0 geographic, 1 arithmetic;
// FlowRepresentation 0 from, 1 to; symbol sizes in percent of BaseSize (unset: 50); speed
// units 0 unknown, 1 m/s, 2 km/h, 3 knots, 4 ft/s, 5 mph.
#define ICIMVectorFieldRenderer_PROPERTIES(P) \
  P(LONG, ResamplingType, _) P(LONG, MagnitudeBand, _) P(LONG, DirectionBand, _) P(DOUBLE, SymbolTileSize, _) \
  P(LONG, SymbolTileSizeUnit, _) P(LONG, Style, _) P(LONG, RotationType, _) P(LONG, FlowRepresentation, _) \
  P(DOUBLE, BaseSize, _) P(DOUBLE, MinimumSymbolSize, _) P(DOUBLE, MaximumSymbolSize, _) \
  P(DOUBLE, MinimumDataValue, _) P(DOUBLE, MaximumDataValue, _) P(OBJECT, Symbol, ICIMSymbolReference) \
  P(BOOL, IsUVComponents, _) P(LONG, InputUnit, _) P(LONG, OutputUnit, _) \
  P(ARRAY, ClassBreaks, IArrayOfCIMVectorFieldClassBreak)
#define ICIMVectorFieldClassBreak_PROPERTIES(P) \
  P(DOUBLE, UpperBound, _) P(TEXT, Description, _) P(TEXT, Label, _) P(OBJECT, Symbol, ICIMSymbolReference)
#define ICIMSceneLayerDefinition_PROPERTIES(P) P(OBJECT, FeatureTable, ICIMDisplayTableDefinition)
// A voxel layer's static sections; each names the document's binary reference (by URI) that holds
// the section's data.
// The style: the variable shown (CurrentVariableID), the render mode, per-variable and per-volume
// styles, which kinds of drawing are on, and the shading factors (texts are the web scene's own);
// NamedEntries: named flags of the layer (their keys count).
#define ICIMVoxelLayerDefinition_PROPERTIES(P) P(ARRAY, StaticSections, IArrayOfCIMVoxelStaticSection) \
  P(OBJECT, DataConnection, ICIMDataConnection) \
  P(ARRAY, VariableStyles, IArrayOfCIMVoxelVariableStyle) P(ARRAY, VolumeStyles, IArrayOfCIMVoxelVolumeStyle) \
  P(LONG, CurrentVariableID, _) P(TEXT, RenderMode, _) P(BOOL, SectionsVisible, _) \
  P(BOOL, DynamicSectionsVisible, _) P(BOOL, IsosurfacesVisible, _) P(BOOL, SlicesVisible, _) \
  P(DOUBLE, DiffuseFactor, _) P(DOUBLE, SpecularFactor, _) P(ARRAY, NamedEntries, IArrayOfCIMStringMap)
// Width and Height: the section's size in pixels; Point and Normal: its plane (three numbers each).
#define ICIMVoxelStaticSection_PROPERTIES(P) P(TEXT, Name, _) P(TEXT, DataName, _) \
  P(LONG, SectionID, _) P(LONG, VariableID, _) P(LONG, TimeID, _) P(LONG, Width, _) P(LONG, Height, _) \
  P(DOUBLES, Point, _) P(DOUBLES, Normal, _) P(BOOL, Enabled, _) P(ARRAY, Slices, IArrayOfCIMVoxelSlice) \
  P(TEXT, Label, _)
// StretchRange and RangeFilter: two numbers each.
#define ICIMVoxelVariableStyle_PROPERTIES(P) P(LONG, VariableID, _) P(TEXT, Label, _) P(TEXT, Interpolation, _) \
  P(DOUBLES, StretchRange, _) P(ARRAY, ColorStops, IArrayOfCIMVoxelColorStop) \
  P(ARRAY, AlphaStops, IArrayOfCIMVoxelAlphaStop) P(DOUBLES, RangeFilter, _) P(BOOL, RangeFilterEnabled, _) \
  P(ARRAY, UniqueValues, IArrayOfCIMVoxelUniqueValue) P(ARRAY, Isosurfaces, IArrayOfCIMVoxelIsosurface)
#define ICIMVoxelColorStop_PROPERTIES(P) P(DOUBLE, Position, _) P(OBJECT, Color, ICIMColor)
#define ICIMVoxelAlphaStop_PROPERTIES(P) P(DOUBLE, Position, _) P(DOUBLE, Alpha, _)
#define ICIMVoxelUniqueValue_PROPERTIES(P) P(LONG, Value, _) P(OBJECT, Color, ICIMColor) P(BOOL, Enabled, _) \
  P(TEXT, Label, _)
#define ICIMVoxelIsosurface_PROPERTIES(P) P(DOUBLE, Value, _) P(OBJECT, Color, ICIMColor) P(BOOL, Enabled, _) \
  P(TEXT, Label, _)
#define ICIMVoxelVolumeStyle_PROPERTIES(P) P(LONG, VolumeID, _) P(DOUBLE, VerticalExaggeration, _) \
  P(TEXT, ExaggerationMode, _) P(DOUBLE, VerticalOffset, _) P(ARRAY, Slices, IArrayOfCIMVoxelSlice) \
  P(ARRAY, DynamicSections, IArrayOfCIMVoxelSlice)
#define ICIMVoxelSlice_PROPERTIES(P) P(DOUBLES, Point, _) P(DOUBLES, Normal, _) P(BOOL, Enabled, _) P(TEXT, Label, _)
#define ICIMPointCloudLayerDefinition_PROPERTIES(P) P(OBJECT, DataConnection, ICIMDataConnection) \
  P(OBJECT, Renderer, ICIMPointCloudRenderer)
#define ICIMCatalogLayerDefinition_PROPERTIES(P) P(OBJECT, DataConnection, ICIMDataConnection) \
  /* the companion layers of the catalog's layer document, and how many items the dynamic group shows */ \
  P(TEXT, FootprintLayerURI, _) P(TEXT, DynamicGroupLayerURI, _) P(LONG, MaximumVisibleSublayers, _)
// FeatureTable: the table of the layer's annotation or dimension features (its definition expression, ranges, fields).
#define ICIMAnnotationLayerDefinition_PROPERTIES(P) P(LONG, BarrierWeight, _) P(OBJECT, FeatureTable, ICIMDisplayTableDefinition)
#define ICIMDimensionLayerDefinition_PROPERTIES(P) P(LONG, BarrierWeight, _) P(OBJECT, FeatureTable, ICIMDisplayTableDefinition)
#define ICIMDisplayFilter_PROPERTIES(P) \
  P(TEXT, Name, _) P(TEXT, WhereClause, _) P(DOUBLE, MinScale, _) P(DOUBLE, MaxScale, _)
#define ICIMFeatureReduction_PROPERTIES(P) P(BOOL, Enabled, _)
#define ICIMClusterFeatureReduction_PROPERTIES(P)                                             \
  P(DOUBLE, ClusterRadius, _) P(DOUBLE, ClusterMaxScale, _) P(OBJECT, Renderer, ICIMRenderer) \
  P(BOOL, LabelsVisibility, _) P(ARRAY, LabelClasses, IArrayOfCIMLabelClass) P(BOOL, ShowPopups, _) \
  P(OBJECT, PopupInfo, ICIMPopupInfo)
#define ICIMAggregationFeatureReduction_PROPERTIES(P) \
  P(LONG, AggregationType, _) P(DOUBLE, BinSize, _) P(LONG, FixedBinLevel, _) P(OBJECT, Renderer, ICIMRenderer)
#define ICIMExpressionInfo_PROPERTIES(P) P(TEXT, Title, _) P(TEXT, Expression, _) P(TEXT, Name, _) P(LONG, ReturnType, _)
// A default sort key of a layer's features: a field and its direction.
#define ICIMOrderByInfo_PROPERTIES(P) P(TEXT, Field, _) P(BOOL, AscendingOrder, _)
// A parameter of a layer's parameterised query. DataType: 0 string, 1 integer, 2 double,
// 3 date and time; DefaultValues in collection order.
#define ICIMQueryParameter_PROPERTIES(P) \
  P(TEXT, Name, _) P(TEXT, Alias, _) P(LONG, DataType, _) P(VARIANTS, DefaultValues, _) P(BOOL, MultipleValues, _)

#define ICIMSymbolReference_PROPERTIES(P)                                                  \
  P(OBJECT, Symbol, ICIMSymbol) P(TEXT, SymbolName, _) P(TEXT, StylePath, _)             \
  P(DOUBLE, MinScale, _) P(DOUBLE, MaxScale, _)                                           \
  P(ARRAY, PrimitiveOverrides, IArrayOfCIMPrimitiveOverride)
// One property of a named primitive of a symbol (a symbol layer by its "name", a marker
// graphic by its "primitiveName") set to a value: "TextString", "Color" or "Size".
#define ICIMPrimitiveOverride_PROPERTIES(P) P(TEXT, PrimitiveName, _) P(TEXT, PropertyName, _) P(TEXT, Expression, _)
#define ICIMSymbol_PROPERTIES(P)
// ThumbnailURI: the symbol's own thumbnail, a "data:image/...;base64," URL (or plain base64).
#define ICIMMultiLayerSymbol_PROPERTIES(P)                                                   \
  P(ARRAY, SymbolLayers, IArrayOfCIMSymbolLayer) P(ARRAY, Effects, IArrayOfCIMGeometricEffect) \
  P(BOOL, UseRealWorldSymbolSizes, _) P(TEXT, ThumbnailURI, _)
#define ICIMPointSymbol_PROPERTIES(P) \
  P(DOUBLE, Angle, _) P(LONG, AngleAlignment, _) P(OBJECT, HaloSymbol, ICIMPolygonSymbol) P(DOUBLE, HaloSize, _) P(DOUBLE, ScaleX, _)
#define ICIMLineSymbol_PROPERTIES(P) P(BOOL, VolumetricPath, _)
#define ICIMPolygonSymbol_PROPERTIES(P)
#define ICIMMeshSymbol_PROPERTIES(P)
#define ICIMTextSymbol_PROPERTIES(P)                                                            \
  P(TEXT, FontFamilyName, _) P(TEXT, FontStyleName, _) P(DOUBLE, Height, _) P(DOUBLE, Angle, _) \
  P(OBJECT, Symbol, ICIMPolygonSymbol) P(OBJECT, HaloSymbol, ICIMPolygonSymbol) P(DOUBLE, HaloSize, _) \
  P(LONG, HorizontalAlignment, _) P(LONG, VerticalAlignment, _) P(DOUBLE, OffsetX, _) P(DOUBLE, OffsetY, _) \
  P(OBJECT, Callout, ICIMCallout) P(BOOL, Kerning, _) P(DOUBLE, LetterSpacing, _) P(DOUBLE, WordSpacing, _) \
  P(LONG, TextCase, _) P(BOOL, Underline, _) P(BOOL, Strikethrough, _) P(DOUBLE, LineGap, _) P(LONG, FontEffects, _) \
  P(LONG, TextDirection, _) /* 1: right to left */ \
  P(LONG, FontType, _) /* the font code the font converter gives */
#define ICIMCallout_PROPERTIES(P) P(DOUBLE, LeaderTolerance, _)
#define ICIMBackgroundCallout_PROPERTIES(P) P(OBJECT, BackgroundSymbol, ICIMPolygonSymbol) P(OBJECT, LeaderLineSymbol, ICIMLineSymbol)
#define ICIMPointSymbolCallout_PROPERTIES(P) P(OBJECT, PointSymbol, ICIMPointSymbol) P(OBJECT, LineSymbol, ICIMLineSymbol) \
  P(OBJECT, BackgroundSymbol, ICIMPolygonSymbol)
// Callouts drawn behind or beside a text: a leader line, a styled frame (its style code
// 0-6, a gap and two frame lines) and a simple frame (its shape code 0-2); both frames
// keep their margins (left, right, top, bottom, points).
#define ICIMLineCallout_PROPERTIES(P) P(OBJECT, LineSymbol, ICIMLineSymbol) P(BOOL, ClipLeader, _)
#define ICIMStyledBackgroundCallout_PROPERTIES(P) \
  P(OBJECT, SecondLineSymbol, ICIMLineSymbol) P(DOUBLE, Gap, _) P(LONG, FrameStyle, _) \
  P(OBJECT, BackgroundSymbol, ICIMPolygonSymbol) P(OBJECT, LineSymbol, ICIMLineSymbol) P(OBJECT, Margin, ICIMTextMargin)
#define ICIMSimpleBackgroundCallout_PROPERTIES(P) \
  P(LONG, ShapeCode, _) P(OBJECT, BackgroundSymbol, ICIMPolygonSymbol) P(OBJECT, Margin, ICIMTextMargin)
#define ICIMTextMargin_PROPERTIES(P) P(DOUBLE, Left, _) P(DOUBLE, Right, _) P(DOUBLE, Top, _) P(DOUBLE, Bottom, _)
// Where a marker layer puts its markers; the polygon fill placement repeats it over an area.
#define ICIMMarkerPlacement_PROPERTIES(P)
#define ICIMMarkerPlacementPolygonFill_PROPERTIES(P) P(DOUBLE, StepX, _) P(DOUBLE, StepY, _)
#define ICIMSymbolLayer_PROPERTIES(P) \
  P(BOOL, Enable, _) P(TEXT, Name, _) P(BOOL, ColorLocked, _) P(BOOL, Overprint, _) P(ARRAY, Effects, IArrayOfCIMGeometricEffect)
#define ICIMGeometricEffect_PROPERTIES(P) P(TEXT, EffectKind, _) P(DOUBLES, Parameters, _)
// A dash effect: its template (dash, gap, ...) and the offset along the line where it starts.
#define ICIMGeometricEffectDashes_PROPERTIES(P) P(DOUBLES, DashTemplate, _) P(DOUBLE, OffsetAlongLine, _)
// Markers along a line, at the marker's own size.
#define ICIMMarkerPlacementAlongLine_PROPERTIES(P) P(BOOL, PlacePerPart, _) P(LONG, AngleToLine, _)
#define ICIMStroke_PROPERTIES(P) \
  P(DOUBLE, Width, _) P(LONG, CapStyle, _) P(LONG, JoinStyle, _) P(DOUBLE, MiterLimit, _) P(LONG, LineStyle3D, _)
#define ICIMSolidStroke_PROPERTIES(P) P(OBJECT, Color, ICIMColor) P(DOUBLE, Width, _)
#define ICIMPictureStroke_PROPERTIES(P) P(TEXT, URL, _) P(OBJECT, TintColor, ICIMColor) P(ARRAY, ColorSubstitutions, IArrayOfCIMColorSubstitution)
#define ICIMGradientStroke_PROPERTIES(P) P(OBJECT, ColorRamp, ICIMColorRamp) P(LONG, GradientMethod, _) P(DOUBLE, GradientSize, _)
#define ICIMFill_PROPERTIES(P)
#define ICIMSolidFill_PROPERTIES(P) P(OBJECT, Color, ICIMColor)
#define ICIMHatchFill_PROPERTIES(P) \
  P(OBJECT, LineSymbol, ICIMLineSymbol) P(DOUBLE, Rotation, _) P(DOUBLE, Separation, _) P(DOUBLE, OffsetX, _)
#define ICIMPictureFill_PROPERTIES(P) \
  P(TEXT, URL, _) P(DOUBLE, Height, _) P(DOUBLE, Rotation, _) P(DOUBLE, ScaleX, _) P(OBJECT, TintColor, ICIMColor) P(DOUBLE, OffsetX, _) P(DOUBLE, OffsetY, _) \
  P(ARRAY, ColorSubstitutions, IArrayOfCIMColorSubstitution)
#define ICIMGradientFill_PROPERTIES(P) \
  P(OBJECT, ColorRamp, ICIMColorRamp) P(LONG, GradientMethod, _) P(DOUBLE, GradientSize, _) P(LONG, Interval, _) P(DOUBLE, Angle, _)
#define ICIMWaterFill_PROPERTIES(P) \
  P(OBJECT, Color, ICIMColor) P(LONG, WaterbodySize, _) P(LONG, WaveStrength, _) P(DOUBLE, WaveDirection, _) P(BOOL, HasWaveDirection, _)
#define ICIMMarker_PROPERTIES(P)                                                                      \
  P(DOUBLE, Size, _) P(DOUBLE, Rotation, _) P(BOOL, RotateClockwise, _) P(DOUBLE, OffsetX, _)          \
  P(DOUBLE, OffsetY, _) P(DOUBLE, OffsetZ, _) P(JSON, AnchorPoint, _) P(LONG, AnchorPointUnits, _)    \
  P(LONG, BillboardMode3D, _) P(BOOL, ScaleSymbolsProportionally, _) P(BOOL, RespectFrame, _)     \
  P(LONG, DominantSizeAxis3D, _)                                                                   \
  P(OBJECT, MarkerPlacement, ICIMMarkerPlacement)
#define ICIMCharacterMarker_PROPERTIES(P) \
  P(LONG, CharacterIndex, _) P(TEXT, FontFamilyName, _) P(TEXT, FontStyleName, _) P(OBJECT, Symbol, ICIMPolygonSymbol)
#define ICIMPictureMarker_PROPERTIES(P) \
  P(TEXT, URL, _) P(OBJECT, TintColor, ICIMColor) P(ARRAY, ColorSubstitutions, IArrayOfCIMColorSubstitution) P(DOUBLE, ScaleX, _) \
  P(BOOL, InvertBackfaceTexture, _) P(LONG, TextureFilter, _)
#define ICIMColorSubstitution_PROPERTIES(P) P(OBJECT, OldColor, ICIMColor) P(OBJECT, NewColor, ICIMColor)
#define ICIMVectorMarker_PROPERTIES(P) P(ARRAY, MarkerGraphics, IArrayOfCIMMarkerGraphic) P(JSON, Frame, _)
#define ICIMMarkerGraphic_PROPERTIES(P) P(JSON, Geometry, _) P(OBJECT, Symbol, ICIMSymbol) P(TEXT, TextString, _) \
  P(TEXT, PrimitiveName, _)
#define ICIMGraphic_PROPERTIES(P) P(OBJECT, Symbol, ICIMSymbolReference) P(BOOL, Visible, _)
#define ICIMPolygonGraphic_PROPERTIES(P) P(JSON, Polygon, _)
#define ICIMLineGraphic_PROPERTIES(P) P(JSON, Line, _)
#define ICIMPointGraphic_PROPERTIES(P) P(JSON, Location, _)
#define ICIMTextGraphic_PROPERTIES(P) P(JSON, Shape, _) P(TEXT, Text, _)
#define ICIMglTFMarker3D_PROPERTIES(P)                                                           \
  P(LONG, PrimitiveName, _) P(OBJECT, TintColor, ICIMColor) P(DOUBLE, Width, _) P(DOUBLE, Depth, _) \
  P(DOUBLE, Tilt, _) P(DOUBLE, Roll, _) P(BOOL, UseAnchorPoint, _) P(BOOL, IsRestricted, _) P(TEXT, URI, _)
#define ICIMObjectMarker3D_PROPERTIES(P)                                                          \
  P(TEXT, ModelURI, _) P(TEXT, Thumbnail, _) P(OBJECT, TintColor, ICIMColor) P(DOUBLE, Width, _)  \
  P(DOUBLE, Depth, _) P(DOUBLE, Tilt, _) P(DOUBLE, Roll, _) P(BOOL, IsRestricted, _) P(BOOL, UseAnchorPoint, _) \
  P(TEXT, ModelData, _)
#define ICIMMaterialSymbolLayer_PROPERTIES(P) P(OBJECT, Color, ICIMColor) P(LONG, ColorMixMode, _)
#define ICIMEdgeSymbolLayer_PROPERTIES(P) P(OBJECT, Color, ICIMColor) P(LONG, EdgeType, _) P(DOUBLE, Width, _)
// Unit: the formix::UnitCode of the expression's values (unset: metres).
#define ICIMExtrusion_PROPERTIES(P) P(LONG, ExtrusionType, _) P(TEXT, Expression, _) \
  P(OBJECT, ExpressionInfo, ICIMExpressionInfo) P(LONG, Unit, _)
#define ICIMPieChartMarker_PROPERTIES(P) \
  P(ARRAY, Parts, IArrayOfCIMSymbolReference) P(OBJECT, Outline, ICIMLineSymbol) P(DOUBLE, Size, _) P(BOOL, Clockwise, _) P(DOUBLE, StartingAngle, _) \
  P(BOOL, ShowOutline, _) P(BOOL, GroupOthers, _) P(DOUBLE, OthersThreshold, _) P(OBJECT, OthersSymbol, ICIMSymbol)     \
  P(TEXT, OthersLabel, _) P(BOOL, ShowDefault, _) P(OBJECT, DefaultSymbol, ICIMSymbol) P(TEXT, DefaultLabel, _)

#define ICIMColor_PROPERTIES(P) P(DOUBLES, Values, _)
#define ICIMRGBColor_PROPERTIES(P) P(DOUBLES, Values, _)
#define ICIMCMYKColor_PROPERTIES(P) P(DOUBLES, Values, _)
#define ICIMHSVColor_PROPERTIES(P) P(DOUBLES, Values, _)
#define ICIMHSLColor_PROPERTIES(P) P(DOUBLES, Values, _)
#define ICIMGrayColor_PROPERTIES(P) P(DOUBLES, Values, _)
/* L, a, b and an optional alpha. */
#define ICIMLABColor_PROPERTIES(P) P(DOUBLES, Values, _)
#define ICIMColorRamp_PROPERTIES(P) P(LONG, ColorSpace, _)
#define ICIMLinearContinuousColorRamp_PROPERTIES(P) P(OBJECT, FromColor, ICIMColor) P(OBJECT, ToColor, ICIMColor)
#define ICIMPolarContinuousColorRamp_PROPERTIES(P) \
  P(OBJECT, FromColor, ICIMColor) P(OBJECT, ToColor, ICIMColor) P(LONG, PolarDirection, _)
#define ICIMFixedColorRamp_PROPERTIES(P) P(ARRAY, Colors, IArrayOfCIMColor) P(BOOL, ArrangeColors, _)
#define ICIMRandomHSVColorRamp_PROPERTIES(P) \
  P(OBJECT, MinH, ICIMColor) P(OBJECT, MaxH, ICIMColor) P(LONG, Seed, _)
#define ICIMMultipartColorRamp_PROPERTIES(P) P(ARRAY, ColorRamps, IArrayOfCIMColorRamp) P(DOUBLES, Weights, _)
#define ICIMColorListRamp_PROPERTIES(P) P(ARRAY, Colors, IArrayOfCIMColor)
#define ICIMSampledColorRamp_PROPERTIES(P)

#define ICIMRenderer_PROPERTIES(P) P(OBJECT, AuthoringInfo, ICIMRendererAuthoringInfo)
#define ICIMRendererAuthoringInfo_PROPERTIES(P)
#define ICIMRelationshipRendererAuthoringInfo_PROPERTIES(P) \
  P(ARRAY, Variables, IArrayOfCIMRelationshipVariable) P(LONG, ClassCountCode, _) P(LONG, Focus, _)
#define ICIMRelationshipVariable_PROPERTIES(P)                                                  \
  P(LONG, ClassificationMethod, _) P(TEXT, Field, _) P(TEXT, Label, _) P(DOUBLE, MinValue, _) \
  P(DOUBLES, BreakValues, _)
#define ICIMVisualVariableRenderer_PROPERTIES(P) P(ARRAY, VisualVariables, IArrayOfCIMVisualVariable)
#define ICIMNormalizationInfo_PROPERTIES(P) \
  P(LONG, NormalizationType, _) P(TEXT, NormalizationField, _) P(DOUBLE, NormalizationTotal, _)
#define ICIMSimpleRenderer_PROPERTIES(P)                                                 \
  P(TEXT, Description, _) P(TEXT, Label, _) P(OBJECT, Symbol, ICIMSymbolReference)      \
  P(ARRAY, AlternateSymbols, IArrayOfCIMSymbolReference)
#define ICIMUniqueValueRenderer_PROPERTIES(P)                                                 \
  P(TEXTS, Fields, _) P(ARRAY, Groups, IArrayOfCIMUniqueValueGroup)                          \
  P(OBJECT, DefaultSymbol, ICIMSymbolReference) P(TEXT, DefaultLabel, _) P(BOOL, UseDefaultSymbol, _) \
  P(OBJECT, ColorRamp, ICIMColorRamp) P(OBJECT, ValueExpressionInfo, ICIMExpressionInfo)    \
  P(LONG, PolygonSymbolColorTarget, _) P(TEXT, StyleReference, _)
#define ICIMUniqueValueGroup_PROPERTIES(P) P(TEXT, Heading, _) P(ARRAY, Classes, IArrayOfCIMUniqueValueClass)
#define ICIMUniqueValueClass_PROPERTIES(P)                                                    \
  P(TEXT, Label, _) P(TEXT, Description, _) P(OBJECT, Symbol, ICIMSymbolReference)           \
  P(ARRAY, Values, IArrayOfCIMUniqueValue) P(BOOL, Visible, _) P(ARRAY, AlternateSymbols, IArrayOfCIMSymbolReference)
#define ICIMUniqueValue_PROPERTIES(P) P(TEXTS, FieldValues, _)
#define ICIMClassBreaksRenderer_PROPERTIES(P)                                                  \
  P(TEXT, Field, _) P(LONG, ClassBreakType, _) P(LONG, ClassificationMethod, _)               \
  P(ARRAY, Breaks, IArrayOfCIMClassBreak) P(BOOL, ShowInAscendingOrder, _)                    \
  P(TEXT, MinimumLabel, _) P(DOUBLE, MinimumBreak, _) P(OBJECT, DefaultSymbol, ICIMSymbolReference) \
  P(TEXT, DefaultLabel, _) P(BOOL, UseDefaultSymbol, _) P(OBJECT, ColorRamp, ICIMColorRamp)  \
  P(OBJECT, ValueExpressionInfo, ICIMExpressionInfo)                                         \
  P(OBJECT, BackgroundSymbol, ICIMSymbolReference) P(BOOL, ShowClassGaps, _)                 \
  P(TEXT, ExclusionClause, _) P(TEXT, ExclusionDescription, _) P(TEXT, ExclusionLabel, _)    \
  P(OBJECT, ExclusionSymbol, ICIMSymbolReference) P(BOOL, UseExclusionSymbol, _)
#define ICIMClassBreak_PROPERTIES(P)                                                   \
  P(DOUBLE, UpperBound, _) P(TEXT, Label, _) P(TEXT, Description, _)                   \
  P(OBJECT, Symbol, ICIMSymbolReference) P(ARRAY, AlternateSymbols, IArrayOfCIMSymbolReference)
#define ICIMProportionalRenderer_PROPERTIES(P)                                                       \
  P(TEXT, Field, _) P(DOUBLE, MinDataValue, _) P(DOUBLE, MaxDataValue, _) P(BOOL, ShowInAscendingOrder, _) \
  P(DOUBLE, MinimumSymbolSize, _) P(DOUBLE, MaximumSymbolSize, _) P(OBJECT, Symbol, ICIMSymbolReference) \
  P(OBJECT, BackgroundSymbol, ICIMSymbolReference) P(LONG, ValueUnit, _) P(LONG, ValueRepresentation, _) \
  P(OBJECT, ValueExpressionInfo, ICIMExpressionInfo) P(OBJECT, DefaultSymbol, ICIMSymbolReference)      \
  P(TEXT, DefaultLabel, _) P(BOOL, UseDefaultSymbol, _)
#define ICIMHeatMapRenderer_PROPERTIES(P)                                                       \
  P(OBJECT, ColorScheme, ICIMColorRamp) P(TEXT, WeightField, _) P(DOUBLE, Radius, _)          \
  P(DOUBLE, MinDensity, _) P(DOUBLE, MaxDensity, _) P(TEXT, MinLabel, _) P(TEXT, MaxLabel, _) \
  P(LONG, HeatMapStatistics, _) P(LONG, RendererQuality, _) P(TEXT, Heading, _)              \
  P(DOUBLES, ColorStretchRange, _)
#define ICIMDotDensityRenderer_PROPERTIES(P)                                                          \
  P(ARRAY, ColorFields, IArrayOfCIMColorField) P(DOUBLE, DotValue, _) P(OBJECT, DotSymbol, ICIMSymbolReference) \
  P(OBJECT, BackgroundSymbol, ICIMSymbolReference) P(BOOL, DotsMovable, _) P(LONG, SeedValue, _)   \
  P(DOUBLE, ReferenceScale, _) P(BOOL, ScaleSymbols, _) P(TEXTS, Fields, _) P(TEXTS, Labels, _)     \
  P(DOUBLE, DotSize, _) P(ARRAY, ValueExpressionInfos, IArrayOfCIMExpressionInfo) P(TEXT, DotLabel, _) \
  P(TEXT, Unit, _)
#define ICIMColorField_PROPERTIES(P) P(TEXT, FieldName, _) P(TEXT, Label, _) P(OBJECT, Color, ICIMColor)
#define ICIMChartRenderer_PROPERTIES(P)                                                            \
  P(OBJECT, ChartSymbol, ICIMSymbolReference) P(ARRAY, ColorFields, IArrayOfCIMColorField)        \
  P(LONG, ChartSizeType, _) P(DOUBLE, MinSize, _) P(DOUBLE, MaxSize, _) P(TEXT, SizeField, _)     \
  P(OBJECT, BackgroundSymbol, ICIMSymbolReference) P(TEXT, OthersLabel, _) P(TEXTS, Fields, _)  \
  P(TEXTS, Labels, _) P(OBJECT, SizeVisualVariable, ICIMSizeVisualVariable)
#define ICIMDictionaryRenderer_PROPERTIES(P)                                                    \
  P(TEXT, DictionaryName, _) P(ARRAY, FieldMap, IArrayOfCIMStringMap) P(TEXT, SymbologyFields, _) \
  P(DOUBLE, ScalingFactor, _) P(BOOL, UseDefaultSymbol, _)                                      \
  P(OBJECT, ScalingExpressionInfo, ICIMExpressionInfo)
#define ICIMDictionaryConfigurationKeys_PROPERTIES(P) P(ARRAY, Configuration, IArrayOfCIMStringMap)
#define ICIMStringMap_PROPERTIES(P) P(TEXT, Key, _) P(TEXT, Value, _)
// A table linked to a display table: its data connection, the link's name, the keys on
// either side and the cardinality code.
#define ICIMLinkEntry_PROPERTIES(P)                                                          \
  P(OBJECT, DataConnection, ICIMDataConnection) P(TEXT, Name, _) P(TEXT, OriginKey, _)     \
  P(TEXT, DestinationKey, _) P(LONG, Cardinality, _)
#define ICIMVisualVariable_PROPERTIES(P) P(OBJECT, AuthoringInfo, ICIMVisualVariableAuthoringInfo)
#define ICIMVisualVariableAuthoringInfo_PROPERTIES(P) \
  P(DOUBLE, MinSliderValue, _) P(DOUBLE, MaxSliderValue, _) P(BOOL, ShowLegend, _) P(TEXT, Heading, _)
#define ICIMVisualVariableInfo_PROPERTIES(P) \
  P(TEXT, Field, _) P(OBJECT, ValueExpressionInfo, ICIMExpressionInfo) P(LONG, VisualVariableInfoType, _) P(DOUBLE, RandomMax, _) \
  P(DOUBLE, RandomMin, _)
#define ICIMSizeVisualVariable_PROPERTIES(P)                                                   \
  P(TEXT, Field, _) P(DOUBLE, MinSize, _) P(DOUBLE, MaxSize, _) P(DOUBLE, MinValue, _)        \
  P(DOUBLE, MaxValue, _) P(LONG, ValueUnit, _) P(LONG, VariableType, _) P(TEXT, Target, _)    \
  P(TEXT, NormalizationField, _) P(DOUBLES, StopSizes, _) P(DOUBLES, StopValues, _)           \
  P(OBJECT, ValueExpressionInfo, ICIMExpressionInfo) P(LONG, Axis, _) P(LONG, ValueRepresentation, _) \
  P(BOOL, SumOfFields, _)
#define ICIMColorVisualVariable_PROPERTIES(P)                                             \
  P(TEXT, Field, _) P(DOUBLE, MinValue, _) P(DOUBLE, MaxValue, _) P(OBJECT, ColorRamp, ICIMColorRamp) \
  P(TEXT, NormalizationField, _) P(OBJECT, ValueExpressionInfo, ICIMExpressionInfo)
#define ICIMTransparencyVisualVariable_PROPERTIES(P)                                                \
  P(TEXT, Field, _) P(DOUBLES, TransparencyValues, _) P(DOUBLES, DataValues, _)                    \
  P(TEXT, NormalizationField, _) P(OBJECT, ValueExpressionInfo, ICIMExpressionInfo)
#define ICIMRotationVisualVariable_PROPERTIES(P)                                                     \
  P(OBJECT, VisualVariableInfoX, ICIMVisualVariableInfo) P(OBJECT, VisualVariableInfoY, ICIMVisualVariableInfo) \
  P(OBJECT, VisualVariableInfoZ, ICIMVisualVariableInfo) P(LONG, RotationTypeZ, _)

#define ICIMRuleRenderer_PROPERTIES(P) \
  P(BOOL, DrawInvalidRules, _) P(OBJECT, InvalidRuleColor, ICIMColor) P(TEXT, RuleClassName, _) \
  P(ARRAY, RuleClasses, IArrayOfCIMRuleClass) /* the classes of a style of rules, drawn in order */
// One rule of a style of rules: its symbol, the where clause of the features it draws (empty:
// all), a label, and the scale denominators between which it applies (unset: no limit).
// FilterGeometry (geometry JSON with its spatial reference; empty: none) narrows the drawn
// features to those whose shapes intersect it.
#define ICIMRuleClass_PROPERTIES(P)                                                           \
  P(OBJECT, Symbol, ICIMSymbolReference) P(TEXT, WhereClause, _) P(TEXT, Label, _)          \
  P(DOUBLE, MaxScaleDenominator, _) P(DOUBLE, MinScaleDenominator, _) P(JSON, FilterGeometry, _)

#define ICIMPointCloudRenderer_PROPERTIES(P)                                                       \
  P(LONG, PointShape, _) P(OBJECT, PointSizeAlgorithm, ICIMPointCloudAlgorithm)                   \
  P(OBJECT, ColorModulation, ICIMColorModulationInfo) P(LONG, FieldTransformType, _) P(TEXT, Field, _)
#define ICIMPointCloudStretchRenderer_PROPERTIES(P) \
  P(DOUBLE, MinValue, _) P(DOUBLE, MaxValue, _) P(OBJECT, ColorRamp, ICIMColorRamp)
#define ICIMPointCloudClassBreaksRenderer_PROPERTIES(P) P(ARRAY, ColorClassBreaks, IArrayOfCIMColorClassBreak)
#define ICIMPointCloudRGBRenderer_PROPERTIES(P)
#define ICIMPointCloudUniqueValueRenderer_PROPERTIES(P) P(ARRAY, ColorUniqueValues, IArrayOfCIMColorUniqueValue)
#define ICIMColorClassBreak_PROPERTIES(P) \
  P(DOUBLE, UpperBound, _) P(TEXT, Label, _) P(TEXT, Description, _) P(OBJECT, Color, ICIMColor)
#define ICIMColorUniqueValue_PROPERTIES(P) \
  P(TEXT, Value, _) P(TEXT, Label, _) P(TEXT, Description, _) P(OBJECT, Color, ICIMColor)
#define ICIMPointCloudAlgorithm_PROPERTIES(P)
#define ICIMPointCloudFixedSizeAlgorithm_PROPERTIES(P) P(BOOL, UseRealWorldSymbolSizes, _) P(DOUBLE, Size, _)
#define ICIMPointCloudSplatAlgorithm_PROPERTIES(P) P(DOUBLE, ScaleFactor, _) P(DOUBLE, MinSize, _)
#define ICIMColorModulationInfo_PROPERTIES(P) P(TEXT, Field, _) P(DOUBLE, MinValue, _) P(DOUBLE, MaxValue, _)

#define ICIMLabelClass_PROPERTIES(P)                                                               \
  P(TEXT, Name, _) P(TEXT, Expression, _) P(TEXT, ExpressionTitle, _) P(LONG, ExpressionEngine, _)  \
  P(OBJECT, StandardLabelPlacementProperties, ICIMStandardLabelPlacementProperties)                \
  P(OBJECT, CorvaneLabelPlacementProperties, ICIMCorvaneLabelPlacementProperties)                  \
  P(DOUBLE, MaximumScale, _) P(DOUBLE, MinimumScale, _) P(LONG, Priority, _)                       \
  P(OBJECT, TextSymbol, ICIMSymbolReference) P(BOOL, UseCodedValue, _) P(TEXT, WhereClause, _)     \
  P(BOOL, Visibility, _) P(LONG, FeaturesToLabel, _)
#define ICIMLabelPlacementProperties_PROPERTIES(P) P(LONG, FeatureType, _)
#define ICIMStandardLabelPlacementProperties_PROPERTIES(P)                                           \
  P(LONG, PointPlacementMethod, _) P(OBJECT, PointPriorities, ICIMStandardPointPriorities)           \
  P(DOUBLES, PlacementAngles, _) P(TEXT, RotationField, _) P(LONG, RotationType, _)                  \
  P(BOOL, PerpendicularToAngle, _) P(BOOL, OverlapLabels, _) P(LONG, LabelCountOption, _)            \
  P(BOOL, LabelsInsidePolygon, _) P(LONG, FeatureWeight, _) P(LONG, LabelWeight, _)                  \
  P(OBJECT, LinePosition, ICIMStandardLinePosition) P(OBJECT, LinePriorities, ICIMStandardLinePriorities) \
  P(LONG, PolygonPlacementMethod, _)                                                                 \
  P(DOUBLE, LineOffset, _) /* points from a line to its label, positive to the left of its direction */
#define CIM_POINT_ZONES(P, Kind)                                                                     \
  P(Kind, AboveLeft, _) P(Kind, AboveCenter, _) P(Kind, AboveRight, _) P(Kind, CenterLeft, _)       \
  P(Kind, CenterRight, _) P(Kind, BelowLeft, _) P(Kind, BelowCenter, _) P(Kind, BelowRight, _)
#define ICIMStandardPointPriorities_PROPERTIES(P) CIM_POINT_ZONES(P, LONG)
#define ICIMStandardLinePosition_PROPERTIES(P)                                                   \
  P(BOOL, Above, _) P(BOOL, Below, _) P(BOOL, OnLine, _) P(BOOL, Left, _) P(BOOL, Right, _)     \
  P(BOOL, AnywhereAlong, _) P(BOOL, AtStart, _) P(BOOL, AtEnd, _) P(BOOL, Horizontal, _)         \
  P(BOOL, Parallel, _) P(BOOL, Curved, _) P(BOOL, Perpendicular, _) P(BOOL, ProduceCurvedLabels, _)
#define ICIMStandardLinePriorities_PROPERTIES(P)                                                   \
  P(LONG, AboveStart, _) P(LONG, AboveAlong, _) P(LONG, AboveEnd, _) P(LONG, CenterStart, _)      \
  P(LONG, CenterAlong, _) P(LONG, CenterEnd, _) P(LONG, BelowStart, _) P(LONG, BelowAlong, _)     \
  P(LONG, BelowEnd, _)
#define ICIMCorvaneLabelPlacementProperties_PROPERTIES(P)                                            \
  P(BOOL, LabelLargestPart, _) P(BOOL, AllowOverrun, _) P(BOOL, FixedPosition, _)                    \
  P(BOOL, NeverRemoveLabel, _) P(LONG, FeatureWeight, _) P(LONG, BoundaryWeight, _)                  \
  P(BOOL, CanStackLabel, _) P(OBJECT, StackingProperties, ICIMCorvaneStackingProperties)             \
  P(LONG, StackSeparatorMode, _) P(BOOL, RemoveDuplicates, _) P(DOUBLE, RemoveDuplicatesDistance, _) \
  P(LONG, RemoveDuplicatesDistanceUnit, _) P(BOOL, AllowLabelOverlap, _)                             \
  P(LONG, PointPlacementMethod, _) P(OBJECT, PointPriorities, ICIMCorvanePointPriorities)            \
  P(OBJECT, RotationProperties, ICIMCorvaneRotationProperties) P(DOUBLE, OffsetDistance, _)          \
  P(LONG, OffsetDistanceUnit, _) P(LONG, LinePlacementMethod, _)                                     \
  P(OBJECT, AlongLinePosition, ICIMCorvaneAlongLinePosition) P(LONG, LineOffsetSide, _)              \
  P(BOOL, RepeatLabel, _) P(DOUBLE, RepeatDistance, _) P(LONG, RepeatDistanceUnit, _)                \
  P(BOOL, ConnectLines, _) P(LONG, LineConnectionType, _) P(LONG, MultiPartOption, _)                \
  P(BOOL, AlignToLineDirection, _) P(LONG, PolygonPlacementMethod, _)                               \
  P(BOOL, EnablePointPlacementPriorities, _) P(BOOL, CanPlaceLabelOutsidePolygon, _)
#define ICIMCorvanePointPriorities_PROPERTIES(P) CIM_POINT_ZONES(P, LONG)
#define ICIMCorvaneRotationProperties_PROPERTIES(P) \
  P(BOOL, Enable, _) P(TEXT, RotationField, _) P(LONG, RotationType, _) P(BOOL, PerpendicularToAngle, _) P(BOOL, AlignLabelToAngle, _) \
  P(LONG, AlignmentType, _) \
  P(LONG, AdditionalAngle, _) P(OBJECT, RotationExpressionInfo, ICIMAngleExpressionInfo) P(BOOL, OrientByDirection, _)
/* The expression of a label rotation that is no plain field reference. */
#define ICIMAngleExpressionInfo_PROPERTIES(P) P(TEXT, Title, _) P(TEXT, Expression, _)
#define ICIMCorvaneStackingProperties_PROPERTIES(P)                                                  \
  P(LONG, StackAlignment, _) P(LONG, MaximumNumberOfLines, _) P(LONG, MinimumNumberOfCharsPerLine, _) \
  P(LONG, MaximumNumberOfCharsPerLine, _) P(ARRAY, StackingSeparators, IArrayOfCIMCorvaneStackingSeparator)
#define ICIMCorvaneStackingSeparator_PROPERTIES(P) \
  P(TEXT, Separator, _) P(BOOL, SplitAfter, _) P(BOOL, Visible, _) P(BOOL, ForceSplit, _)
#define ICIMCorvaneAlongLinePosition_PROPERTIES(P) P(LONG, Position, _)
#define ICIMGeneralPlacementProperties_PROPERTIES(P)
#define ICIMCorvaneGeneralPlacementProperties_PROPERTIES(P) P(BOOL, AllowBorderOverlap, _) P(LONG, PlacementQuality, _)
#define ICIMStandardGeneralPlacementProperties_PROPERTIES(P) P(BOOL, DrawUnplacedLabels, _)

#define ICIMChart_PROPERTIES(P)                                                                 \
  P(TEXT, Name, _) P(TEXT, Title, _) P(BOOL, Visible, _) P(ARRAY, Series, IArrayOfCIMChartSeries) \
  P(ARRAY, Axes, IArrayOfCIMChartAxis) P(OBJECT, Legend, ICIMChartLegend)                   \
  P(OBJECT, GeneralProperties, ICIMChartGeneralProperties)
#define ICIMChartSeries_PROPERTIES(P)                                                           \
  P(TEXT, Name, _) P(LONG, SeriesType, _) P(TEXT, XField, _) P(TEXTS, YFields, _)             \
  P(TEXT, CategoryField, _) P(LONG, FieldAggregation, _) P(OBJECT, Symbol, ICIMSymbolReference) \
  P(BOOL, Visible, _) P(JSON, Details, _)                                                     \
  P(TEXT, UniqueName, _) P(TEXTS, Fields, _) P(TEXTS, OrderFields, _) P(TEXTS, GroupFields, _) \
  P(TEXT, WhereClause, _) P(BOOL, ShowLabels, _) P(LONG, ColorType, _) P(TEXTS, FieldAggregations, _) \
  P(DOUBLES, SortOrders, _) P(OBJECT, DataLabelText, ICIMChartTextSymbol)
#define ICIMChartScatterSeries_PROPERTIES(P)                                                  \
  P(OBJECT, MarkerSymbol, ICIMChartMarkerSymbol) P(BOOL, ShowTrendLine, _)                   \
  P(OBJECT, TrendLineSymbol, ICIMChartLineSymbol) P(DOUBLE, MinSize, _) P(DOUBLE, MaxSize, _)
#define ICIMChartBarSeries_PROPERTIES(P) \
  P(LONG, MultipleBarType, _) P(OBJECT, FillSymbol, ICIMChartFillSymbol) P(BOOL, Vertical, _)
#define ICIMChartHistogramSeries_PROPERTIES(P)                                                \
  P(LONG, BinCount, _) P(BOOL, ShowMean, _) P(BOOL, ShowMedian, _) P(BOOL, ShowStandardDeviation, _) \
  P(OBJECT, FillSymbol, ICIMChartFillSymbol) P(OBJECT, MeanSymbol, ICIMChartLineSymbol)      \
  P(OBJECT, MedianSymbol, ICIMChartLineSymbol) P(OBJECT, StandardDeviationSymbol, ICIMChartLineSymbol) \
  P(BOOL, ShowComparisonDistribution, _) P(LONG, DataTransformationType, _)                    \
  P(DOUBLES, DataTransformationParameters, _) P(OBJECT, DistributionSymbol, ICIMChartLineSymbol)
/* The symbols of charts: plain lines, fills, markers and texts of their own. */
#define ICIMChartLineSymbol_PROPERTIES(P) \
  P(BOOL, Visible, _) P(LONG, LineStyle, _) P(OBJECT, Color, ICIMColor) P(DOUBLE, Width, _)
#define ICIMChartFillSymbol_PROPERTIES(P) P(OBJECT, Color, ICIMColor) P(OBJECT, Outline, ICIMChartLineSymbol)
#define ICIMChartMarkerSymbol_PROPERTIES(P)                                                   \
  P(BOOL, Visible, _) P(LONG, Shape, _) P(OBJECT, Color, ICIMColor) P(DOUBLE, Size, _)       \
  P(OBJECT, Outline, ICIMChartLineSymbol) \
  /* Size is the marker's width */ \
  P(DOUBLE, Height, _)
#define ICIMChartTextSymbol_PROPERTIES(P)                                                     \
  P(OBJECT, Color, ICIMColor) P(OBJECT, BorderLineColor, ICIMColor) P(TEXT, FontFamilyName, _) \
  P(DOUBLE, FontSize, _) P(BOOL, FontItalic, _) P(LONG, FontWeight, _) P(BOOL, FontStrikethrough, _) \
  P(BOOL, FontUnderline, _)
#define ICIMChartLineSeries_PROPERTIES(P)                                                     \
  P(OBJECT, LineSymbol, ICIMChartLineSymbol) P(OBJECT, MarkerSymbol, ICIMChartMarkerSymbol)  \
  P(LONG, TimeAggregationType, _)                                                              \
  P(LONG, TimeIntervalUnits, _) P(DOUBLE, TimeIntervalSize, _) P(BOOL, TrimIncompleteTimeInterval, _) \
  P(LONG, NullPolicy, _)
/* Box plots: one box per category of x, of the values of y. */
#define ICIMChartBoxPlotSeries_PROPERTIES(P) \
  P(OBJECT, FillSymbol, ICIMChartFillSymbol) P(BOOL, Vertical, _) P(BOOL, ShowOutliers, _)
/* Drawing by symbol layers: the symbol layers in their drawing order, across symbols. */
#define ICIMSymbolLayerDrawing_PROPERTIES(P) \
  P(BOOL, UseSymbolLayerDrawing, _) P(ARRAY, SymbolLayers, IArrayOfCIMSymbolLayerIdentifier)
#define ICIMSymbolLayerIdentifier_PROPERTIES(P) P(TEXT, SymbolReferenceName, _) P(TEXT, SymbolLayerName, _)
/* A relate kept with the map: this table's OriginKeyName matches DestinationKeyName of the table
   its data connection names (a layer or table of the map). Cardinality: tabulon::RelCardinality. */
#define ICIMRelateInfo_PROPERTIES(P) \
  P(TEXT, Name, _) P(TEXT, ForwardPathLabel, _) P(TEXT, BackwardPathLabel, _) P(LONG, Cardinality, _) \
  P(TEXT, OriginKeyName, _) P(TEXT, DestinationKeyName, _) P(OBJECT, DataConnection, ICIMDataConnection)
/* The chart's title, subtitle and footer, its theme, background and grid lines. */
#define ICIMChartGeneralProperties_PROPERTIES(P)                                              \
  P(TEXT, Title, _) P(BOOL, ShowTitle, _) P(OBJECT, TitleText, ICIMChartTextSymbol)          \
  P(TEXT, Subtitle, _) P(BOOL, ShowSubtitle, _) P(OBJECT, SubtitleText, ICIMChartTextSymbol) \
  P(TEXT, Footer, _) P(BOOL, ShowFooter, _) P(OBJECT, FooterText, ICIMChartTextSymbol)       \
  P(TEXT, Theme, _) P(OBJECT, BackgroundSymbol, ICIMChartFillSymbol)                          \
  P(OBJECT, GridLineSymbol, ICIMChartLineSymbol)
/* Position: 0 left, 1 right, 2 top, 3 bottom. */
#define ICIMChartLegend_PROPERTIES(P)                                                         \
  P(BOOL, Visible, _) P(TEXT, Title, _) P(BOOL, ShowTitle, _) P(OBJECT, LegendText, ICIMChartTextSymbol) \
  P(LONG, Position, _) P(OBJECT, TitleText, ICIMChartTextSymbol)
/* A bound is read only when its automatic flag is off; bounds are VARIANTs as the web gives them
   (numbers, or texts such as dates).
   DateFormatString is read from the first axis only. */
#define ICIMChartAxis_PROPERTIES(P)                                                           \
  P(BOOL, Visible, _) P(BOOL, IsLogarithmic, _) P(TEXT, Title, _) P(BOOL, ShowTitle, _)      \
  P(TEXT, FormatString, _) P(OBJECT, NumberFormat, ICIMNumberFormat) P(TEXT, DateFormatString, _) \
  P(BOOL, UseAutomaticMinimum, _) P(BOOL, UseAutomaticMaximum, _)                            \
  P(VARIANT, Minimum, _) P(VARIANT, Maximum, _) P(OBJECT, TitleText, ICIMChartTextSymbol)    \
  P(OBJECT, LabelText, ICIMChartTextSymbol) P(OBJECT, LineSymbol, ICIMChartLineSymbol)       \
  P(ARRAY, Guides, IArrayOfCIMChartGuide) P(LONG, CharacterLimit, _)
/* ValueType: 1 date-time (StartTime, EndTime), else numeric (StartValue, EndValue).
   GuideType: 1 range, else line (drawn with the outline of Symbol). */
#define ICIMChartGuide_PROPERTIES(P)                                                          \
  P(BOOL, Visible, _) P(TEXT, Name, _) P(TEXT, Label, _) P(OBJECT, LabelText, ICIMChartTextSymbol) \
  P(LONG, ValueType, _) P(LONG, GuideType, _) P(OBJECT, StartTime, ICIMTimeInstant)            \
  P(OBJECT, EndTime, ICIMTimeInstant) P(DOUBLE, StartValue, _) P(DOUBLE, EndValue, _)         \
  P(OBJECT, Symbol, ICIMChartFillSymbol)
/* A point in time as an OLE automation date. TimeZone: the zone id Time is given in ("UTC");
   LocalTimeZone: the zone id of the host where it was recorded ("Europe/Berlin"). */
#define ICIMTimeInstant_PROPERTIES(P) P(DOUBLE, Time, _) P(TEXT, TimeZone, _) P(TEXT, LocalTimeZone, _)
// What an instant and an extent both answer: a time value that is either.
#define ICIMTimeValue_PROPERTIES(P)

// Layouts. A layout document holds one layout with the maps, layers, tables and binary
// references its map frames show. Page units and scale bar units are formix::UnitCode
// codes (1 inches, 2 points, 7 millimeters, 8 centimeters; 9 meters, 10 kilometers ...).
#define ICIMLayoutDocument_PROPERTIES(P)                                                       \
  P(TEXT, Name, _) P(TEXT, Version, _) P(OBJECT, Layout, ICIMLayout)                          \
  P(ARRAY, MapDefinitions, IArrayOfCIMDefinition) P(ARRAY, LayerDefinitions, IArrayOfCIMDefinition) \
  P(ARRAY, TableDefinitions, IArrayOfCIMDefinition) P(ARRAY, BinaryReferences, IArrayOfCIMBinaryReference)
// MetadataURI: the binary reference of the document that holds the layout's metadata record.
#define ICIMLayout_PROPERTIES(P) P(TEXT, Name, _) P(TEXT, URI, _) P(OBJECT, Page, ICIMPage) P(TEXT, MetadataURI, _)
#define ICIMPage_PROPERTIES(P) P(DOUBLE, Width, _) P(DOUBLE, Height, _) P(LONG, Units, _)
// Elements in drawing order; group elements hold elements of their own.
#define ICIMElementContainer_PROPERTIES(P) P(ARRAY, Elements, IArrayOfCIMElement)
#define ICIMElement_PROPERTIES(P) P(TEXT, Name, _) P(BOOL, Visible, _)
// FrameShape: the frame's geometry JSON (an envelope or polygon) on the page, in page units.
#define ICIMFrameElement_PROPERTIES(P) P(JSON, FrameShape, _) P(OBJECT, GraphicFrame, ICIMGraphicFrame)
#define ICIMGraphicFrame_PROPERTIES(P) P(OBJECT, BorderSymbol, ICIMSymbolReference) P(OBJECT, BackgroundSymbol, ICIMSymbolReference)
// MapURI: the map definition the frame shows; the view carries the same URI and the camera.
#define ICIMMapFrame_PROPERTIES(P) P(TEXT, MapURI, _) P(OBJECT, View, ICIMMapViewDefinition) P(OBJECT, ViewSettings, ICIMViewSettings)
// How the layout engine keeps the frame's view: Mode 1 keeps the camera's scale, 3 keeps
// Extent (geometry JSON in the map's spatial reference) whole; Source is kept for the engine.
#define ICIMViewSettings_PROPERTIES(P) P(LONG, Mode, _) P(OBJECT, Camera, ICIMCamera) P(JSON, Extent, _) P(LONG, Source, _)
#define ICIMMapViewDefinition_PROPERTIES(P) P(TEXT, MapURI, _) P(OBJECT, Camera, ICIMCamera)
// A map view's camera: the centre in the map's spatial reference, the scale denominator and
// the heading in degrees (the map is turned by its negation).
#define ICIMCamera_PROPERTIES(P) P(DOUBLE, X, _) P(DOUBLE, Y, _) P(DOUBLE, Scale, _) P(DOUBLE, Heading, _) \
  /* scenes: height, tilt (-90 looks straight down) and roll, in degrees */ \
  P(DOUBLE, Z, _) P(DOUBLE, Tilt, _) P(DOUBLE, Roll, _)
// AutoAdd: the legend takes items for the layers of its map (read before a print adds items);
// AutoVisibility: items follow their layers' visibility. Layers: URIs of the layers and
// sublayers the legend lists without an item of their own.
#define ICIMLegend_PROPERTIES(P) \
  P(BOOL, AutoAdd, _) P(ARRAY, Items, IArrayOfCIMLegendItem) P(BOOL, AutoVisibility, _) P(TEXTS, Layers, _)
#define ICIMLegendItem_PROPERTIES(P) \
  P(TEXT, LayerURI, _) P(TEXT, Name, _) P(BOOL, ShowLayerName, _) P(BOOL, ShowHeading, _)
#define ICIMScaleBar_PROPERTIES(P) P(LONG, Units, _) P(TEXT, UnitLabel, _)
// A graphic on the page; a text element holds a text graphic.
#define ICIMGraphicElement_PROPERTIES(P) P(OBJECT, Graphic, ICIMGraphic)
// A graphics layer names its graphics source by URI; the source holds the elements.
#define ICIMGraphicsLayer_PROPERTIES(P) P(TEXT, GraphicsSourceURI, _)
#define ICIMGraphicsSource_PROPERTIES(P)
// A map service sublayer: its id text in the service; a composite holds sublayers below it.
#define ICIMSubLayer_PROPERTIES(P) P(TEXT, Id, _) P(TEXT, Name, _) P(BOOL, Visible, _)
#define ICIMCompositeSubLayer_PROPERTIES(P) P(ARRAY, SubLayers, IArrayOfCIMSubLayerBase)
// A layer that shows a map service: no legend item of its own, only its sublayers get one.
// TimeAnimation: whether the layer's time is animated by the map's time.
#define ICIMMapServiceLayerDefinition_PROPERTIES(P) P(BOOL, TimeAnimation, _)
// A service sublayer's scale range, its definition expression, the JSON of its dynamic layer
// (a layer built by the client from a source), its popup, time options and floor field.
#define ICIMServiceSubLayer_PROPERTIES(P) \
  P(DOUBLE, MinScale, _) P(DOUBLE, MaxScale, _) P(TEXT, DefinitionExpression, _) P(TEXT, DynamicLayerDefinition, _) \
  P(OBJECT, PopupInfo, ICIMPopupInfo) P(BOOL, ShowPopups, _) P(OBJECT, TimeOptions, ICIMServiceLayerTimeOptions) \
  P(OBJECT, FloorInfo, ICIMLayerFloorFilterSettings)
// Filters: the JSON array of a building scene layer's filters as the web gives them;
// ActiveFilterID: the one shown.
#define ICIMObject3DRenderingFilters_PROPERTIES(P) P(JSON, Filters, _) P(TEXT, ActiveFilterID, _)
// A sublayer of a building scene layer, by its id in the service.
#define ICIMBuildingSubLayer_PROPERTIES(P) P(LONG, SublayerID, _)
// The URIs of a building scene layer's (or a building group sublayer's) sublayers among the
// document's definitions, in order.
#define ICIMBuildingSublayers_PROPERTIES(P) P(TEXTS, Sublayers, _)
#define ICIMUtilityNetworkLayer_PROPERTIES(P) \
  P(OBJECT, DataConnection, ICIMDataConnection) P(ARRAY, TraceConfigurations, IArrayOfCIMTraceConfiguration)
#define ICIMTraceConfiguration_PROPERTIES(P) P(TEXT, Id, _) P(TEXT, Name, _)
// TimeOffsetUnits: ovraTimeUnits (Modelra/TimeUnits.h).
#define ICIMServiceLayerTimeOptions_PROPERTIES(P) \
  P(BOOL, UseTime, _) P(BOOL, TimeDataCumulative, _) P(DOUBLE, TimeOffset, _) P(LONG, TimeOffsetUnits, _)
// A map's time: the extent its time slider spans and the time value it shows.
#define ICIMTimeSettings_PROPERTIES(P) P(OBJECT, TimeExtent, ICIMTimeExtent) P(OBJECT, TimeValue, ICIMTimeExtent)
// Start and end, either possibly unset (open); an instant has both ends equal.
#define ICIMTimeExtent_PROPERTIES(P) P(OBJECT, StartTime, ICIMTimeInstant) P(OBJECT, EndTime, ICIMTimeInstant) \
  P(OBJECT, TimeReference, ICIMTimeReference)
// A map's time: the extent the slider spans, the time it shows (an ICIMTimeInstant or an
// ICIMTimeExtent), explicit stops (OLE dates) and the stop interval in StopIntervalUnits (ovraTimeUnits).
#define ICIMMapTimeProperties_PROPERTIES(P) \
  P(OBJECT, FullTimeExtent, ICIMTimeExtent) P(OBJECT, CurrentTimeExtent, ICIMTimeValue) P(DOUBLES, Stops, _) \
  P(OBJECT, TimeReference, ICIMTimeReference) P(DOUBLE, StopInterval, _) P(LONG, StopIntervalUnits, _)
// TimeZone: the zone's id ("UTC").
#define ICIMTimeReference_PROPERTIES(P) \
  P(TEXT, TimeZone, _) P(BOOL, RespectsDaylightSaving, _) P(BOOL, RespectsDynamicAdjustmentRules, _)
// A time or range slider. StopKind 0 by StopInterval (in TimeUnits for time), 1 by NumberOfStops,
// 2 explicit stops; ThumbRate in seconds; LayerURI: the layer whose range drives a range slider.
// IntervalAlignment and StopsText are kept for the viewer (0 and empty as written).
#define ICIMSliderSettings_PROPERTIES(P) \
  P(DOUBLE, NumberOfStops, _) P(DOUBLE, StopInterval, _) P(LONG, StopKind, _) P(LONG, TimeUnits, _) \
  P(DOUBLE, ThumbRate, _) P(BOOL, PickerInteraction, _) P(OBJECT, FullRange, ICIMValueRange) \
  P(OBJECT, CurrentRange, ICIMValueRange) P(TEXT, LayerURI, _) P(LONG, IntervalAlignment, _) P(TEXT, StopsText, _) \
  /* a time slider over live data (it follows the present) and its default time window, in TimeUnits */ \
  P(BOOL, HasLiveData, _) P(DOUBLE, TimeWindow, _)
#define ICIMSearchSettings_PROPERTIES(P) P(ARRAY, SearchItems, IArrayOfCIMSearchItem)
// ItemKind 1 feature layer, 2 standalone table.
#define ICIMSearchItem_PROPERTIES(P) P(TEXT, DefinitionURI, _) P(BOOL, Enabled, _) P(LONG, ItemKind, _) P(TEXT, Name, _)
// A scene's light: SunAltitude in degrees; IlluminationSource 0 sun by position (global), 1 sun at
// Time, 2 fixed (local); TimeZone the zone id of Time; ShadingMode kept for the viewer (0).
#define ICIMIllumination_PROPERTIES(P) \
  P(DOUBLE, SunAltitude, _) P(LONG, IlluminationSource, _) P(OBJECT, Time, ICIMTimeInstant) P(TEXT, TimeZone, _) \
  P(BOOL, DirectShadows, _) P(LONG, ShadingMode, _) P(BOOL, ShowStars, _)
// The ground of a scene: its colour under the sources and the URIs of its elevation source layers.
#define ICIMElevationSurfaceLayerDefinition_PROPERTIES(P) P(OBJECT, BaseColor, ICIMColor) P(TEXTS, ElevationSourceLayers, _)
#define ICIMElevationSourceLayerDefinition_PROPERTIES(P) P(OBJECT, DataConnection, ICIMDataConnection)
// Location: envelope JSON; Thumbnail: the binary reference URI of its image (PNG or JPEG bytes).
#define ICIMBookmark_PROPERTIES(P) \
  P(TEXT, Name, _) P(JSON, Location, _) P(OBJECT, Camera, ICIMCamera) P(TEXT, Thumbnail, _)
#define ICIMFloorAwareMapProperties_PROPERTIES(P) \
  P(OBJECT, SiteLayerProperties, ICIMSiteLayerProperties) P(OBJECT, FacilityLayerProperties, ICIMFacilityLayerProperties) \
  P(OBJECT, LevelLayerProperties, ICIMLevelLayerProperties) P(OBJECT, FloorFilter, ICIMFloorFilter)
// Layers by URI; SublayerID -1 for the layer itself.
#define ICIMSiteLayerProperties_PROPERTIES(P) \
  P(TEXT, LayerURI, _) P(LONG, SublayerID, _) P(TEXT, SiteIDField, _) P(TEXT, NameField, _)
#define ICIMFacilityLayerProperties_PROPERTIES(P) \
  P(TEXT, LayerURI, _) P(LONG, SublayerID, _) P(TEXT, SiteIDField, _) P(TEXT, FacilityIDField, _) P(TEXT, NameField, _)
#define ICIMLevelLayerProperties_PROPERTIES(P) \
  P(TEXT, LayerURI, _) P(LONG, SublayerID, _) P(TEXT, FacilityIDField, _) P(TEXT, LevelIDField, _) \
  P(TEXT, ShortNameField, _) P(TEXT, LongNameField, _) P(TEXT, LevelNumberField, _) P(TEXT, VerticalOrderField, _)
// How a viewer's floor picker starts.
#define ICIMFloorFilter_PROPERTIES(P) \
  P(BOOL, Enabled, _) P(BOOL, LongNames, _) P(BOOL, Minimized, _) P(BOOL, PinnedLevels, _) \
  P(TEXT, Site, _) P(TEXT, Facility, _) P(TEXT, Level, _)

// ---------------------------------------------------------------------------------------
// Arrays: interface, interface id, class, class id, element interface.
#define CIM_ARRAYS(A)                                                                                     \
  A(IArrayOfCIMDefinition, "{441838D4-575C-4CEA-80B9-849237B9B309}", ArrayOfCIMDefinition, "{C5BF4A90-E284-461B-85B8-E6DDDB190C23}", ICIMDefinition) \
  A(IArrayOfCIMBinaryReference, "{A4A7B95F-BDBC-473F-9BCD-60F980CD9676}", ArrayOfCIMBinaryReference, "{CC86A2EB-7FFE-48E6-8C90-DA6E751723DF}", ICIMBinaryReference) \
  A(IArrayOfCIMSymbolLayer, "{49530102-6457-471B-BACC-2EAFBFAEA4D4}", ArrayOfCIMSymbolLayer, "{2287EDFA-7FEC-4686-A6AB-74D2EDB26DA9}", ICIMSymbolLayer) \
  A(IArrayOfCIMPrimitiveOverride, "{F97F3727-A4AC-4BFB-8855-62C75684F0DE}", ArrayOfCIMPrimitiveOverride, "{989017EB-3F3F-40CE-9BD3-B014801F793F}", ICIMPrimitiveOverride) /* own interface id */ \
  A(IArrayOfCIMFieldDescription, "{A171F3FE-E4CD-4BC0-9D36-7742A1ADA18C}", ArrayOfCIMFieldDescription, "{E6BC4354-A44D-47DA-B3F1-340BA6B5E23D}", ICIMFieldDescription) \
  A(IArrayOfCIMEditingTemplate, "{E9812305-B536-4977-81FB-A79576FC5114}", ArrayOfCIMEditingTemplate, "{8BFE0C94-6B6C-4CF0-A145-89F4B4A5ECE0}", ICIMEditingTemplate) /* own id */ \
  A(IArrayOfCIMLayerRange, "{5750694F-D236-47FE-90F1-8A0528D28C10}", ArrayOfCIMLayerRange, "{E1B5A39B-978D-4C05-BD1A-367C9635763C}", ICIMLayerRange) \
  A(IArrayOfCIMColor, "{7EEA60DC-E688-45F2-B8EF-B7DDEB7DF058}", ArrayOfCIMColor, "{562CBDDC-921F-46B7-80B8-A6A7B8AE2F23}", ICIMColor) \
  A(IArrayOfCIMColorRamp, "{B193F51B-0D76-5E2E-AA60-2AB988324922}", ArrayOfCIMColorRamp, "{87127DC1-610C-5768-98F8-EBA59CB0C82C}", ICIMColorRamp) /* own id */ \
  A(IArrayOfCIMGeometricEffect, "{C27D81BD-1664-4595-A10A-53C297EAC733}", ArrayOfCIMGeometricEffect, "{BA1650A4-C23F-4D76-909B-DFB27B90AA9B}", ICIMGeometricEffect) \
  A(IArrayOfCIMColorSubstitution, "{A7AAF00F-6B67-52C7-A406-2494053F5C8F}", ArrayOfCIMColorSubstitution, "{FFEC046E-B1D3-5CDD-9406-10F0E1AB31ED}", ICIMColorSubstitution) /* own id */ \
  A(IArrayOfCIMMarkerGraphic, "{F2C3F7E8-DB3F-46A0-8836-34973C295B59}", ArrayOfCIMMarkerGraphic, "{46A65C6F-378A-4D1C-A62F-7843B64058C1}", ICIMMarkerGraphic) \
  A(IArrayOfCIMRuleClass, "{B404160E-1263-4951-A9BF-8DA3F9FF5341}", ArrayOfCIMRuleClass, "{778F6B94-4864-4F91-A8EA-E0FC6D6ABF33}", ICIMRuleClass) \
  A(IArrayOfCIMSymbolReference, "{F7389E7C-6467-5443-945C-6E1529C6047D}", ArrayOfCIMSymbolReference, "{E86F0B56-2E1D-5B93-AA6E-95BA9FB9AC3E}", ICIMSymbolReference) /* own id */ \
  A(IArrayOfCIMLabelClass, "{046098BC-1C1A-5154-B42C-E819C4ED9B8E}", ArrayOfCIMLabelClass, "{6DEFD7E9-996B-5C39-88CE-7F8C60467449}", ICIMLabelClass) /* own id */ \
  A(IArrayOfCIMChart, "{18CF88D8-B711-5ED7-8FD2-2ED56164CEB8}", ArrayOfCIMChart, "{D8B6F9AA-9AA0-5EB3-A8BD-3AE2307BE4C8}", ICIMChart) /* own id */ \
  A(IArrayOfCIMChartSeries, "{46CB97B1-BAE9-4F7A-B77A-899AC13F696E}", ArrayOfCIMChartSeries, "{F8F7A191-E8C5-4E16-B4DD-6930439D5C4A}", ICIMChartSeries) \
  A(IArrayOfCIMSymbolLayerIdentifier, "{0C9E4B27-6A13-5F5D-8E02-B4D7F1A3C649}", ArrayOfCIMSymbolLayerIdentifier, "{95E1D3A8-2F47-5C6B-B9D0-13A6E8F4C572}", ICIMSymbolLayerIdentifier) /* own id */ \
  A(IArrayOfCIMRelateInfo, "{E3B85F10-7C29-5A64-9D3E-81F6B2C0A475}", ArrayOfCIMRelateInfo, "{4C07A9D6-E158-5F23-B6A9-2D0E7C3F81B9}", ICIMRelateInfo) /* own id */ \
  A(IArrayOfCIMChartAxis, "{F7323BF0-C53E-47E5-B446-B3067567CC42}", ArrayOfCIMChartAxis, "{ABABF852-7F59-49F5-9DBE-F55054A48B0F}", ICIMChartAxis) \
  A(IArrayOfCIMChartGuide, "{E459ED4F-65F4-428A-8D47-D8AFCB6CA892}", ArrayOfCIMChartGuide, "{1DC83B3C-B524-4E80-B9A9-966036FC80B9}", ICIMChartGuide) \
  A(IArrayOfCIMDisplayFilter, "{1A6EB010-C481-58BA-AE09-A0F907825D18}", ArrayOfCIMDisplayFilter, "{A6CE30F6-23D4-5E76-8472-75598DD82A2D}", ICIMDisplayFilter) /* own id */ \
  A(IArrayOfCIMExpressionInfo, "{C7EF3C14-3826-5795-B3CC-DFDB912F56A9}", ArrayOfCIMExpressionInfo, "{6771502B-416F-59EA-88BB-794818549A9F}", ICIMExpressionInfo) /* own id */ \
  A(IArrayOfCIMPopupFieldDescription, "{05AABF31-75A2-4374-8F18-6A49A4C16F46}", ArrayOfCIMPopupFieldDescription, "{344304DB-B9B8-47D1-8434-64A892C3F741}", ICIMPopupFieldDescription) /* own id */ \
  A(IArrayOfCIMOrderByInfo, "{B6032D88-9479-45F9-BCD2-38DA94F1E00E}", ArrayOfCIMOrderByInfo, "{F02BC6D9-F173-4831-8069-1388FEEB9665}", ICIMOrderByInfo) /* own id */ \
  A(IArrayOfCIMQueryParameter, "{5EC0E933-FA6D-4DB9-9616-439D9D9FEF4C}", ArrayOfCIMQueryParameter, "{EACD1922-9CE7-4A6D-8850-6A6C8AC6FDAA}", ICIMQueryParameter) /* own id */ \
  A(IArrayOfCIMRangeVariable, "{CD082FD1-76B3-56BC-B852-3432C5302986}", ArrayOfCIMRangeVariable, "{8C6F5996-6D0A-54BB-8DBC-5535970EA451}", ICIMRangeVariable) /* own id */ \
  A(IArrayOfCIMVoxelStaticSection, "{1B61B6B6-8CE0-4BC4-B087-866406394EA8}", ArrayOfCIMVoxelStaticSection, "{D823A9C6-9DAD-4529-8D8C-C8AF307E64ED}", ICIMVoxelStaticSection) /* own id */ \
  A(IArrayOfCIMVoxelVariableStyle, "{2C79C16F-943B-44EB-A4CA-7E886463919E}", ArrayOfCIMVoxelVariableStyle, "{7C524B1C-BDDB-43BB-B73F-785C9C91304E}", ICIMVoxelVariableStyle) /* own id */ \
  A(IArrayOfCIMVoxelColorStop, "{9493E67D-38B5-41B6-A396-CFC9C5B92385}", ArrayOfCIMVoxelColorStop, "{6881199F-EB5A-4690-938B-04C113E61303}", ICIMVoxelColorStop) /* own id */ \
  A(IArrayOfCIMVoxelAlphaStop, "{CF55B90C-4FE8-4708-BBD1-E1024AE23BB1}", ArrayOfCIMVoxelAlphaStop, "{E6E591A2-B297-400A-BD13-329821402C9C}", ICIMVoxelAlphaStop) /* own id */ \
  A(IArrayOfCIMVoxelUniqueValue, "{8EF6627D-23A2-4ADB-914E-890EE710DD2C}", ArrayOfCIMVoxelUniqueValue, "{5A779530-63B8-4870-8C23-A0B92082C8E5}", ICIMVoxelUniqueValue) /* own id */ \
  A(IArrayOfCIMVoxelIsosurface, "{616DA648-6552-413C-A4EF-AC3F7245223B}", ArrayOfCIMVoxelIsosurface, "{A5E46093-FF1B-4C6D-A8BA-520B9BCEB4F6}", ICIMVoxelIsosurface) /* own id */ \
  A(IArrayOfCIMVoxelVolumeStyle, "{8B0E5BF5-77F5-4D2C-81C7-12451429C20C}", ArrayOfCIMVoxelVolumeStyle, "{C6D5A5D0-FCBD-41F3-A0A7-0FB19F8FBB29}", ICIMVoxelVolumeStyle) /* own id */ \
  A(IArrayOfCIMVoxelSlice, "{C84E389C-C74F-4628-A9E4-47B6FBEE7236}", ArrayOfCIMVoxelSlice, "{AE04D4E8-DAF7-439D-88D9-90766F14C50A}", ICIMVoxelSlice) /* own id */ \
  A(IArrayOfCIMUniqueValueGroup, "{DB49AD7A-7A1B-50CF-95FE-5989AC3CF741}", ArrayOfCIMUniqueValueGroup, "{A3C71DFC-C8F8-574B-9DD7-807FD85098F8}", ICIMUniqueValueGroup) /* own id */ \
  A(IArrayOfCIMUniqueValueClass, "{7D658DD7-B7F5-5450-966D-4A45F9E33149}", ArrayOfCIMUniqueValueClass, "{1A0A8230-1874-5832-B8EE-6A55E98A959A}", ICIMUniqueValueClass) /* own id */ \
  A(IArrayOfCIMUniqueValue, "{0E2F6000-D140-5B92-840A-1DBC7E1030EB}", ArrayOfCIMUniqueValue, "{D21BA710-7812-5C1B-B9E3-152526C58E89}", ICIMUniqueValue) /* own id */ \
  A(IArrayOfCIMClassBreak, "{20594EB4-B176-587B-92C6-9A5E78B3B56C}", ArrayOfCIMClassBreak, "{B794239B-DFEF-5342-A2E0-76502DCD0041}", ICIMClassBreak) /* own id */ \
  A(IArrayOfCIMColorField, "{B919A342-8C2C-547F-81CE-B37630E95A60}", ArrayOfCIMColorField, "{1F3B16BB-7F72-5042-A188-25DE5757F5BB}", ICIMColorField) /* own id */ \
  A(IArrayOfCIMStringMap, "{A845AAA9-05F2-567D-A556-3D5221DE93FC}", ArrayOfCIMStringMap, "{604CA630-BA8C-5DE9-9F51-AB3E116EBF00}", ICIMStringMap) /* own id */ \
  A(IArrayOfCIMLinkEntry, "{B0D38A42-FB6B-5F65-966E-8845BEFB109F}", ArrayOfCIMLinkEntry, "{E8442732-7820-5D29-A47E-CCB979D7CE37}", ICIMLinkEntry) /* own id */ \
  A(IArrayOfCIMVisualVariable, "{6608AE99-1B3B-5529-8611-346A609BCD8F}", ArrayOfCIMVisualVariable, "{E702ECD9-5621-58E8-BD66-8D849406A2BC}", ICIMVisualVariable) /* own id */ \
  A(IArrayOfCIMCorvaneStackingSeparator, "{774C22EC-7502-595B-96DB-94DC36920C30}", ArrayOfCIMCorvaneStackingSeparator, "{2776D74B-464B-50CE-9CC8-68D14CA5138A}", ICIMCorvaneStackingSeparator) /* own id */ \
  A(IArrayOfCIMRelationshipVariable, "{C6D1E8A4-2B7F-5093-A5E6-8F3B9D0C1E72}", ArrayOfCIMRelationshipVariable, "{5E9A3C17-D84B-52F6-B0C9-6A2E7F1D4B83}", ICIMRelationshipVariable) /* own id */ \
  A(IArrayOfCIMColorClassBreak, "{91B7F2C5-3E6A-5D48-8C1F-0A4D6E9B2F37}", ArrayOfCIMColorClassBreak, "{D2E84A6B-7C19-5F3E-9A05-B8C3E1F6D4A2}", ICIMColorClassBreak) /* own id */ \
  A(IArrayOfCIMElement, "{21740634-DF8F-4DA4-B148-67B5A5F19ECD}", ArrayOfCIMElement, "{ED006783-C41F-44CE-8B13-FE769F351C95}", ICIMElement) /* own id */ \
  A(IArrayOfCIMVectorFieldClassBreak, "{86ECD612-11A6-45A5-8075-AA459C67D32E}", ArrayOfCIMVectorFieldClassBreak, "{A74BE461-334D-4CBF-AB3A-F00ACB19ED62}", ICIMVectorFieldClassBreak) /* own id */ \
  A(IArrayOfCIMTraceConfiguration, "{E2269A1E-3C49-4C62-B1C9-C720D96B07D2}", ArrayOfCIMTraceConfiguration, "{23034FA0-AAFC-4CFE-9D4D-F8ACE60B5E7D}", ICIMTraceConfiguration) /* own id */ \
  A(IArrayOfCIMSubLayerBase, "{DD22599E-704C-43B6-A66F-5626EFD32EFC}", ArrayOfCIMSubLayerBase, "{5155830C-784A-44BA-A605-D78EADA27356}", ICIMSubLayer) /* own id */ \
  A(IArrayOfCIMLegendItem, "{46BDFAD0-47F4-4DB6-B3BF-D38084C16A29}", ArrayOfCIMLegendItem, "{20960839-C7A3-4A4E-AF0F-B16BD9E8AF5A}", ICIMLegendItem) /* own id */ \
  A(IArrayOfCIMSearchItem, "{0CFB8A7E-1859-477D-8FE3-0E17F30B0AE5}", ArrayOfCIMSearchItem, "{04407E3F-F445-43B1-95FD-0A9ED84EB459}", ICIMSearchItem) /* own id */ \
  A(IArrayOfCIMBookmark, "{4364FC90-ED99-4DC9-B8A3-44389193426B}", ArrayOfCIMBookmark, "{18B2732E-DA09-4CED-8CFD-A6EE94DD1EF5}", ICIMBookmark) /* own id */ \
  A(IArrayOfCIMColorUniqueValue, "{0F5C8B3E-A9D2-5E71-B4C6-2D7E9A1F8C53}", ArrayOfCIMColorUniqueValue, "{7A3D9E1C-5B82-5C64-8F0A-E6B1D4C7A295}", ICIMColorUniqueValue) /* own id */

// ---------------------------------------------------------------------------------------
// Classes: CIM type (the "type" of its JSON), class id, interfaces answered.
#define CIM_LAYER ICIMDefinition, ICIMLayerDefinition
#define CIM_FEATURE_LAYER CIM_LAYER, ICIMGeoFeatureLayerDefinition, ICIMFeatureLayerDefinition
#define CIM_MULTILAYER_SYMBOL ICIMSymbol, ICIMMultiLayerSymbol
#define CIM_VV_RENDERER ICIMRenderer, ICIMVisualVariableRenderer
#define CIM_POINT_CLOUD_RENDERER ICIMRenderer, ICIMPointCloudRenderer
#define CIM_FRAME_ELEMENT ICIMElement, ICIMFrameElement
#define CIM_CLASSES(C)                                                                                   \
  C(CIMMapDocument, "{D0A6B9C9-8A68-4869-A811-1CC59A9B4342}", ICIMMapDocument)                                                  \
  C(CIMLayerDocument, "{8F10F164-F4AA-50AB-8C40-112C3A4D56B7}", ICIMLayerDocument) /* own id */ \
  C(CIMDocumentInfo, "{278AA192-2237-5B71-ACDC-1E94085D55E5}", ICIMDocumentInfo) /* own id */ \
  C(CIMBinaryReference, "{5E6AF4F1-6F37-5A88-8ED2-32F4182B0651}", ICIMBinaryReference) /* own id */ \
  C(CIMMap, "{BE25BF13-C577-4247-86EC-2341E78A11C1}", ICIMDefinition, ICIMMapDefinition, ICIMMap)         \
  C(CIMFeatureLayer, "{C51CF85C-A1CD-5554-9773-C5B985D25EED}", CIM_FEATURE_LAYER) /* own id */ \
  C(CIMGroupLayer, "{6C142DC8-5468-59E1-B607-C0A668EC6269}", CIM_LAYER, ICIMGroupLayerDefinition) /* own id */ \
  C(CIMRasterLayer, "{F61C66A0-EE53-59C3-89DB-A2BC0D642982}", CIM_LAYER, ICIMRasterLayerDefinition) /* own id */ \
  C(CIMStandaloneTable, "{FCA19D0A-90F7-57A6-9438-C9BB49766A26}", ICIMDefinition, ICIMStandaloneTableDefinition, ICIMDisplayTableDefinition) /* own id */ \
  C(CIMFeatureTable, "{70B7FF9F-C693-5165-9034-BEF75B764E22}", ICIMDisplayTableDefinition) /* own id */ \
  C(CIMStandardDataConnection, "{BAC6BA1A-E577-4A51-8AB4-359CE373990C}", ICIMDataConnection, ICIMStandardDataConnection) \
  C(CIMVectorTileDataConnection, "{1CECA8E1-877E-4774-B9FD-7700B4CF26A8}", ICIMDataConnection, ICIMVectorTileDataConnection, ICIMCustomParameters) \
  C(CIMKMLDataConnection, "{3DEF1C73-1275-4DA7-9302-25AAFA9AB20D}", ICIMDataConnection, ICIMKMLDataConnection, ICIMCustomParameters) \
  C(CIMSceneDataConnection, "{2946D961-5B4C-4494-BD0D-5C1191023E99}", ICIMDataConnection, ICIMSceneDataConnection, ICIMCustomParameters) \
  C(CIMVectorTileLayer, "{7ED25E43-29B4-4BD9-8E3A-B6FB2E97622B}", CIM_LAYER, ICIMVectorTileLayer) \
  C(CIMTransportationNetworkLayer, "{B9BF6238-B927-4018-90CA-4B03DEC3AC97}", CIM_LAYER, ICIMTransportationNetworkLayer) /* own id */ \
  C(CIMKMLLayer, "{CF2E8F05-EBBB-4A5A-90D2-141E67F8F1EA}", CIM_LAYER, ICIMKMLLayer) \
  C(CIMSceneServiceLayer, "{F9658CC8-0FAC-4EA5-B679-35A23DCB019B}", CIM_LAYER, ICIMIndexedSceneLayerDefinition) /* own id */ \
  C(CIMServerConnection, "{3F923C2D-565E-4E94-A3FA-4B9AA93AEBEC}", ICIMServerConnection) \
  C(CIMQVSServiceConnection, "{729FC821-1965-4330-B56F-FF254DFA8CCD}", ICIMDataConnection, ICIMQVSServiceConnection, ICIMCustomParameters) /* own id */ \
  C(CIMStreamServiceConnection, "{66043E62-4C42-4138-A048-B2FE873AF1DC}", ICIMDataConnection, ICIMStreamServiceConnection, ICIMCustomParameters) /* own id */ \
  C(CIMWMSServiceConnection, "{ABE67C3A-87B1-4B3C-B550-50D700618316}", ICIMDataConnection, ICIMWMSServiceConnection, ICIMCustomParameters) \
  C(CIMWMTSServiceConnection, "{804411F1-E9CF-425B-857D-CB1DDCA5A497}", ICIMDataConnection, ICIMWMTSServiceConnection, ICIMCustomParameters) \
  C(CIMMapImageLayer, "{4882AB32-EFCA-4A0E-B9C4-14C0E095DF13}", CIM_LAYER, ICIMServiceLayerDefinition, ICIMMapServiceLayerDefinition) /* own id */ \
  C(CIMWMSLayer, "{860E9426-E478-42D0-85C2-802A11529574}", CIM_LAYER, ICIMServiceLayerDefinition, ICIMWMSLayer) \
  C(CIMWMSSubLayer, "{E13C81F9-BBB0-4D07-815B-6D5EFDA5CEE5}", ICIMSubLayer, ICIMWMSSubLayer, ICIMCompositeSubLayer) \
  C(CIMWebTiledLayer, "{F0DB51A1-8F30-4E4B-8158-CE1B226C68C8}", CIM_LAYER, ICIMServiceLayerDefinition, ICIMWebTiledLayer) \
  C(CIMTiledServiceConnection, "{D89DDFCD-73C8-4E87-9E39-7532A8479667}", ICIMDataConnection, ICIMServiceConnection, ICIMTiledServiceConnection) \
  C(CIMWMTSLayer, "{CF5AB74B-1CA1-4CD5-A415-E2D106DD0862}", CIM_LAYER, ICIMServiceLayerDefinition) /* own id */ \
  C(CIMImageServiceLayer, "{FE36C207-0545-44F2-B291-74926E7F0ADA}", CIM_LAYER, ICIMServiceLayerDefinition, ICIMImageServiceLayerDefinition) /* own id */ \
  C(CIMTiledServiceLayer, "{3E3C6D43-5D96-40CD-8CA5-A25AEE62E752}", CIM_LAYER, ICIMServiceLayerDefinition) /* own id */ \
  C(CIMTilePackageLayer, "{E04B517D-AB71-47AE-9C17-DF031F441947}", CIM_LAYER, ICIMServiceLayerDefinition) /* own id */ \
  C(CIMAnnotationLayer, "{3F831C23-C77A-4958-9226-5F0961C6948B}", CIM_LAYER, ICIMServiceLayerDefinition, ICIMAnnotationLayerDefinition) /* own id */ \
  C(CIMDimensionLayer, "{9401FDCA-2D47-471B-84B6-CCD13F069D53}", CIM_LAYER, ICIMDimensionLayerDefinition) /* own id */ \
  C(CIMBuildingSceneLayer, "{24A39B4A-F242-4A4E-9F46-8567B05198D9}", CIM_LAYER, ICIMServiceLayerDefinition, ICIMObject3DRenderingFilters, ICIMBuildingSublayers) /* own id */ \
  C(CIMBuildingGroupSubLayer, "{AA66F4D1-904F-4C43-A42B-559F44D43598}", CIM_LAYER, ICIMBuildingSubLayer, ICIMBuildingSublayers) /* own id */ \
  C(CIMBuildingSubLayer, "{BB32E5FB-826C-4DAB-9E69-1BD5E2082543}", CIM_LAYER, ICIMBuildingSubLayer) /* own id */ \
  C(CIMUtilityNetworkLayer, "{64382601-E8C8-475B-8B85-312A3C314A4A}", CIM_LAYER, ICIMUtilityNetworkLayer) /* own id */ \
  C(CIMTraceConfiguration, "{BA4F8221-4369-425C-9CEE-B7373E45C067}", ICIMTraceConfiguration) /* own id */ \
  C(CIMSqlQueryDataConnection, "{C76DC59F-ABFE-4EDD-BA7E-A60F25834C88}", ICIMDataConnection, ICIMSqlQueryDataConnection) /* own id */ \
  C(CIMXYEventDataConnection, "{E336F481-8E43-4CE2-B697-F6524603656B}", ICIMDataConnection, ICIMXYEventDataConnection) \
  C(CIMFieldDescription, "{9D62E2C5-44A0-5802-B9FB-32E66343EBFB}", ICIMFieldDescription) /* own id */ \
  C(CIMNumericFormat, "{299B3EF8-5740-4B3E-B164-B322D41F3DF1}", ICIMNumberFormat, ICIMNumericFormat) \
  C(CIMDateFormat, "{AFDCFD17-2925-4D1B-8137-F6A412F96720}", ICIMNumberFormat, ICIMDateFormat) /* own id */ \
  C(CIMPopupFieldDescription, "{83809A41-B631-4BC9-90E7-6746D2D0048C}", ICIMPopupFieldDescription) /* own id */ \
  C(CIMScientificFormat, "{3F85A74C-6960-4706-9395-5CB70C3EDBB4}", ICIMNumberFormat, ICIMScientificFormat)                                             \
  C(CIMRoundedNumberFormat, "{8B3E6F1A-4C27-5D90-A6B4-E1F07C3D9A52}", ICIMNumberFormat, ICIMRoundedNumberFormat) /* own id */ \
  C(CIMFixedNumberFormat, "{2D7A9C4E-B1F3-5E68-9A0C-54E8B2F6D1C7}", ICIMNumberFormat, ICIMFixedNumberFormat) /* own id */ \
  C(CIMPopupInfo, "{2F36F3EB-F67F-5F18-A540-F8BE8C4F4E9B}", ICIMPopupInfo) /* own id */ \
  C(CIMRowTemplate, "{22EB207E-FB3D-48BE-A2A4-1EFFC4E852C1}", ICIMEditingTemplate) /* own id */ \
  C(CIMTimeTableDefinition, "{4ECF0E9B-EE5D-5D64-A110-FE6A6616C56C}", ICIMTimeDimension) /* own id */ \
  C(CIMLayerRange, "{3E009569-98AE-4F1C-BB4D-B056E613FE84}", ICIMLayerRange)                                                     \
  C(CIMValueRange, "{997729C7-1528-4039-A4CD-BDB39D306917}", ICIMValueRange)                                                     \
  C(CIMRangeVariable, "{0CC3D1B5-5D41-53C3-8A93-81C3BEEC5EB8}", ICIMRangeVariable) /* own id */ \
  C(CIMFloorFilterSettings, "{113B7F89-1FA9-52BF-B82A-D619A4737E11}", ICIMFloorFilterSettings) /* own id */ \
  C(CIMSceneFeatureLayer, "{C78877CC-6B1D-41F3-B94C-945925DF777B}", CIM_LAYER, ICIMSceneLayerDefinition) /* own id */ \
  C(CIMVoxelLayer, "{F55A048D-93D8-4755-9062-0F1683AE387F}", CIM_LAYER, ICIMVoxelLayerDefinition) /* own id */ \
  C(CIMCatalogLayer, "{7BF906C8-A23E-4886-85AC-17669502B3E8}", CIM_LAYER, ICIMFeatureLayerDefinition, ICIMCatalogLayerDefinition) /* own id */ \
  /* the group a catalog layer shows its visible items in */ \
  C(CIMCatalogDynamicGroupLayer, "{9599916B-33CB-4201-9F27-136201911428}", CIM_LAYER, ICIMGroupLayerDefinition) /* own id */ \
  C(CIMVoxelStaticSection, "{CE244123-49B2-4495-9C14-279FA88F64AF}", ICIMVoxelStaticSection) /* own id */ \
  C(CIMVoxelVariableStyle, "{B68B1A25-EE81-406D-9DAD-37E0B5F3A87F}", ICIMVoxelVariableStyle) /* own id */ \
  C(CIMVoxelColorStop, "{21A94D52-C1B1-4872-BB43-45C5CC9257D7}", ICIMVoxelColorStop) /* own id */ \
  C(CIMVoxelAlphaStop, "{0542B5BE-9623-48FE-B4E0-AE7EBA266B2C}", ICIMVoxelAlphaStop) /* own id */ \
  C(CIMVoxelUniqueValue, "{AA053CE9-8FC2-40E6-A290-5F2769DE64D6}", ICIMVoxelUniqueValue) /* own id */ \
  C(CIMVoxelIsosurface, "{1D8BF952-9297-43A1-8DA8-8CD318A8A8C9}", ICIMVoxelIsosurface) /* own id */ \
  C(CIMVoxelVolumeStyle, "{8BDC979D-E53D-49D1-8E6D-69B7087A9D4A}", ICIMVoxelVolumeStyle) /* own id */ \
  C(CIMVoxelSlice, "{AEC0883F-3554-417D-9B0D-38F01BEB48BA}", ICIMVoxelSlice) /* own id */ \
  C(CIMPointCloudLayer, "{6858F844-DD08-4670-8CBE-DF57B2E1D9FF}", CIM_LAYER, ICIMPointCloudLayerDefinition) /* own id */ \
  C(CIMDisplayFilter, "{D431DC92-BD5D-51B7-9323-9629AB87782A}", ICIMDisplayFilter) /* own id */ \
  C(CIMClusterFeatureReduction, "{09F6E058-2BF9-5622-A67E-8A67911D8B95}", ICIMFeatureReduction, ICIMClusterFeatureReduction) /* own id */ \
  C(CIMBinningFeatureReduction, "{5611617B-F15D-592D-95BB-81B801645D6A}", ICIMFeatureReduction, ICIMAggregationFeatureReduction) /* own id */ \
  C(CIMExpressionInfo, "{E6E2B4EA-CAC4-512F-A27F-85B43225E330}", ICIMExpressionInfo) /* own id */ \
  C(CIMOrderByInfo, "{D206C203-4BC3-46D5-A529-F2EF879E9E39}", ICIMOrderByInfo) /* own id */ \
  C(CIMQueryParameter, "{394635C1-58A8-450A-9A80-18CE76E3D3B8}", ICIMQueryParameter) /* own id */ \
  C(CIMSymbolReference, "{355648E7-1541-4A12-A450-6CEABC5E75F1}", ICIMSymbolReference)                    \
  C(CIMPrimitiveOverride, "{A0F11EE5-F4F1-4B54-9E02-468D96806CD2}", ICIMPrimitiveOverride) /* own id */ \
  C(CIMPointSymbol, "{6FD2450D-A70F-4081-950F-23A4780DDF10}", CIM_MULTILAYER_SYMBOL, ICIMPointSymbol)                           \
  C(CIMLineSymbol, "{1FAB92B4-DCAA-43A7-B131-A9CEB0D0E87B}", CIM_MULTILAYER_SYMBOL, ICIMLineSymbol)                              \
  C(CIMPolygonSymbol, "{73D1F01A-32E3-43C9-9C45-CB4827ABF997}", CIM_MULTILAYER_SYMBOL, ICIMPolygonSymbol) \
  C(CIMMeshSymbol, "{DCF8CA10-03B8-5AAD-B5DB-D95DF9608032}", CIM_MULTILAYER_SYMBOL, ICIMMeshSymbol) /* own id */ \
  C(CIMTextSymbol, "{90D99063-9086-40BE-A327-9F7ED7036ACE}", ICIMSymbol, ICIMTextSymbol)                                         \
  C(CIMBackgroundCallout, "{6EAF16D0-49D6-51BD-94CB-5E70DECC2FE9}", ICIMCallout, ICIMBackgroundCallout) /* own id */ \
  C(CIMPointSymbolCallout, "{E608D5A6-01C1-564E-88B9-29375E1D7BB5}", ICIMCallout, ICIMPointSymbolCallout) /* own id */ \
  C(CIMLineCallout, "{37727E5E-5193-4705-BE81-DCFF92B9C651}", ICIMCallout, ICIMLineCallout) /* own id */ \
  C(CIMStyledBackgroundCallout, "{8F0EDB06-D1A4-483C-B32D-1D08BBFDFA05}", ICIMCallout, ICIMStyledBackgroundCallout) /* own id */ \
  C(CIMSimpleBackgroundCallout, "{B148F06D-0677-495F-B166-649AD7948449}", ICIMCallout, ICIMSimpleBackgroundCallout) /* own id */ \
  C(CIMTextMargin, "{99CA03A6-6D33-4DA9-AB24-8516D539D9B5}", ICIMTextMargin) /* own id */ \
  C(CIMMarkerPlacementPolygonFill, "{37C7AC62-C6A2-479B-A817-81576301D01B}", ICIMMarkerPlacement, ICIMMarkerPlacementPolygonFill) /* own id */ \
  C(CIMMarkerPlacementAtCenter, "{DCAC9EF7-4FAD-4399-894D-37721E9DF523}", ICIMMarkerPlacement) /* own id */ \
  C(CIMGeometricEffect, "{C1AC4C79-2609-5A00-8341-868AD249B1BD}", ICIMGeometricEffect) /* own id */ \
  C(CIMGeometricEffectDashes, "{7333B8AE-39AA-48BA-AD7D-1A855EB1BB6D}", ICIMGeometricEffect, ICIMGeometricEffectDashes) \
  C(CIMMarkerPlacementAlongLineSameSize, "{FEA3BF47-64ED-40E4-9773-633B67F89B56}", ICIMMarkerPlacement, ICIMMarkerPlacementAlongLine) \
  C(CIMSolidStroke, "{AB4C2B61-7FD1-48BA-A41E-BFD070DC4AE9}", ICIMSymbolLayer, ICIMStroke, ICIMSolidStroke)                     \
  C(CIMPictureStroke, "{8C75E25F-E8AD-5503-BEF3-1E3E361F3F99}", ICIMSymbolLayer, ICIMStroke, ICIMPictureStroke) /* own id */ \
  C(CIMGradientStroke, "{035B7B38-F889-55FF-AA45-1A6876D255BD}", ICIMSymbolLayer, ICIMStroke, ICIMGradientStroke) /* own id */ \
  C(CIMSolidFill, "{B48AE4EC-8CE5-4253-B779-71DBD89A9054}", ICIMSymbolLayer, ICIMFill, ICIMSolidFill)                             \
  C(CIMHatchFill, "{58361EB1-2AF0-5F8B-B3E8-27C06A8A22C6}", ICIMSymbolLayer, ICIMFill, ICIMHatchFill) /* own id */ \
  C(CIMPictureFill, "{CE432DB4-1C78-58AD-9307-128235DD76BF}", ICIMSymbolLayer, ICIMFill, ICIMPictureFill) /* own id */ \
  C(CIMGradientFill, "{644364CD-AE0E-5CDD-B65C-37654BD369F3}", ICIMSymbolLayer, ICIMFill, ICIMGradientFill) /* own id */ \
  C(CIMWaterFill, "{8ED0B948-C2D5-5535-94C2-C1F277D0A515}", ICIMSymbolLayer, ICIMFill, ICIMWaterFill) /* own id */ \
  C(CIMCharacterMarker, "{88CE7877-9F6D-5DF0-A16E-2887D33B3B88}", ICIMSymbolLayer, ICIMMarker, ICIMCharacterMarker) /* own id */ \
  C(CIMPictureMarker, "{0B147F15-4EDF-5FA6-986D-A64C104765D5}", ICIMSymbolLayer, ICIMMarker, ICIMPictureMarker) /* own id */ \
  C(CIMColorSubstitution, "{641FF1BF-AC2B-55DD-82B2-1423CF63D339}", ICIMColorSubstitution) /* own id */ \
  C(CIMVectorMarker, "{9480EC5D-93EE-40B7-8C4E-261D0C3FB5ED}", ICIMSymbolLayer, ICIMMarker, ICIMVectorMarker) \
  C(CIMMarkerGraphic, "{B1F8D3E7-DC7A-4263-AB18-F669B1B5C326}", ICIMMarkerGraphic)                                            \
  C(CIMPolygonGraphic, "{85877162-3FFF-4016-8F75-472A0E1D3AEB}", ICIMGraphic, ICIMPolygonGraphic) /* own id */ \
  C(CIMLineGraphic, "{7E8642B1-51E4-49AF-9D27-D6C6188D4951}", ICIMGraphic, ICIMLineGraphic) /* own id */ \
  C(CIMPointGraphic, "{33FB04EA-F8AA-47A1-AF24-317720D236FD}", ICIMGraphic, ICIMPointGraphic) /* own id */ \
  C(CIMTextGraphic, "{EFDAE2C9-D226-468C-A7FF-0FB6D4E09D37}", ICIMGraphic, ICIMTextGraphic) /* own id */ \
  C(CIMGLTFMarker3D, "{16AF2358-0C5F-5495-8D16-F46BD70E07E0}", ICIMSymbolLayer, ICIMMarker, ICIMglTFMarker3D) /* own id */ \
  C(CIMObjectMarker3D, "{5FC65322-A91E-4D6F-957A-03EA60A541CA}", ICIMSymbolLayer, ICIMMarker, ICIMObjectMarker3D) \
  C(CIMMaterialSymbolLayer, "{4C03C800-2176-5B47-BAF7-CA68A3927E3C}", ICIMSymbolLayer, ICIMMaterialSymbolLayer) /* own id */ \
  C(CIMEdgeSymbolLayer, "{A576777A-C24A-500B-9249-818DA391F875}", ICIMSymbolLayer, ICIMEdgeSymbolLayer) /* own id */ \
  C(CIMPieChartMarker, "{FDF6896D-5EFB-5F16-BD59-748CFD3CCA1A}", ICIMSymbolLayer, ICIMMarker, ICIMPieChartMarker) /* own id */ \
  C(CIMExtrusion, "{539840F4-81D9-51E0-A51C-1510786865B8}", ICIMExtrusion) /* own id */ \
  C(CIMRGBColor, "{C7A9FCBB-28BD-4E6C-8C82-C90E3382EB25}", ICIMColor, ICIMRGBColor) \
  C(CIMCMYKColor, "{FBF4BA33-F4E0-5AED-9FDD-85C29AEDFD3A}", ICIMColor, ICIMCMYKColor) /* own id */ \
  C(CIMHSVColor, "{5C7D5127-86B9-5D29-A188-8BEA359BB966}", ICIMColor, ICIMHSVColor) /* own id */ \
  C(CIMHSLColor, "{B1FCEFFC-8F3E-5124-AC12-B34F6630D5ED}", ICIMColor, ICIMHSLColor) /* own id */ \
  C(CIMLABColor, "{8F3A61D2-47C5-5B9E-A0D4-1E6B93C7F258}", ICIMColor, ICIMLABColor) /* own id */ \
  C(CIMGrayColor, "{CBEC560A-2686-5167-9ACB-6F7EA2EA23E0}", ICIMColor, ICIMGrayColor) /* own id */ \
  C(CIMLinearContinuousColorRamp, "{4F420583-7A83-4937-948D-1D0626852EA4}", ICIMColorRamp, ICIMLinearContinuousColorRamp) \
  C(CIMPolarContinuousColorRamp, "{ACD05B03-EB8E-5919-AFB5-EF3260E7AE60}", ICIMColorRamp, ICIMPolarContinuousColorRamp) /* own id */ \
  C(CIMFixedColorRamp, "{FDFAB8C2-4B2A-598E-A6A3-5279AC10C2F8}", ICIMColorRamp, ICIMFixedColorRamp, ICIMColorListRamp) /* own id */ \
  C(CIMRandomHSVColorRamp, "{E9FF90BF-4622-5570-B00B-7CECC4D791E3}", ICIMColorRamp, ICIMRandomHSVColorRamp, ICIMSampledColorRamp) /* own id */ \
  C(CIMMultipartColorRamp, "{849A5778-3CC8-42D3-B2DD-43437B530614}", ICIMColorRamp, ICIMMultipartColorRamp) \
  C(CIMSimpleRenderer, "{DBD48B9C-92F4-5415-9E9B-543A1568F9CA}", CIM_VV_RENDERER, ICIMSimpleRenderer) /* own id */ \
  C(CIMUniqueValueRenderer, "{33DF1256-ADF9-5200-B7D5-A23824C14168}", CIM_VV_RENDERER, ICIMUniqueValueRenderer) /* own id */ \
  C(CIMUniqueValueGroup, "{A4841A20-D9C1-5448-9553-BD9D5043B0AA}", ICIMUniqueValueGroup) /* own id */ \
  C(CIMUniqueValueClass, "{CEB0EDAD-95BE-5D61-B0E4-8D2D1FE8308A}", ICIMUniqueValueClass) /* own id */ \
  C(CIMUniqueValue, "{1CA12354-BF4E-50B7-8F3F-D0B6D1855942}", ICIMUniqueValue) /* own id */ \
  C(CIMClassBreaksRenderer, "{7A43F62E-2F52-5D71-9625-CFC14CB4E33A}", CIM_VV_RENDERER, ICIMNormalizationInfo, ICIMClassBreaksRenderer) /* own id */ \
  C(CIMClassBreak, "{7F525A9B-163E-5505-A314-829D7156373F}", ICIMClassBreak) /* own id */ \
  C(CIMProportionalRenderer, "{84805C35-5290-5D6E-97B9-059B6F536695}", CIM_VV_RENDERER, ICIMNormalizationInfo, ICIMProportionalRenderer) /* own id */ \
  C(CIMHeatMapRenderer, "{DC275711-42B3-5FFB-AD4A-369696A6A188}", ICIMRenderer, ICIMHeatMapRenderer) /* own id */ \
  C(CIMDotDensityRenderer, "{9944F0B4-3F2D-575D-80FB-EBE96CD27BC5}", CIM_VV_RENDERER, ICIMNormalizationInfo, ICIMDotDensityRenderer) /* own id */ \
  C(CIMColorField, "{3EE54DD1-EB67-5781-A306-F17DC55E6DFD}", ICIMColorField) /* own id */ \
  C(CIMChartRenderer, "{BB513C67-1642-52B8-BC07-2F1A84655D2E}", CIM_VV_RENDERER, ICIMNormalizationInfo, ICIMChartRenderer) /* own id */ \
  C(CIMDictionaryRenderer, "{EBAA83AA-7B3B-548B-A16F-6F4FF6E68462}", CIM_VV_RENDERER, ICIMDictionaryRenderer, ICIMDictionaryConfigurationKeys) /* own id */ \
  C(CIMStringMap, "{D8C1B9D0-1B3F-52E6-9865-A88E28B82AEE}", ICIMStringMap) /* own id */ \
  C(CIMLinkEntry, "{4BEF7111-4822-5350-B850-F05755A459FD}", ICIMLinkEntry) /* own id */ \
  C(CIMVisualVariableAuthoringInfo, "{AFD156B9-84B8-5B31-B795-4F3FC0787319}", ICIMVisualVariableAuthoringInfo) /* own id */ \
  C(CIMVisualVariableInfo, "{7F8508DE-8B96-5C47-BEFC-086A345C75F5}", ICIMVisualVariableInfo) /* own id */ \
  C(CIMSizeVisualVariable, "{37DF8DF0-5D3E-581A-AF34-D110EC312A23}", ICIMVisualVariable, ICIMSizeVisualVariable) /* own id */ \
  C(CIMColorVisualVariable, "{379EC706-C9E2-4DB9-8220-CE494282D413}", ICIMVisualVariable, ICIMColorVisualVariable)      \
  C(CIMTransparencyVisualVariable, "{9A5DB446-E12F-52F2-B9FA-C820598777E4}", ICIMVisualVariable, ICIMTransparencyVisualVariable) /* own id */ \
  C(CIMRelationshipRendererAuthoringInfo, "{B8E2F4C1-6D3A-5B97-A0E5-3C9F7D1B2E64}", ICIMRendererAuthoringInfo, ICIMRelationshipRendererAuthoringInfo) /* own id */ \
  C(CIMRelationshipVariable, "{3C7B1D9E-E5F2-5A08-96D4-B1A8E3C6F075}", ICIMRelationshipVariable, ICIMNormalizationInfo) /* own id */ \
  C(CIMRuleRenderer, "{F3C622E4-2C9E-43B7-AC39-6FE527400194}", ICIMRenderer, ICIMRuleRenderer)           \
  C(CIMRuleClass, "{4F3469DF-5C16-48EE-8733-FA45F977E117}", ICIMRuleClass)                     \
  C(CIMPointCloudStretchRenderer, "{A5D3C8E1-4F7B-5E29-B6A0-9C2E1D8F3B74}", CIM_POINT_CLOUD_RENDERER, ICIMPointCloudStretchRenderer) /* own id */ \
  C(CIMPointCloudClassBreaksRenderer, "{6E1F9B4D-2A8C-5D73-8E5B-F0C4A7D2E186}", CIM_POINT_CLOUD_RENDERER, ICIMPointCloudClassBreaksRenderer) /* own id */ \
  C(CIMPointCloudRGBRenderer, "{D7A2E5F8-9B3C-5140-A8D6-2E7F1C9B4A53}", CIM_POINT_CLOUD_RENDERER, ICIMPointCloudRGBRenderer) /* own id */ \
  C(CIMPointCloudUniqueValueRenderer, "{2B9C6E3A-F1D4-5A87-9C2E-7D5B0A8F1E46}", CIM_POINT_CLOUD_RENDERER, ICIMPointCloudUniqueValueRenderer) /* own id */ \
  C(CIMColorClassBreak, "{8F4A1D6C-3E9B-5C25-B7F0-1A6D4E8C2B97}", ICIMColorClassBreak) /* own id */ \
  C(CIMColorUniqueValue, "{E3C5A8F2-7D1B-5946-A3E8-5F2C9B6D1A04}", ICIMColorUniqueValue) /* own id */ \
  C(CIMPointCloudFixedSizeAlgorithm, "{4A8E2C7F-B5D1-5F63-8A9C-D3E6F0B2A718}", ICIMPointCloudAlgorithm, ICIMPointCloudFixedSizeAlgorithm) /* own id */ \
  C(CIMPointCloudSplatAlgorithm, "{C1F7D3A9-2E6B-5B84-9D5A-8B0E4C7F2D36}", ICIMPointCloudAlgorithm, ICIMPointCloudSplatAlgorithm) /* own id */ \
  C(CIMColorModulationInfo, "{5D2B8F6E-A4C3-5E19-B8F7-0E9A3D6C1B52}", ICIMColorModulationInfo) /* own id */ \
  C(CIMRotationVisualVariable, "{448640BC-15B4-5F7E-8B4F-D8640930C988}", ICIMVisualVariable, ICIMRotationVisualVariable) /* own id */ \
  C(CIMLabelClass, "{44B74258-CAB4-4428-848D-9A41E040FF1B}", ICIMLabelClass)                                                     \
  C(CIMStandardLabelPlacementProperties, "{0195652A-9001-5F91-8ACF-AA9469949CE3}", ICIMLabelPlacementProperties, ICIMStandardLabelPlacementProperties) /* own id */ \
  C(CIMStandardPointPlacementPriorities, "{2AF6B815-4F9E-5E75-AA8B-EF95B95B1DF4}", ICIMStandardPointPriorities) /* own id */ \
  C(CIMStandardLineLabelPosition, "{4B94A830-CBAA-58D8-AB17-BA849ECE0292}", ICIMStandardLinePosition) /* own id */ \
  C(CIMStandardLineLabelPriorities, "{4741DE49-47F3-5B47-B8EE-6CDC6E9AA425}", ICIMStandardLinePriorities) /* own id */ \
  C(CIMCorvaneLabelPlacementProperties, "{9910C7B9-8501-58B3-A661-BC0D02D5DC61}", ICIMLabelPlacementProperties, ICIMCorvaneLabelPlacementProperties) /* own id */ \
  C(CIMCorvanePointPlacementPriorities, "{83596186-58F2-5420-8568-269ED735B089}", ICIMCorvanePointPriorities) /* own id */ \
  C(CIMCorvaneRotationProperties, "{47C120B4-0FA7-4494-90D6-8140403068AB}", ICIMCorvaneRotationProperties)        \
  C(CIMAngleExpressionInfo, "{BA88A995-4D1E-41ED-889B-695707927E78}", ICIMAngleExpressionInfo)                   \
  C(CIMCorvaneStackingProperties, "{5EA23E03-E52C-5A5A-A98C-023A6B454708}", ICIMCorvaneStackingProperties) /* own id */ \
  C(CIMCorvaneStackingSeparator, "{AC4D7E14-196D-543D-BEA3-17C0CD2927E5}", ICIMCorvaneStackingSeparator) /* own id */ \
  C(CIMCorvaneAlongLinePosition, "{19B5E194-BD06-5AC5-A712-FF59F8E0D8B8}", ICIMCorvaneAlongLinePosition) /* own id */ \
  C(CIMCorvaneGeneralPlacementProperties, "{67A59821-99A0-46C1-8258-E229B098311A}", ICIMGeneralPlacementProperties, ICIMCorvaneGeneralPlacementProperties) \
  C(CIMStandardGeneralPlacementProperties, "{95AFFF33-0E03-59FE-B37D-948FF16A84E4}", ICIMGeneralPlacementProperties, ICIMStandardGeneralPlacementProperties) /* own id */ \
  C(CIMChart, "{D6C4E8F5-626A-41C1-98BB-6267F28F7D5F}", ICIMChart)                                                                    \
  C(CIMChartSeries, "{AC3333E1-7595-5501-8F18-3973D26688D4}", ICIMChartSeries) /* own id */ \
  C(CIMChartScatterSeries, "{6A44D3CB-46A3-4556-AB8F-B9C2411B2043}", ICIMChartSeries, ICIMChartScatterSeries) \
  C(CIMChartBarSeries, "{2EAFB7A1-60B7-48FD-B888-0DFE2DF97E4F}", ICIMChartSeries, ICIMChartBarSeries) \
  C(CIMChartHistogramSeries, "{7A0A7DE7-3ABE-4E23-BB44-20EF59BDDC22}", ICIMChartSeries, ICIMChartHistogramSeries) \
  C(CIMChartLineSeries, "{CF58DC99-9831-4E65-AA39-C45F02FA4B88}", ICIMChartSeries, ICIMChartLineSeries) \
  C(CIMChartBoxPlotSeries, "{5E8A2C71-94D3-5B6F-A0E7-3C1B9D4F8A26}", ICIMChartSeries, ICIMChartBoxPlotSeries) /* own id */ \
  C(CIMSymbolLayerDrawing, "{C4A9E357-1B82-5D6E-97F3-0A5D2E8B61C4}", ICIMSymbolLayerDrawing) /* own id */ \
  C(CIMSymbolLayerIdentifier, "{2F7B18D4-C6E5-5A93-8D21-E4F0B37A9C58}", ICIMSymbolLayerIdentifier) /* own id */ \
  C(CIMRelateInfo, "{6D1E3A95-B8F4-5C27-A0D6-59C1E7B2F348}", ICIMRelateInfo) /* own id */ \
  C(CIMChartLineSymbol, "{B35C50BA-37EA-441C-9139-D36CA4856130}", ICIMChartLineSymbol) \
  C(CIMChartFillSymbol, "{E45C3B0A-9848-482E-B2D6-C91D4EC1CF1D}", ICIMChartFillSymbol) \
  C(CIMChartMarkerSymbol, "{35BB31B9-4769-47EA-AAA2-1790B74FEDB5}", ICIMChartMarkerSymbol) \
  C(CIMChartTextSymbol, "{ECFC58DA-9E1F-4876-B2EA-53462C0704A7}", ICIMChartTextSymbol) \
  C(CIMChartGeneralProperties, "{A3FEDBA8-2903-4BD6-9367-837BFAA77E5E}", ICIMChartGeneralProperties) /* own id */ \
  C(CIMChartLegend, "{8D751F66-7094-4476-AF15-975CAFBDDED6}", ICIMChartLegend) \
  C(CIMChartAxis, "{33CE8FCE-9A44-4A0F-B9C0-A04921740A41}", ICIMChartAxis) \
  C(CIMChartGuide, "{1C86D38B-4820-4C57-9D32-8CC9835A5DF2}", ICIMChartGuide) \
  C(CIMLayoutDocument, "{841AD341-7815-4B8F-9321-866ED2A27C96}", ICIMLayoutDocument) \
  C(CIMLayout, "{8EFD939B-FFE6-41D9-A432-94DCE7E1A4A4}", ICIMLayout, ICIMElementContainer) /* own id */ \
  C(CIMPage, "{5536F8BF-7B59-4B3D-9393-0F5238B0E470}", ICIMPage) /* own id */ \
  C(CIMMapFrame, "{6BAF785B-9D34-4AB0-A923-7DAD3BF572EB}", CIM_FRAME_ELEMENT, ICIMMapFrame) /* own id */ \
  C(CIMGraphicFrame, "{947CF0FC-C760-41D2-85C3-47E295518C5F}", ICIMGraphicFrame) /* own id */ \
  C(CIMViewSettings, "{1BE2A62D-2FD6-4483-95E2-CAF2C0E4BED6}", ICIMViewSettings) /* own id */ \
  C(CIMMapView, "{FAFE810C-8FF7-4C53-9A3A-BE399C34CFE8}", ICIMMapViewDefinition) /* own id */ \
  C(CIMViewCamera, "{65628AFF-2BD8-4748-BD90-FB77EDCE1DBA}", ICIMCamera) /* own id */ \
  C(CIMLegend, "{3A17C8A7-07AC-483D-9CF4-63A151ED5AE8}", CIM_FRAME_ELEMENT, ICIMLegend) /* own id */ \
  C(CIMLegendItem, "{07D15BF6-D2AF-412C-B8E3-DB7DB1FFFF1E}", ICIMLegendItem) \
  C(CIMScaleBar, "{7D64FBB5-14A7-462E-9637-38F508E12D0A}", CIM_FRAME_ELEMENT, ICIMScaleBar) /* own id */ \
  C(CIMGraphicElement, "{CD21C7FC-1AF7-4654-A249-5A64A41B9B51}", ICIMElement, ICIMGraphicElement) /* own id */ \
  C(CIMGraphicsLayer, "{6E0B7C3A-5D21-4F8E-9A47-2C1F0B8D3E61}", CIM_LAYER, ICIMGraphicsLayer) /* own id */ \
  C(CIMGraphicsSource, "{A3D95F17-8B2C-4E06-B1F4-7C9E20D6A548}", ICIMDefinition, ICIMGraphicsSource, ICIMElementContainer) /* own id */ \
  C(CIMMapServiceSubLayer, "{9B8723A4-2550-4B06-BCDD-A81ED981CE45}", ICIMSubLayer, ICIMServiceSubLayer) /* own id */ \
  C(CIMMapServiceGroupSubLayer, "{CED28157-AE1D-41DD-9611-4B7651057A16}", ICIMSubLayer, ICIMCompositeSubLayer, ICIMServiceSubLayer) /* own id */ \
  C(CIMServiceLayerTimeOptions, "{31208A9A-2F54-4EE6-9575-6B433C15211C}", ICIMServiceLayerTimeOptions) /* own id */ \
  /* a feature layer over one service layer whose members are its subtypes */ \
  C(CIMSubtypeGroupLayer, "{14140561-00F0-463C-A69E-4E877B965CBD}", CIM_FEATURE_LAYER, ICIMGroupLayerDefinition) /* own id */ \
  C(CIMGroupElement, "{5DA18E4E-123B-4417-A1A9-DF35F0D8BDE5}", ICIMElement, ICIMElementContainer) /* own id */ \
  C(CIMTimeSettings, "{4C978766-E99B-47D6-B266-E3FBB75152FF}", ICIMTimeSettings) \
  C(CIMTimeExtent, "{DA39F321-9A1A-48A7-AF49-683D07C0A24E}", ICIMTimeExtent, ICIMTimeValue) /* own id */ \
  C(CIM3DLayerProperties, "{99D25768-DF79-4D94-BB5F-D3C6B39D7CEB}", ICIM3DLayerProperties) /* own id */ \
  C(CIMLayerTemplate, "{1E2D90A6-E0B4-4426-AA47-56D3B4E4E944}", ICIMLayerTemplate) /* own id */ \
  C(CIMLayerElevationSurface, "{0C4A8D71-3E9B-4F52-A6D8-7B1E2C5F9A03}", ICIMLayerElevationSurface) /* own id */ \
  C(CIMLayerFloorFilterSettings, "{5B7E2F14-9C3D-4A86-B1E5-D2F8A6C09E47}", ICIMLayerFloorFilterSettings) /* own id */ \
  C(CIMMapTimeProperties, "{4F1703F5-A399-4C60-A048-63D73F08EDC7}", ICIMMapTimeProperties) /* own id */ \
  C(CIMTimeReference, "{1483485B-74F9-4D33-8380-21F61AE6CBD0}", ICIMTimeReference) /* own id */ \
  C(CIMSliderSettings, "{42171905-08C5-4120-9B8B-50C0A3D6D1C7}", ICIMSliderSettings) /* own id */ \
  C(CIMGroupLayerSettings, "{A9DB9684-3967-4291-9CB5-039FFB20731D}", ICIMGroupLayerSettings) /* own id */ \
  C(CIMSearchSettings, "{17F89F07-7AF6-4F8B-9C2D-EA0E30F61EC2}", ICIMSearchSettings) /* own id */ \
  C(CIMSearchItem, "{0B668A6A-83AA-46FB-B24B-10E04AE3FABA}", ICIMSearchItem) /* own id */ \
  C(CIMIllumination, "{FD0BBAE8-5B6F-43F7-92BC-3CA00C2C4B93}", ICIMIllumination) /* own id */ \
  C(CIMElevationSurfaceLayer, "{F04C3F71-A438-4F1C-A4CD-D390430E8568}", CIM_LAYER, ICIMElevationSurfaceLayerDefinition) /* own id */ \
  C(CIMElevationSourceLayer, "{0D2BBA97-95A8-4F73-87A5-273C0AACDABB}", CIM_LAYER, ICIMElevationSourceLayerDefinition) /* own id */ \
  C(CIMBookmark, "{EB79F5F3-135F-49D7-9637-2A458BC9CA15}", ICIMBookmark) /* own id */ \
  C(CIMFloorAwareMapProperties, "{30514F34-16C6-468C-A51C-29F1E6F7723F}", ICIMFloorAwareMapProperties) /* own id */ \
  C(CIMSiteLayerProperties, "{A1AFC1AA-25F6-4D4B-8A1E-7B4676AD6BD0}", ICIMSiteLayerProperties) /* own id */ \
  C(CIMFacilityLayerProperties, "{DB70E196-194C-4FE6-883A-1483F8A243BD}", ICIMFacilityLayerProperties) /* own id */ \
  C(CIMLevelLayerProperties, "{E4644FA6-AE6D-4DD4-9D0F-1879001F1C0E}", ICIMLevelLayerProperties) /* own id */ \
  C(CIMFloorFilter, "{3F3960B3-3F0A-4227-8143-A456B34E4927}", ICIMFloorFilter) /* own id */ \
  C(CIMRenderingRule, "{D28D2F17-4FB3-40A7-ACA5-72B8F65B2FED}", ICIMRenderingRule) /* own id */ \
  C(CIMMosaicRule, "{13F8F51E-3B48-444F-B7D8-D6E19ADAA945}", ICIMMosaicRule) /* own id */ \
  C(CIMRasterRGBColorizer, "{DACECD19-6E82-40DC-B704-29CA0390376E}", ICIMRasterColorizer, ICIMRasterRGBColorizer) /* own id */ \
  C(CIMRasterStretchColorizer, "{5695A565-2411-4C43-A2D0-5A77AB35CAD8}", ICIMRasterColorizer, ICIMRasterStretchColorizer) /* own id */ \
  C(CIMVectorFieldRenderer, "{C13E577A-1472-4A72-905A-127CFCBC233B}", ICIMRenderer, ICIMVectorFieldRenderer) /* own id */ \
  C(CIMVectorFieldClassBreak, "{7861AC8F-9664-4B08-8DD6-4E73DC3CB281}", ICIMVectorFieldClassBreak) /* own id */ \
  C(CIMTimeInstant, "{0E59DDBC-5790-4CD6-B8FF-DA95321A754E}", ICIMTimeInstant, ICIMTimeValue) /* own id */

// Workspace kinds of ICIMDataConnection::WorkspaceFactory.
enum ovraCIMWorkspaceFactory : LONG {
  ovraCIMWorkspaceFactoryCustom = 0,
  ovraCIMWorkspaceFactoryFileGDB = 1,
  ovraCIMWorkspaceFactorySDE = 2,
  ovraCIMWorkspaceFactoryShapefile = 3,
  ovraCIMWorkspaceFactorySqlite = 4,  // SQLite and GeoPackage
  ovraCIMWorkspaceFactoryRaster = 5,  // a folder of raster files
  ovraCIMWorkspaceFactoryText = 6,  // a folder of text (CSV) files
  ovraCIMWorkspaceFactoryFeatureService = 14,  // "URL=<feature service URL>", the layer id as the dataset
  ovraCIMWorkspaceFactoryInMemory = 20,  // an in-memory workspace of the process, by name
};

// Resampling of a raster layer (ICIMRasterLayerDefinition::ResamplingType).
enum ovraCIMRasterResamplingType : LONG {
  ovraCIMRasterResamplingNearestNeighbor = 0,
  ovraCIMRasterResamplingBilinearInterpolation = 1,
  ovraCIMRasterResamplingCubicConvolution = 2,
  ovraCIMRasterResamplingMajority = 3,
  ovraCIMRasterResamplingBilinearInterpolationPlus = 4,
  ovraCIMRasterResamplingBilinearGaussBlur = 5,
  ovraCIMRasterResamplingBilinearGaussBlurPlus = 6,
  ovraCIMRasterResamplingAverage = 7,
  ovraCIMRasterResamplingMinimum = 8,
  ovraCIMRasterResamplingMaximum = 9,
  ovraCIMRasterResamplingVectorAverage = 10,
};

CIM_INTERFACES(CIM_FORWARD_INTERFACE)
CIM_ARRAYS(CIM_FORWARD_ARRAY)
CIM_INTERFACES(CIM_DEFINE_INTERFACE)
CIM_ARRAYS(CIM_DEFINE_ARRAY)
CIM_CLASSES(CIM_DEFINE_CLASS_ID)

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
