// The cancel tracker of `cache generate` and its progress object: Ctrl-C (SIGINT) asks the
// run to stop at its next supertile; progress lines go to standard output.
#pragma once

#include <atomic>
#include <cstdio>

#include <Osmirex/CancelTrackerInterfaces.h>
#include <ole/refcounted.h>

class GenerationTracker final : public ole::RefCounted<ICancelTracker, IProgressMessages> {
 public:
  explicit GenerationTracker(std::FILE* out) : out_(out) {}
  HRESULT QueryInterface(REFIID iid, void** out) override;
  HRESULT Cancel() override;
  HRESULT get_DrawTracker(IUnknown** tracker) override;
  HRESULT Continue(VARIANT_BOOL* goOn) override;
  HRESULT get_Progress(IUnknown** progress) override;
  HRESULT put_Message(BSTR message) override;

  bool Canceled() const;
  // SIGINT cancels every tracker from now on; a second SIGINT ends the process as usual.
  static void InstallInterruptHandler();
  static void RemoveInterruptHandler();

 private:
  std::FILE* out_;
  std::atomic<bool> canceled_{false};
};
