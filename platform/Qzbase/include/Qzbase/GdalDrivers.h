// GDAL's drivers, registered once for the process.
#pragma once

// Registers every GDAL/OGR driver the first time it is called; later calls return at once.
// GDAL's driver manager is not safe to register into while other threads use it, so this
// is the only place in the tree that registers drivers, and hosts call it before they start
// serving requests.
void QzRegisterGdalDrivers();
