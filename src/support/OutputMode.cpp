#include "OutputMode.h"
