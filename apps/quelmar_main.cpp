// The workbench's entry: everything is in RunQuelmarApp.
#include "apps/workbench_app.h"

// With the leak checker built in: the font configuration and message bus
// libraries keep their caches until the process ends, and the chemistry library
// of the converters (its Z-matrix and MOL2 readers) leaves small blocks behind; those are not leaks of ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:libLLVM\nleak:libOSMesa.so\nleak:libglapi.so\nleak:libopenbabel.so\nleak:mopacformat.so\nleak:mol2format.so\n";
}

int main(int argc, char** argv) { return RunQuelmarApp(argc, argv); }
