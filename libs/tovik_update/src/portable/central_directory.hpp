#pragma once
// The stored names of an archive's entries, byte for byte. libzip hands names out as C strings
// with every NUL turned into a space, so a name holding a NUL can't be told from one holding a
// space; the central directory itself still can.
#include <string>
#include <string_view>
#include <vector>

#include "base/files.hpp"
#include "base/result.hpp"

namespace tovik_update::portable::central_directory {

// The raw names of the central directory whose entries are exactly those that the ZIP reader
// gave (`reader_names`, in entry order, NUL read as a space). Fails when no end-of-directory
// record in the archive's tail leads to such a directory.
base::Result<std::vector<std::string>> raw_names(base::files::File& archive, std::uint64_t size,
                                                                   const std::vector<std::string_view>& reader_names);

}  // namespace tovik_update::portable::central_directory
