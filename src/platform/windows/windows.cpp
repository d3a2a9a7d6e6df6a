// Windows needs nothing beyond the system's own libraries.
#include "platform.h"
