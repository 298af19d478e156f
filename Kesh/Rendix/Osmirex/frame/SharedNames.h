// Name tables indexed by the water symbol layer writer.
#pragma once

namespace ovra {
inline const wchar_t* const kSizeNames[] = {L"small", L"medium", L"large"};
inline const wchar_t* const kWaveStrengthNames[] = {L"calm", L"rippled", L"slight", L"moderate"};
}  // namespace ovra
