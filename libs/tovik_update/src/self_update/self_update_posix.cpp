/*
 * Defines the suffix that executable_name appends to the app's id.
 */
#include "tovik_update/self_update.hpp"

namespace tovik_update::self_update {

const std::string_view EXE_SUFFIX = "";

}  // namespace tovik_update::self_update
