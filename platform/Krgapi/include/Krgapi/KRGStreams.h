// Streams of the graphics library: a file opened with a C mode, and whole-stream reads
// and writes. In-memory streams are Qzbase's memory blob streams (CLSID_MemoryBlobStream).
#pragma once

#include <string>

#include <ole/stream.h>

namespace KRG {

// Opens `path` with the fopen `mode` ("rb", "wb" or "r+b") as a Qzbase file stream; the
// file stream's failure (with error info) when it cannot be opened.
HRESULT CreateStreamOnFILE(const wchar_t* path, const wchar_t* mode, IStream** out);
// Appends `bytes` at the stream's position; E_FAIL when not all could be written.
HRESULT WriteAll(IStream* stream, const void* bytes, size_t length);
// Everything from the start of the stream to its end; the position is left at the end.
HRESULT ReadAll(IStream* stream, std::string* bytes);

}  // namespace KRG
