#include "platform.h"

int wmain() { tagesbundMain(); }
