#include "DictationStats.h"
