#include "LocalLearning.h"
