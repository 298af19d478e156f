// Class ids of the classes the host's tests register.
#pragma once

#include <ole/oleauto.h>

// An object that counts its activations (ServicePoolTests).
inline constexpr CLSID kCountingClass = OLE_GUID("{2F9C4E61-7A3B-4D58-9E12-6B0C8D4A7F35}");

// An object that asks to be retired once a request could not restore it (ServicePoolTests).
inline constexpr CLSID kRestoringClass = OLE_GUID("{6D3A1F08-5B2E-4C97-8A41-0E7C9B2D5F16}");

// Numbered objects of which one can be made to fail activation (ServicePoolTests).
inline constexpr CLSID kNumberedClass = OLE_GUID("{A4E7B2C9-3D15-4F8A-B6E0-92C1D7F43A58}");
