// Loads the module and runs its built-in test suite through its exported entry.
#include <dlfcn.h>

#include <cstdio>
#include <vector>

#include <Osmirex/ModuleEntries.h>

int main(int argc, char** argv) {
  // Exit code 2 marks a setup failure here; otherwise the suite's own result is returned.
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s MODULE [test flags]\n", argv[0]);
    return 2;
  }
  void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    std::fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
    return 2;
  }
  auto run = reinterpret_cast<ovra::RunNativeUnitTestFn>(dlsym(module, ovra::kRunNativeUnitTestEntry));
  if (!run) {
    std::fprintf(stderr, "%s has no ovraRunNativeUnitTest\n", argv[1]);
    return 2;
  }
  // The module path is dropped so the suite sees an ordinary argument list: "prog mod --x" becomes
  // {prog, --x, null} with a count of 2, the closing null not counted.
  std::vector<char*> args{argv[0]};
  for (int i = 2; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  int result = run(static_cast<int>(args.size() - 1), args.data());
  dlclose(module);
  return result;
}
