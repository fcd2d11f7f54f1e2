// emit: writes the compiled resources as C++ source holding a resource directory.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "tools/rc/script.h"

namespace rc {

// Writes a translation unit that defines `const pl::ResDirectory& <name>()`
// over the resources (already sorted); with install, the directory also
// installs itself (pl::resource_install) when the program starts.
void emit_directory(std::ostream& out, const std::vector<Resource>& resources, const std::string& name, bool install);

}  // namespace rc
