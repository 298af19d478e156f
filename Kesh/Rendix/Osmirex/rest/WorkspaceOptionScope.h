// A workspace's fresh reads switched on for one request: what a query answers reads the data
// as it stands, whoever wrote it, and the option is put back only by the request that set it.
#pragma once

#include <memory>

#include <Tabulon/Workspace.h>
#include <ole/comptr.h>

namespace ovra {

// The option the scope switched on, or null.
struct WorkspaceOptionScope {
  ComPtr<IWorkspaceFreshReads> option;
};

// Switches `*workspace`'s fresh reads on when they are off and keeps the option in the
// scope; an option already on, or one that cannot be set, leaves the scope null. The
// workspace reference is released and emptied in every case.
void AcquireWorkspaceOptionScope(WorkspaceOptionScope* scope, ComPtr<IWorkspace>* workspace);
// Switches a kept option off again; the scope becomes null.
void ReleaseWorkspaceOptionScope(WorkspaceOptionScope* scope);

// Acquires for its lifetime.
class FreshReadsScope {
 public:
  explicit FreshReadsScope(IWorkspace* workspace) {
    ComPtr<IWorkspace> held(workspace);
    AcquireWorkspaceOptionScope(&scope_, std::addressof(held));
  }
  ~FreshReadsScope() { ReleaseWorkspaceOptionScope(&scope_); }
  FreshReadsScope(const FreshReadsScope&) = delete;
  FreshReadsScope& operator=(const FreshReadsScope&) = delete;

 private:
  WorkspaceOptionScope scope_;
};

}  // namespace ovra
