// Interfaces of the WMS server extension and its drawing description (both published).
#pragma once

#include <Modelra/CIM.h>

#include <Osmirex/FeatureLayerDrawingDescription.h>
#include <Osmirex/WMSServer.h>
