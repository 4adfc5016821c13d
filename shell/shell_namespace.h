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
namespace compute {}

namespace shell {
using namespace core;
using namespace command;
using namespace forcefield;
using namespace building;
using namespace files;
using namespace softrender;
using namespace view;
using namespace compute;
}  // namespace shell
