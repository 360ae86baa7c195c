#include "StageTiming.h"
