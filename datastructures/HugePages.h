#ifndef BNSL_DATASTRUCTURES_HUGEPAGES_H
#define BNSL_DATASTRUCTURES_HUGEPAGES_H

// The former name of datastructures/LargeVector.h, kept until every file
// includes that one.
#include "datastructures/LargeVector.h"

#endif
