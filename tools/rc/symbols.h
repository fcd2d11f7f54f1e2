// symbols: the names a resource script may use for numbers (window, dialog and
// control styles, virtual-key codes), with their values.
#pragma once

#include <cstdint>
#include <string>

namespace rc {

// The value of a symbol; false when the name is not one.
bool symbol_value(const std::string& name, uint32_t& value);

}  // namespace rc
