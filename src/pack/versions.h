// Every version of a path across a directory of archives, and getting one back.
#pragma once

#include <string>
#include <vector>

namespace pack {

// `tagesbund-pack versions DIR PATH`: exit code.
int listVersions(const std::string& directory, const std::string& path);
// `tagesbund-pack restore DIR PATH [--pick N] --to DEST`; `pick` 0 for the newest.
int restoreVersion(const std::string& directory, const std::string& path, int pick, const std::string& destination);
// `tagesbund-pack restore DIR --period P --to DEST`: each file of the period in its newest version.
int restorePeriod(const std::string& directory, const std::string& period, const std::string& destination);

}  // namespace pack
