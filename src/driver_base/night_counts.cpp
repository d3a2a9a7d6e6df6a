#include "driver_base/night_counts.h"

NightCounts nightCounts = {};
