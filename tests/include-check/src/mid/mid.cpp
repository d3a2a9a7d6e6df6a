#include "low/own.h"
