#include "platform.h"

extern "C" int wmain(int, wchar_t**) { tagesbundMain(); }
