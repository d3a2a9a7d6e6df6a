// Messages: German lines to the console, with names shown safely.
#pragma once

#include <string>

namespace pack {

// A name as a message shows it between » and «: control characters and bytes
// that are no UTF-8 become "?", so that no name can forge a line.
std::string shown(const std::string& name);
void say(const std::string& line);
void complain(const std::string& line);

}  // namespace pack
