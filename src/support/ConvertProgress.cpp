#include "ConvertProgress.h"
