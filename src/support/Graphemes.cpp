#include "Graphemes.h"
