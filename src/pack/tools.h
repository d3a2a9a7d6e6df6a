// The archivers and compressors: where each is, and running them on pipes.
#pragma once

#include <string>
#include <vector>

#include "platform_pack.h"

namespace pack {

// The program of that name: TAGESBUND_PACK_<NAME> when set (an absolute path;
// for tests, and for a 7-Zip installed elsewhere), else the system's search
// without the current directory. Names a missing one and gives false.
bool findTool(const std::string& name, std::string& path);

// Children started one after another on pipes; each handle given to one is
// closed here once it has it.
class Pipeline {
 public:
  ~Pipeline();
  // Starts `program`; false (it names why) when it cannot.
  bool start(const std::string& program, const std::vector<std::string>& arguments, PackHandle input,
             PackHandle output);
  // Waits for all; their exit codes in start order.
  std::vector<int> wait();

 private:
  std::vector<PackChild> children_;
  std::vector<std::string> names_;
};

}  // namespace pack
