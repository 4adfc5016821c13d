// The namespace of the folder's code, and the folders below it whose names
// that code uses unqualified. A using-directive here stays inside the
// folder's namespace: it does not reach code outside it.
#pragma once

namespace core {}
namespace command {}
namespace forcefield {}
namespace building {}
namespace files {}
namespace softrender {}
namespace view {}

namespace compute {
using namespace core;
using namespace command;
using namespace forcefield;
using namespace building;
using namespace files;
using namespace softrender;
using namespace view;
}  // namespace compute

// Until the code above it that still lives in the global namespace (the
// computations, and through them the sequence workspace, the tests and the
// programs) names what it uses, the folder's names are visible there too.
using namespace compute;
