#include "WordTiming.h"
