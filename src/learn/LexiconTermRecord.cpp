#include "LexiconTermRecord.h"
