#include "HistoryModeLadder.h"
