#pragma once

#include "platform_win32.h"

// One pass from the search message to the elapsed time: walk, pack, clean up.
// Gives back whether every packer succeeded and the elapsed text.
bool runPass(LPWSTR elapsedText, int room);
