#include "InsertTrustStore.h"
