#include "LexiconAliasRecord.h"
