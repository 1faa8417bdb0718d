#include "VolData.h"
