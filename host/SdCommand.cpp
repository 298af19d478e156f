/*
 * Loads a map document into a generator made by the module's class factory and copies the JSON
 * bytes it returns to stdout; failures go to stderr and become the exit code. The inner block of
 * RunSdJson releases the generator and its factory before the service class is unregistered. A
 * requested layer is probed first, so that an id the document lacks gets its own message and the
 * exit code 2 instead of 1.
 */
#include "SdCommand.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <optional>

#include <Qzbase/BString.h>
#include <Qzbase/String.h>
#include <ole/comptr.h>

#include <Osmirex/ClassIds.h>
#include <Osmirex/ModuleEntries.h>
#include <Osmirex/ServiceDefinitionInterfaces.h>

#include "HostSetup.h"

namespace {

// "error: <what> failed (0x...)", with the module's reason when it gave one.
int Failed(const char* what, HRESULT hr) {
  // GetErrorInfo hands over the thread's error object and clears it, so the reason can be fetched
  // only once. With no object it answers S_FALSE, which SUCCEEDED would let through.
  ComPtr<IErrorInfo> info;
  BString description;
  if (GetErrorInfo(0, info.GetAddressOf()) == S_OK && info) info->GetDescription(description.Out());
  if (description.IsEmpty())
    std::fprintf(stderr, "error: %s failed (0x%08X)\n", what, static_cast<unsigned>(hr));
  else
    std::fprintf(stderr, "error: %s failed (0x%08X): %s\n", what, static_cast<unsigned>(hr),
                 description.ToUtf8().c_str());
  return 1;
}

// Whether the document's map service has a layer or table with the id (its layer resource answers);
// unknown (nullopt) when the service fails for another reason.
std::optional<bool> HasLayer(ISDGenerator* generator, long id) {
  SAFEARRAY* bytes = nullptr;
  const HRESULT hr = generator->GetLayerJSON(BString(L"MapServer"), static_cast<LONG>(id), &bytes);
  if (bytes) SafeArrayDestroy(bytes);
  if (SUCCEEDED(hr)) return true;
  // The map service answers an id it does not have with E_INVALIDARG.
  if (hr == E_INVALIDARG) return false;
  // The caller compares the result with false, and nullopt is not equal to false: the real request
  // then still runs and reports its own error.
  return std::nullopt;
}

}  // namespace

int RunSdJson(void* module, const SdJsonOptions& options) {
  auto getClassObject = reinterpret_cast<ovra::GetClassObjectFn>(dlsym(module, ovra::kGetClassObjectEntry));
  if (!getClassObject) {
    std::fprintf(stderr, "error: the module lacks its exports\n");
    return 1;
  }
  std::error_code ec;
  const std::filesystem::path document = std::filesystem::absolute(options.documentPath, ec);
  if (ec || !std::filesystem::is_regular_file(document, ec)) {
    std::fprintf(stderr, "error: cannot read the map document %s: no such file\n", options.documentPath.c_str());
    return 1;
  }
  RegisterServiceClass(getClassObject);
  int exitCode = 1;
  {
    ComPtr<IClassFactory> factory;
    ComPtr<ISDGenerator> generator;
    SAFEARRAY* bytes = nullptr;
    HRESULT hr = getClassObject(ovra::CLSID_SDGenerator, IID_IClassFactory, factory.OutVoid());
    if (SUCCEEDED(hr)) hr = factory->CreateInstance(nullptr, IID_ISDGenerator, generator.OutVoid());
    if (FAILED(hr)) {
      exitCode = Failed("creating the service definition generator", hr);
    } else if (FAILED(hr = generator->LoadMapDocument(BString(document.wstring())))) {
      exitCode = Failed(("loading " + document.string()).c_str(), hr);
    } else {
      const BString type(String::FromUtf8(options.type).str());
      // A layer the document does not have is a fault of the command line, not of the document.
      const bool unknownLayer = options.layer && HasLayer(generator.get(), *options.layer) == false;
      // Drops any reason the layer probe left behind, so that Failed prints only that of the
      // request below.
      SetErrorInfo(0, nullptr);
      hr = unknownLayer ? E_INVALIDARG
           : options.layer ? generator->GetLayerJSON(type, static_cast<LONG>(*options.layer), &bytes)
                           : generator->GetServiceJSON(type, &bytes);
      void* data = nullptr;
      LONG lower = 0, upper = -1;
      if (unknownLayer) {
        std::fprintf(stderr, "error: --layer %ld: the map document has no layer or table with that id\n",
                     *options.layer);
        exitCode = 2;
      } else if (FAILED(hr) || !bytes) {
        // A success code without an array is turned into E_FAIL, so that the message does not show
        // a success code.
        exitCode = Failed("writing the JSON", FAILED(hr) ? hr : E_FAIL);
      } else if (SUCCEEDED(SafeArrayGetLBound(bytes, 1, &lower)) && SUCCEEDED(SafeArrayGetUBound(bytes, 1, &upper)) &&
                 SUCCEEDED(SafeArrayAccessData(bytes, &data))) {
        // Both bounds are inclusive: 0 and 9 give 10 bytes, 0 and -1 an empty array, for which
        // only the newline is written.
        const size_t size = upper >= lower ? static_cast<size_t>(upper - lower + 1) : 0;
        const bool written = std::fwrite(data, 1, size, stdout) == size && std::fputc('\n', stdout) != EOF;
        // The array has to be unlocked before SafeArrayDestroy below, which refuses a locked one.
        SafeArrayUnaccessData(bytes);
        exitCode = written ? 0 : Failed("writing to stdout", E_FAIL);
      } else {
        exitCode = Failed("reading the JSON bytes", E_FAIL);
      }
      if (bytes) SafeArrayDestroy(bytes);
    }
  }
  UnregisterServiceClass();
  return exitCode;
}
