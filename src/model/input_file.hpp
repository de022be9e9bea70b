#pragma once
// The input files of a run (the deck, a cell file): read whole into the
// heap, and only when they are regular files of a bounded size.
#include <cstddef>
#include <string>
#include <string_view>

namespace lumband {

// The text of file `name`, shown as `shown` in the messages. Opened without
// blocking (a named pipe would wait in its open for a writer, through every
// signal); a folder, a pipe or a device is refused before a byte is read, and
// so is a file larger than max_bytes, which no `noun` is (" cannot read
// NAME: larger than 1 MB, which no deck is").
std::string load_input_file(const std::string& name, const std::string& shown, std::size_t max_bytes,
                            std::string_view noun);

}  // namespace lumband
