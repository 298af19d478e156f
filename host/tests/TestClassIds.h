// Class ids of the classes the host's tests register.
#pragma once

#include <ole/oleauto.h>

// An object that counts its activations (ServicePoolTests).
inline constexpr CLSID kCountingClass = OLE_GUID("{2F9C4E61-7A3B-4D58-9E12-6B0C8D4A7F35}");

// An object that asks to be retired once a request could not restore it (ServicePoolTests).
inline constexpr CLSID kRestoringClass = OLE_GUID("{6D3A1F08-5B2E-4C97-8A41-0E7C9B2D5F16}");
